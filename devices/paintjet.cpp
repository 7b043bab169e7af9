// The PaintJet device module of jetprint: chooses planes and resolution from
// the device definition, programs the printer's palette at every page, and
// sends each row the raster shell hands it as run-length coded PCL raster
// rows (one per plane) through the output port, which keeps a failure for
// the shell to settle. A PaintJetState record is the
// module's context: the palette copy, the init string copy and the row
// buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kit/text/format.h"
#include "devices/paintjet.h"
#include "raster/rdev.h"

// Planes and resolution by the monochrome option (3) and the high-resolution
// option (1), each set only when exactly 1.
struct PjMode {
    bool monochrome;
    bool high_resolution;
    int16_t planes;
    int32_t resolution;
};
static constexpr PjMode PJ_MODES[4] = {
    {true, true, 1, 180},
    {true, false, 1, 90},
    {false, true, 3, 180},
    {false, false, 4, 90},
};

static constexpr int PJ_PALETTE_SIZE = 50;   // entries copied from the definition
static constexpr int PJ_ROW_BUFFER = 1024;   // coded bytes of one plane row at most
static constexpr int PJ_MAX_RUN = 255;       // a pair's count: equal bytes after the first
static constexpr int PJ_MASK_BITS = 16;      // indexes with a bit in the sent mask
static constexpr int PJ_COMMAND = 15;        // characters of one formatted command

static PaintJetState *state_of(void *context) { return static_cast<PaintJetState *>(context); }

// ---- sending ----

// Bytes to the port in order. The port keeps a failure to itself: the shell
// settles it after the entry.
static void pj_send_bytes(OutputPort *port, const uint8_t *bytes, size_t n) { port_write(port, bytes, n); }

static void pj_send_byte(OutputPort *port, uint8_t byte) { port_write_byte(port, byte); }

static void pj_send_string(OutputPort *port, const char *text) { port_write_string(port, text); }

// A command with one number, built by the kit formatter.
static void pj_send_command(OutputPort *port, const char *format, int32_t value)
{
    char text[PJ_COMMAND + 1];
    format_text(text, PJ_COMMAND, format, value);
    pj_send_string(port, text);
}

// ---- set-up and termination ----

static void pj_terminate(void *context)
{
    PaintJetState &pj = *state_of(context);
    std::free(pj.row);
    std::free(pj.palette);
    std::free(pj.init);
    pj.row = nullptr;
    pj.palette = nullptr;
    pj.init = nullptr;
    pj.palette_count = 0;
    pj.ready = false;
}

// Options 1 and 3 choose the planes and resolution by being 1: any value
// but 0 and 1 would quietly mean "off".
static DevdefCheck pj_check(void *, const DeviceDefinition *def)
{
    const DevdefLines &l = def->lines;
    DevdefCheck c = devdef_check_value(4, DevdefSetting::HighResolution, def->device_options[1],
                                       l.device_options[1], 0, 1);
    if (c.fault == DevdefFault::None)
        c = devdef_check_value(4, DevdefSetting::BlackAndWhite, def->device_options[3], l.device_options[3],
                               0, 1);
    return c;
}

// A set-up allocation of bytes, or null when memory is short or the test
// refuses allocation number k.
static void *pj_allocate(const PaintJetState &pj, int k, size_t bytes)
{
    return pj.refused_allocation == k ? nullptr : std::malloc(bytes);
}

// False when a buffer cannot be had: the module cannot print then.
static bool pj_init(void *context, const DeviceDefinition *def)
{
    PaintJetState &pj = *state_of(context);
    pj_terminate(context);
    const bool monochrome = def->device_options[3] == 1;
    const bool high_resolution = def->device_options[1] == 1;
    for (const PjMode &m : PJ_MODES)
        if (m.monochrome == monochrome && m.high_resolution == high_resolution) {
            pj.planes = m.planes;
            pj.resolution = m.resolution;
        }
    pj.manual_feed = def->device_options[2] != 0;

    pj.palette = static_cast<ColourEntry *>(
        pj_allocate(pj, PJ_ALLOCATION_PALETTE, PJ_PALETTE_SIZE * sizeof(ColourEntry)));
    if (pj.palette) {
        std::memcpy(pj.palette, def->palette, PJ_PALETTE_SIZE * sizeof(ColourEntry));
        pj.palette_count = PJ_PALETTE_SIZE;
    }
    pj.row = static_cast<uint8_t *>(pj_allocate(pj, PJ_ALLOCATION_ROW, PJ_ROW_BUFFER));
    bool init_ok = true;
    if (def->device_string) {
        size_t n = std::strlen(def->device_string) + 1;
        pj.init = static_cast<char *>(pj_allocate(pj, PJ_ALLOCATION_INIT, n));
        if (pj.init)
            std::memcpy(pj.init, def->device_string, n);
        else
            init_ok = false;
    }
    // Without a buffer the page set-up and the row transfer fail too
    // instead of using it.
    pj.ready = pj.palette && pj.row && init_ok;
    return pj.ready;
}

static bool pj_query(void *context, int32_t *vertical, int32_t *horizontal, int16_t *planes)
{
    const PaintJetState &pj = *state_of(context);
    *vertical = pj.resolution;
    *horizontal = pj.resolution;
    *planes = pj.planes;
    return true;
}

// ---- the page ----

