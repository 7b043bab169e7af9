// The page readers of the page tests.
#include "tests/devices/pageread.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <png.h>

namespace fs = std::filesystem;

// Turns page bytes in four formats into one RGB raster and measures the ink on it. read_page
// writes the bytes into scratch, has an external converter draw them to page.png and loads that
// through decode_png; PNG input goes straight to the decoder. ink_in and dots_outside then scan
// the raster and work in device units. pdf_text and pdf_info take the same write, run and
// read-back path to a string. File names in scratch are fixed, so each call overwrites the files
// of the one before.
bool near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string str(Rgb c)
{
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

const char *format_name(PageFormat f)
{
    switch (f) {
    case PageFormat::pdf: return "PDF";
    case PageFormat::svg: return "SVG";
    case PageFormat::postscript: return "PostScript";
    case PageFormat::png: return "PNG";
    }
    return "?";
}

// Floor, not a plain cast: at 100 dpi x = -5 gives -0.5 and so column -1, which inside() rejects;
// a cast would give 0.
int Image::column(double x) const { return static_cast<int>(std::floor(x * dpi / 1000.0)); }
// Rows count down from the top edge: y = page_height is row 0, and y = 0 falls just past the last
// row.
int Image::row(double y) const { return static_cast<int>(std::floor((page_height - y) * dpi / 1000.0)); }
bool Image::inside(double x, double y) const
{
    return column(x) >= 0 && column(x) < width && row(y) >= 0 && row(y) < height;
}

Ink ink_in(const Image &img, const PageRect &window)
{
    Ink ink;
    const double unit = 1000.0 / img.dpi;
    // ymax gives the first row because rows run against y. The clamps leave no pass for an empty
    // image or a window off the page, so any stays false.
    for (int j = std::max(0, img.row(window.ymax)); j <= std::min(img.height - 1, img.row(window.ymin)); j++)
        for (int i = std::max(0, img.column(window.xmin));
             i <= std::min(img.width - 1, img.column(window.xmax)); i++) {
            if (!dark(img.dot(i, j)))
                continue;
            // Outer edges: at 100 dpi a dot is 10 units wide, so column 3 spans 30 to 40.
            const double x0 = i * unit, x1 = (i + 1) * unit;
            const double y1 = img.page_height - j * unit, y0 = img.page_height - (j + 1) * unit;
            if (!ink.any) {
                // The first dark dot sets all four edges; the zero defaults would otherwise hold
                // the minima at 0.
                ink = {true, x0, x1, y0, y1};
            } else {
                ink.xmin = std::min(ink.xmin, x0);
                ink.xmax = std::max(ink.xmax, x1);
                ink.ymin = std::min(ink.ymin, y0);
                ink.ymax = std::max(ink.ymax, y1);
            }
        }
    return ink;
}

int dots_outside(const Image &img, const PageRect &allowed)
{
    const double unit = 1000.0 / img.dpi;
    int outside = 0;
    for (int j = 0; j < img.height; j++)
        for (int i = 0; i < img.width; i++) {
            // Tests the dot's centre with one dot of slack: at 100 dpi and xmax 500, centre 505
            // passes and 515 counts.
            const double x = (i + 0.5) * unit, y = img.page_height - (j + 0.5) * unit;
            const bool in = x >= allowed.xmin - unit && x <= allowed.xmax + unit &&
                            y >= allowed.ymin - unit && y <= allowed.ymax + unit;
            if (!in && !white(img.dot(i, j)))
                outside++;
        }
    return outside;
}

bool decode_png(const std::string &bytes, int dpi, int32_t page_height, Image &img)
{
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&pi, bytes.data(), bytes.size()))
        return false;
    // Set between the two libpng calls: the first fills in the file's own format, and
    // PNG_IMAGE_SIZE depends on this one.
    pi.format = PNG_FORMAT_RGB;
    img.width = static_cast<int>(pi.width);
    img.height = static_cast<int>(pi.height);
    img.dpi = dpi;
    img.page_height = page_height;
    img.rgb.resize(PNG_IMAGE_SIZE(pi));
    // A failure here leaves img with its size already set, so read_page resets it.
    return png_image_finish_read(&pi, nullptr, img.rgb.data(), 0, nullptr) != 0;
}

std::string slurp(const fs::path &p)
{
    // A missing file reads as an empty string, which decode_png then refuses.
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void spill(const fs::path &p, const std::string &bytes) { std::ofstream(p, std::ios::binary) << bytes; }

static int run(const std::string &command) { return std::system((command + " 2>/dev/null").c_str()); }

Image read_page(PageFormat f, const std::string &bytes, int dpi, int32_t page_height, const fs::path &scratch)
{
    Image img;
    const std::string d = std::to_string(dpi);
    const fs::path out = scratch / "page.png";
    // A page.png left by an earlier call must not pass for this result.
    fs::remove(out);
    int code = 0;
    switch (f) {
    case PageFormat::pdf:
        spill(scratch / "page.pdf", bytes);
        // pdftoppm appends .png itself, and -singlefile keeps the page number out of the name.
        code = run(std::string(KGR_PDFTOPPM) + " -r " + d + " -png -singlefile " +
                   (scratch / "page.pdf").string() + " " + (scratch / "page").string());
        break;
    case PageFormat::svg:
        spill(scratch / "page.svg", bytes);
        code = run(std::string(KGR_RSVG_CONVERT) + " -d " + d + " -p " + d + " -b white -o " + out.string() +
                   " " + (scratch / "page.svg").string());
        break;
    case PageFormat::postscript:
        spill(scratch / "page.ps", bytes);
        code = run(std::string(KGR_GS) + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r" + d +
                   " -sOutputFile=" + out.string() + " " + (scratch / "page.ps").string());
        break;
    case PageFormat::png:
        if (!decode_png(bytes, dpi, page_height, img))
            img = Image{};
        return img;
    }
    if (code != 0 || !decode_png(slurp(out), dpi, page_height, img))
        img = Image{};
    return img;
}

std::string pdf_text(const std::string &pdf, const fs::path &scratch)
{
    spill(scratch / "text.pdf", pdf);
    fs::remove(scratch / "text.txt");
    // The status is not checked: with the old text.txt removed, a failed run normally yields an
    // empty string.
    run(std::string(KGR_PDFTOTEXT) + " -enc UTF-8 " + (scratch / "text.pdf").string() + " " +
        (scratch / "text.txt").string());
    return slurp(scratch / "text.txt");
}

std::string pdf_info(const std::string &pdf, const fs::path &scratch)
{
    spill(scratch / "info.pdf", pdf);
    // Bypasses run() so that pdfinfo's error messages land in the report too.
    std::system(("TZ=UTC " + std::string(KGR_PDFINFO) + " " + (scratch / "info.pdf").string() + " >" +
                 (scratch / "info.txt").string() + " 2>&1")
                    .c_str());
    return slurp(scratch / "info.txt");
}
