// Benchmarks of the raster side over one page of 8 x 10 inches at 180 dots
// per inch with 3 colour planes (1440 x 1800 dots), in bands of 121 rows as
// the main loop sizes them for 64 KB: clearing every band and run-length
// coding every row of every plane (the floor of a band printer driver), and
// a drawing workload of boxes, lines, ellipses and quarter rings replayed in
// every band as the main loop replays the picture.
#include <cstdint>
#include <vector>
#include <benchmark/benchmark.h>
#include "raster/scan.h"

namespace {

constexpr int32_t PAGE_WIDTH = 1440, PAGE_HEIGHT = 1800, BAND_HEIGHT = 121;
constexpr int16_t PLANES = 3;

// A printer row in run-length form: pairs (count, value), count = the
// number of equal bytes after the first (up to 255), trailing zero bytes
// dropped, at least one byte coded. Returns the coded length.
size_t rle_row(const uint8_t *row, size_t size, uint8_t *out)
{
    while (size > 0 && row[size - 1] == 0)
        size--;
    if (size == 0)
        size = 1;
    size_t o = 0;
    for (size_t i = 0; i < size;) {
        uint8_t v = row[i];
        size_t run = 1;
        while (i + run < size && row[i + run] == v && run < 256)
            run++;
        out[o++] = static_cast<uint8_t>(run - 1);
        out[o++] = v;
        i += run;
    }
    return o;
}

// Run-length codes every row of every plane of the band; returns the bytes.
size_t encode_band(BandBitmap *bm, std::vector<uint8_t> &out)
{
    size_t total = 0;
    size_t row_bytes = static_cast<size_t>(bitmap_row_bytes(bm));
    RasterRect clip{};
    bitmap_get_clip(bm, &clip);
    const int32_t origin = bitmap_origin(bm).y;
    for (int32_t r = clip.y1 - origin; r >= clip.y0 - origin; r--)
        for (int16_t p = 0; p < bitmap_planes(bm); p++)
            total += rle_row(bitmap_row(bm, p, r), row_bytes, out.data());
    return total;
}

// A fixed picture: deterministic shapes over the whole page.
struct Picture {
    std::vector<DotPattern> patterns;
    struct Shape {
        int kind;
        int32_t a, b, c, d, e, f;
        int16_t colour;
        int pattern;
    };
    std::vector<Shape> shapes;
};

uint32_t next(uint32_t &seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

Picture make_picture()
{
    Picture pic;
    // Solid, a half-tone and two hatches.
    pic.patterns = {DOTPAT_SOLID,
                    {{0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555}},
                    {{0xFFFF, 0, 0, 0, 0, 0, 0, 0}},
                    {{0x8080, 0x4040, 0x2020, 0x1010, 0x0808, 0x0404, 0x0202, 0x0101}}};
    uint32_t seed = 12345;
    auto coord = [&](int32_t range) {
        return static_cast<int32_t>(next(seed) % static_cast<uint32_t>(range));
    };
    for (int i = 0; i < 40; i++)   // boxes
        pic.shapes.push_back({0, coord(PAGE_WIDTH), coord(PAGE_HEIGHT), coord(PAGE_WIDTH), coord(PAGE_HEIGHT),
                              0, 0, static_cast<int16_t>(1 + i % 7), i % 4});
    for (int i = 0; i < 300; i++)   // dashed lines
        pic.shapes.push_back({1, coord(PAGE_WIDTH), coord(PAGE_HEIGHT), coord(PAGE_WIDTH), coord(PAGE_HEIGHT),
                              0, 0, static_cast<int16_t>(1 + i % 7), i % 6});
    for (int i = 0; i < 20; i++) {   // filled and outlined ellipses
        pic.shapes.push_back({2, coord(PAGE_WIDTH), coord(PAGE_HEIGHT), 20 + coord(300), 20 + coord(300), 0,
                              0, static_cast<int16_t>(1 + i % 7), i % 4});
        pic.shapes.push_back({3, coord(PAGE_WIDTH), coord(PAGE_HEIGHT), 20 + coord(300), 20 + coord(300), 0,
                              0, static_cast<int16_t>(1 + i % 7), 0});
    }
    for (int i = 0; i < 10; i++) {   // quarter rings and corner pieces
        int32_t ax = coord(PAGE_WIDTH), ay = coord(PAGE_HEIGHT);
        pic.shapes.push_back({4, ax, ay, ax + 50 + coord(350), ay - 50 - coord(350), 10 + coord(40),
                              10 + coord(40), static_cast<int16_t>(1 + i % 7), i % 4});
        pic.shapes.push_back({5, ax, ay, ax - 30 - coord(100), ay + 30 + coord(100), 0, 0,
                              static_cast<int16_t>(1 + i % 7), i % 4});
    }
    return pic;
}

void draw_picture(BandBitmap *bm, const Picture &pic)
{
    for (const Picture::Shape &s : pic.shapes) {
        const DotPattern &p = pic.patterns[static_cast<size_t>(s.pattern) % pic.patterns.size()];
        switch (s.kind) {
        case 0: fill_box(bm, s.a, s.b, s.c, s.d, s.colour, p); break;
        case 1: draw_line(bm, s.a, s.b, s.c, s.d, s.colour, scan_line_style(s.pattern)); break;
        case 2: fill_ellipse(bm, s.a, s.b, s.c, s.d, s.colour, p); break;
        case 3: draw_ellipse(bm, s.a, s.b, s.c, s.d, s.colour); break;
        case 4: fill_arc90(bm, s.a, s.b, s.c, s.d, s.e, s.f, s.colour, p); break;
        default: fill_corner(bm, s.a, s.b, s.c, s.d, s.colour, p); break;
        }
    }
}

// Renders the page band by band from the top, as the raster shell does.
template <class BandWork>
void page(benchmark::State &state, BandWork work)
{
    BandBitmap *bm = bitmap_create(PAGE_WIDTH, BAND_HEIGHT, PLANES);
    if (bm == nullptr) {
        state.SkipWithError("no bitmap");
        return;
    }
    bitmap_set_mode(bm, BITMAP_REPLACE);
    size_t bytes = 0;
    for (auto _ : state) {
        for (int32_t y1 = PAGE_HEIGHT - 1, y0 = PAGE_HEIGHT - BAND_HEIGHT; y1 >= 0;
             y1 -= BAND_HEIGHT, y0 -= BAND_HEIGHT) {
            int32_t from = y0 < 0 ? 0 : y0;
            bitmap_set_origin(bm, 0, from);
            bitmap_set_clip(bm, 0, from, PAGE_WIDTH - 1, y1);
            bitmap_clear(bm, 0);
            bytes += work(bm);
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["coded_bytes_per_page"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
    bitmap_destroy(bm);
}

void BM_PageClearAndEncode(benchmark::State &state)
{
    std::vector<uint8_t> out(1024);
    page(state, [&](BandBitmap *bm) { return encode_band(bm, out); });
}
BENCHMARK(BM_PageClearAndEncode)->Unit(benchmark::kMillisecond);

void BM_PageDraw(benchmark::State &state)
{
    Picture pic = make_picture();
    page(state, [&](BandBitmap *bm) {
        draw_picture(bm, pic);
        return size_t{0};
    });
}
BENCHMARK(BM_PageDraw)->Unit(benchmark::kMillisecond);

void BM_PageDrawAndEncode(benchmark::State &state)
{
    Picture pic = make_picture();
    std::vector<uint8_t> out(1024);
    page(state, [&](BandBitmap *bm) {
        draw_picture(bm, pic);
        return encode_band(bm, out);
    });
}
BENCHMARK(BM_PageDrawAndEncode)->Unit(benchmark::kMillisecond);

}   // namespace

BENCHMARK_MAIN();