// Programs the colour of every index the planes can form, first entry of an
// index first; indexes without a bit in the 16-bit mask are not sent.
static void pj_send_palette(const PaintJetState &pj, OutputPort *port)
{
    const uint16_t target = static_cast<uint16_t>((1u << (1u << pj.planes)) - 1u);
    uint16_t sent = 0;
    for (int i = 0; i < pj.palette_count && sent != target; i++) {
        const ColourEntry &e = pj.palette[i];
        if (e.colour < 0 || e.colour >= PJ_MASK_BITS)
            continue;
        const uint16_t bit = static_cast<uint16_t>(1u << e.colour);
        if (sent & bit)
            continue;
        pj_send_command(port, "\033*v%dA", e.red);
        pj_send_command(port, "\033*v%dB", e.green);
        pj_send_command(port, "\033*v%dC", e.blue);
        pj_send_command(port, "\033*v%dI", e.colour);
        sent = static_cast<uint16_t>(sent | bit);
    }
}

static bool pj_begin_page(void *context, OutputPort *port, int16_t)
{
    const PaintJetState &pj = *state_of(context);
    if (!pj.ready)
        return false;
    pj_send_string(port, "\033E");
    if (pj.init != nullptr)
        pj_send_string(port, pj.init);
    pj_send_string(port, "\033&l0O");
    if (pj.manual_feed)
        pj_send_string(port, "\033&l2H");
    pj_send_command(port, "\033*t%dR", pj.resolution);
    pj_send_command(port, "\033*r%dU", pj.planes);
    pj_send_string(port, "\033*r0A");
    pj_send_palette(pj, port);
    pj_send_string(port, "\033*b1M");
    return true;
}

// ---- the rows ----

// Index of the last non-zero byte of a row of n bytes, 0 when there is none
// (one byte is always coded). Zero bytes are skipped 8 at a time, never past
// byte 0 itself.
static int32_t pj_last_byte(const uint8_t *row, int32_t n)
{
    int32_t k = n;
    while (k > 8) {
        uint64_t word;
        std::memcpy(&word, row + k - 8, sizeof word);
        if (word != 0)
            break;
        k -= 8;
    }
    while (k > 1 && row[k - 1] == 0)
        k--;
    return k - 1;
}

// Codes bytes 0 .. last of a plane row as pairs (equal bytes after the
// first, value) into the row buffer; a pair that would not fit ends the row
// there. Returns the coded length.
static int pj_encode_row(uint8_t *coded, const uint8_t *row, int32_t last)
{
    int length = 0;
    for (int32_t i = 0; i <= last && length + 2 <= PJ_ROW_BUFFER;) {
        const uint8_t value = row[i];
        const int32_t limit = last - i < PJ_MAX_RUN ? last - i : PJ_MAX_RUN;
        int32_t count = 0;
        while (count < limit && row[i + count + 1] == value)
            count++;
        coded[length++] = static_cast<uint8_t>(count);
        coded[length++] = value;
        i += count + 1;
    }
    return length;
}

// The row command "ESC * b <length> <letter>" (length in decimal, as "%u"
// writes it) into out; returns its length. Written here rather than by the
// formatter, since it comes once for every plane row of the page.
static int pj_row_command(uint8_t *out, int length, char letter)
{
    char digits[10];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + length % 10);
        length /= 10;
    } while (length > 0);
    int n = 0;
    out[n++] = 0x1B;
    out[n++] = '*';
    out[n++] = 'b';
    while (k > 0)
        out[n++] = static_cast<uint8_t>(digits[--k]);
    out[n++] = static_cast<uint8_t>(letter);
    return n;
}

// One plane row: trailing zero bytes dropped, coded, announced with its
// length and the plane letter, then sent.
static void pj_send_plane_row(const PaintJetState &pj, OutputPort *port, const uint8_t *row, int32_t n,
                              bool last_plane)
{
    const int length = pj_encode_row(pj.row, row, pj_last_byte(row, n));
    uint8_t command[PJ_COMMAND + 1];
    const int size = pj_row_command(command, length, last_plane ? 'W' : 'V');
    pj_send_bytes(port, command, static_cast<size_t>(size));
    pj_send_bytes(port, pj.row, static_cast<size_t>(length));
}

// Row y of the band, every plane of it, each plane row as wide as the band's
// rows. Refused before anything is sent without the row buffer or when the
// band lacks a plane or the row.
static bool pj_send_row(void *context, OutputPort *port, BandBitmap *bm, int32_t y)
{
    const PaintJetState &pj = *state_of(context);
    const int32_t n = bitmap_row_bytes(bm);
    if (!pj.ready || n < 1)
        return false;
    const uint8_t *plane[4];   // pj.planes is at most 4
    for (int16_t j = 0; j < pj.planes; j++)
        if ((plane[j] = bitmap_row(bm, j, y)) == nullptr)
            return false;
    for (int16_t j = 0; j < pj.planes; j++)
        pj_send_plane_row(pj, port, plane[j], n, j == pj.planes - 1);
    return true;
}

static bool pj_end_page(void *, OutputPort *port, int16_t)
{
    pj_send_string(port, "\033*rB");
    pj_send_byte(port, 0x0C);
    return true;
}

static bool pj_finish(void *, OutputPort *port)
{
    pj_send_string(port, "\033E");
    return true;
}

RasterDevice paintjet_device(PaintJetState *state)
{
    RasterDevice d{};
    d.context = state;
    d.check = pj_check;
    d.init = pj_init;
    d.terminate = pj_terminate;
    d.query = pj_query;
    d.begin_page = pj_begin_page;
    d.send_row = pj_send_row;
    d.end_page = pj_end_page;
    d.finish = pj_finish;
    return d;
}
