// Page drawing through cairo. The cairo user space of a page is the device
// space itself (1/1000 inch, y up from the lower edge): the page's matrix
// scales it to points (vector formats) or pixels (PNG) and turns y over.
// Text is laid out here from the typefaces' own advance widths, so the width
// a box alignment is computed with is exactly the advance the text is drawn
// with, on every surface and at every scale. On its way to the write
// function the output of two formats is edited: PostScript's header comments
// (creator, title, date) and SVG's ids, title and text layer.
#include "devices/pagedraw.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/subtask.h"

#include <cairo.h>
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <png.h>

#include "platform/charset.h"

namespace {

constexpr double POINTS_PER_UNIT = 72.0 / 1000.0;   // vector surfaces work in points
constexpr int RUN_SEGMENTS = 1000;                  // lines stroked as one path at most
// Shapes are drawn only as far as 16 page sizes beyond the page: every
// coordinate then stays small for cairo's 24.8 fixed-point numbers and for
// viewers that draw with single-precision floats.
constexpr double PAGE_REACH = 16.0;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double DEG_TO_RAD = 0.017453292519943295;
constexpr const char *SECTION_SIGN = "\xC2\xA7";   // what code 0x15 shows in every PC code page

// ---- typefaces ----

// The FreeType library the typefaces are opened with. cairo may keep a face
// (and with it the FT_Face) in its font caches after the module is gone, so
// the library lives until the module and every face have let it go.
struct FontLibrary {
    FT_Library ft;
    int users;
};

void library_release(FontLibrary *lib)
{
    if (--lib->users == 0) {
        FT_Done_FreeType(lib->ft);
        delete lib;
    }
}

// Attached to a cairo face: closes the FT_Face when cairo drops the face.
struct FaceHold {
    FT_Face face;
    FontLibrary *lib;
};

void face_release(void *data)
{
    FaceHold *hold = static_cast<FaceHold *>(data);
    FT_Done_Face(hold->face);
    library_release(hold->lib);
    delete hold;
}

const cairo_user_data_key_t FACE_KEY = {};

struct PageGlyph {
    bool known;        // looked up in the typeface
    uint32_t index;    // glyph index in the typeface
    int32_t advance;   // design units
};

struct PageFace {
    cairo_font_face_t *cairo;   // owns ft through FACE_KEY
    FT_Face ft;
    double em;               // design units per em
    double cap;              // design units from the baseline to the top of the capital H
    const char *family;      // the typeface's name, for the SVG text layer
    PageGlyph glyphs[256];   // by code page byte, looked up at its first use
};

// ---- page state ----

// Lines waiting to be stroked together: one colour, one line type, one dash
// offset (the phase applies to every part of a stroke).
struct LineRun {
    bool active;            // a path is being built
    int16_t type;           // 0..5
    int segments;           // lines in the path
    double offset;          // dash offset of the stroke
    double length;          // length of the current joined part, device units
    bool joinable;          // the next line may continue at end
    int32_t end_x, end_y;   // where the last line ended (as given)
};

// One text of an SVG page, for the selectable text layer.
struct SvgText {
    cairo_matrix_t matrix;   // text space (baseline along x, y down) to SVG units
    const char *family;
    double size;      // font size in text space
    double advance;   // drawn width in text space
    std::string utf8;
};

struct Layout {
    std::string utf8;   // the text as UTF-8
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
    double advance;   // design units
};

}   // namespace

struct PageDraw {
    FontLibrary *lib;
    PageFace faces[2];   // [0] proportional, [1] fixed spacing
    int code_page;
    std::string utf8_of[256];   // each code page byte as UTF-8: one character
    char32_t char_of[256];      // the same character as a code point
    Layout layout;              // scratch of the last text laid out

    // The open page.
    bool open;
    bool failed;
    std::string error;
    PageFault fault;
    cairo_status_t cairo_error;   // what cairo reported with PageFault::cairo
    PageSetup setup;
    std::string title;   // UTF-8
    cairo_surface_t *surface;
    cairo_t *cr;
    double scale;                    // surface units per device unit
    double xmin, ymin, xmax, ymax;   // where shapes may reach, device units
    uint32_t rgb;                    // current colour 0xRRGGBB
    LineRun run;

    // Output.
    bool discard;          // a write failed or the page was abandoned: send nothing more
    bool ps_header_done;   // PostScript: the header comments have been passed on
    std::string held;      // PostScript header, or the whole SVG document
    std::vector<SvgText> svg_texts;
};

namespace {

// ---- output ----

bool sink(PageDraw *pd, const void *bytes, size_t n)
{
    if (pd->discard)
        return false;
    if (n == 0)
        return true;
    if (!pd->setup.write(pd->setup.write_context, static_cast<const uint8_t *>(bytes), n)) {
        pd->discard = true;
        return false;
    }
    return true;
}

bool sink(PageDraw *pd, std::string_view s) { return sink(pd, s.data(), s.size()); }

cairo_status_t write_direct(void *closure, const unsigned char *data, unsigned int length)
{
    return sink(static_cast<PageDraw *>(closure), data, length) ? CAIRO_STATUS_SUCCESS
                                                                : CAIRO_STATUS_WRITE_ERROR;
}

// cairo writes the SVG document when the page is finished; it is collected
// whole and edited before it is sent.
cairo_status_t write_svg(void *closure, const unsigned char *data, unsigned int length)
{
    PageDraw *pd = static_cast<PageDraw *>(closure);
    if (pd->discard)
        return CAIRO_STATUS_WRITE_ERROR;
    pd->held.append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A title as a PostScript string: 7-bit clean, as the header declares.
std::string ps_string(std::string_view utf8)
{
    std::string s = "(";
    for (unsigned char c : utf8) {
        if (c == '(' || c == ')' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            char oct[5];
            std::snprintf(oct, sizeof oct, "\\%03o", c);
            s += oct;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s + ")";
}

// A moment as calendar date and time of day, UTC.
struct Civil {
    int year;
    unsigned month, day, hour, minute, second;
};

Civil civil(int64_t seconds)
{
    using namespace std::chrono;
    const sys_seconds t{std::chrono::seconds{seconds}};
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<std::chrono::seconds> time{t - day};
    return {static_cast<int>(ymd.year()),
            static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day()),
            static_cast<unsigned>(time.hours().count()),
            static_cast<unsigned>(time.minutes().count()),
            static_cast<unsigned>(time.seconds().count())};
}

// The date in the form of PDF dates, D:YYYYMMDDHHmmSSZ, or the ISO 8601 form.
std::string date_text(int64_t seconds, bool iso)
{
    const Civil c = civil(seconds);
    char text[40];
    std::snprintf(text, sizeof text, iso ? "%04d-%02u-%02uT%02u:%02u:%02uZ" : "D:%04d%02u%02u%02u%02u%02uZ",
                  c.year, c.month, c.day, c.hour, c.minute, c.second);
    return text;
}

// The header comments cairo writes name cairo as the creator and the moment
// of the run: they get the creator, the title and the date of the page instead.
std::string ps_header(const PageDraw *pd, std::string_view head)
{
    std::string out;
    size_t at = 0;
    while (at < head.size()) {
        size_t nl = head.find('\n', at);
        size_t end = nl == std::string_view::npos ? head.size() : nl + 1;
        std::string_view line = head.substr(at, end - at);
        at = end;
        if (line.starts_with("%%Creator:")) {
            out += "%%Creator: ";
            out += PAGEDRAW_CREATOR;
            out += '\n';
            if (!pd->title.empty())
                out += "%%Title: " + ps_string(pd->title) + "\n";
        } else if (line.starts_with("%%CreationDate:")) {
            if (pd->setup.date != PAGEDRAW_NO_DATE)
                out += "%%CreationDate: (" + date_text(pd->setup.date, false) + ")\n";
        } else {
            out += line;
        }
    }
    return out;
}

constexpr std::string_view PS_END_COMMENTS = "%%EndComments\n";
constexpr size_t PS_HEADER_LIMIT = 65536;   // a header longer than this is passed on unchanged

cairo_status_t write_ps(void *closure, const unsigned char *data, unsigned int length)
{
    PageDraw *pd = static_cast<PageDraw *>(closure);
    bool ok;
    if (pd->ps_header_done) {
        ok = sink(pd, data, length);
    } else {
        pd->held.append(reinterpret_cast<const char *>(data), length);
        size_t end = pd->held.find(PS_END_COMMENTS);
        if (end != std::string::npos) {
            end += PS_END_COMMENTS.size();
            pd->ps_header_done = true;
            ok = sink(pd, ps_header(pd, std::string_view(pd->held).substr(0, end))) &&
                 sink(pd, std::string_view(pd->held).substr(end));
            pd->held.clear();
        } else if (pd->held.size() > PS_HEADER_LIMIT) {
            pd->ps_header_done = true;
            ok = sink(pd, pd->held);
            pd->held.clear();
        } else {
            ok = !pd->discard;
        }
    }
    return ok ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

void xml_escape(std::string &out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}

void append_number(std::string &out, double v)
{
    char text[32];
    auto r = std::to_chars(text, text + sizeof text, v);
    out.append(text, r.ptr);
}

// cairo numbers its SVG groups with ids counted over every surface of the
// process; they are numbered again from 1 in the order they appear, so the
// same page gives the same document whatever was drawn before it.
std::string svg_renumber(const std::string &svg)
{
    constexpr std::string_view word = "surface";
    std::unordered_map<std::string, int> numbers;
    std::string out;
    out.reserve(svg.size());
    size_t at = 0;
    while (true) {
        size_t hit = svg.find(word, at);
        if (hit == std::string::npos)
            break;
        size_t digits = hit + word.size();
        size_t end = digits;
        while (end < svg.size() && svg[end] >= '0' && svg[end] <= '9')
            end++;
        const bool id = hit > 0 && (svg[hit - 1] == '"' || svg[hit - 1] == '#');
        out.append(svg, at, digits - at);
        if (id && end > digits) {
            auto [it, added] = numbers.emplace(svg.substr(digits, end - digits), 0);
            if (added)
                it->second = static_cast<int>(numbers.size());
            out += std::to_string(it->second);
        } else {
            out.append(svg, digits, end - digits);
        }
        at = end;
    }
    out.append(svg, at, std::string::npos);
    return out;
}

// The SVG document as sent: ids renumbered, the title after the root
// element's start tag, and on top of the drawing an invisible layer with
// every text as SVG text, so that it can be selected and searched while the
// visible glyphs stay the typeface's own outlines.
std::string svg_document(const PageDraw *pd)
{
    std::string svg = svg_renumber(pd->held);
    size_t root = svg.find("<svg");
    size_t open_end = root == std::string::npos ? root : svg.find('>', root);
    if (open_end != std::string::npos && !pd->title.empty()) {
        std::string title = "\n<title>";
        xml_escape(title, pd->title);
        title += "</title>";
        svg.insert(open_end + 1, title);
    }
    size_t close = svg.rfind("</svg>");
    if (close != std::string::npos && !pd->svg_texts.empty()) {
        std::string layer = "<g style=\"fill:rgb(0%,0%,0%);fill-opacity:0;stroke:none;\">\n";
        for (const SvgText &t : pd->svg_texts) {
            layer += "<text transform=\"matrix(";
            const double m[6] = {t.matrix.xx, t.matrix.yx, t.matrix.xy,
                                 t.matrix.yy, t.matrix.x0, t.matrix.y0};
            for (int i = 0; i < 6; i++) {
                if (i)
                    layer += ',';
                append_number(layer, m[i]);
            }
            layer += ")\" font-family=\"";
            layer += t.family;
            layer += "\" font-size=\"";
            append_number(layer, t.size);
            layer += '"';
            if (t.advance > 0) {
                layer += " textLength=\"";
                append_number(layer, t.advance);
                layer += "\" lengthAdjust=\"spacingAndGlyphs\"";
            }
            layer += " xml:space=\"preserve\">";
            xml_escape(layer, t.utf8);
            layer += "</text>\n";
        }
        layer += "</g>\n";
        svg.insert(close, layer);
    }
    return svg;
}

// ---- PNG ----

void png_write_data(png_structp png, png_bytep data, png_size_t length)
{
    if (!sink(static_cast<PageDraw *>(png_get_io_ptr(png)), data, length))
        png_error(png, "the output could not be written");
}

void png_flush_data(png_structp) {}

// libpng's errors end the encoding (the page reports the failure); nothing
// is printed.
[[noreturn]] void png_quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet_warning(png_structp, png_const_charp) {}

// Writes the image as 8-bit RGB rows through the page's output. libpng
// reports errors by longjmp, so this function keeps no object with a
// destructor; row is a buffer of 3 x width bytes.
bool png_encode(PageDraw *pd, png_structp png, png_infop info, png_textp texts, int text_count, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    cairo_surface_t *s = pd->surface;
    const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char *data = cairo_image_surface_get_data(s);
    png_set_write_fn(png, pd, png_write_data, png_flush_data);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const png_uint_32 per_metre = static_cast<png_uint_32>(std::lround(pd->setup.resolution / 0.0254));
    png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    png_set_text(png, info, texts, text_count);
    if (pd->setup.date != PAGEDRAW_NO_DATE) {
        const Civil c = civil(pd->setup.date);
        png_time t{static_cast<png_uint_16>(c.year), static_cast<png_byte>(c.month),
                   static_cast<png_byte>(c.day),     static_cast<png_byte>(c.hour),
                   static_cast<png_byte>(c.minute),  static_cast<png_byte>(c.second)};
        png_set_tIME(png, info, &t);
    }
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        const uint32_t *pixels =
            reinterpret_cast<const uint32_t *>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; x++) {
            row[3 * x] = static_cast<png_byte>(pixels[x] >> 16);
            row[3 * x + 1] = static_cast<png_byte>(pixels[x] >> 8);
            row[3 * x + 2] = static_cast<png_byte>(pixels[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

bool png_emit(PageDraw *pd)
{
    cairo_surface_flush(pd->surface);
    std::vector<png_byte> row(static_cast<size_t>(cairo_image_surface_get_width(pd->surface)) * 3);
    std::string software = PAGEDRAW_CREATOR, title_key = "Title", software_key = "Software";
    png_text texts[2]{};
    int count = 0;
    texts[count].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[count].key = software_key.data();
    texts[count].text = software.data();
    texts[count].text_length = software.size();
    count++;
    if (!pd->title.empty()) {
        texts[count].compression = PNG_ITXT_COMPRESSION_NONE;   // UTF-8
        texts[count].key = title_key.data();
        texts[count].text = pd->title.data();
        texts[count].itxt_length = pd->title.size();
        count++;
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info != nullptr && png_encode(pd, png, info, texts, count, row.data());
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return ok;
}

// ---- state checks ----

bool page_usable(const PageDraw *pd) { return pd && pd->open && !pd->failed && !pd->discard; }

// Why a page cannot go on, in words and as a fault.
void set_error(PageDraw *pd, PageFault fault, std::string message)
{
    pd->fault = fault;
    pd->error = std::move(message);
}

constexpr const char *WRITE_FAILED = "the output could not be written";

// Dots of a PNG page side.
double png_dots(int32_t length, int32_t dpi) { return std::ceil(length * (dpi / 1000.0)); }

void page_fail(PageDraw *pd, PageFault fault, std::string message)
{
    if (!pd->failed) {
        pd->failed = true;
        set_error(pd, fault, std::move(message));
    }
}

// A failure cairo reported; a write error is the output's.
void page_fail_cairo(PageDraw *pd, cairo_status_t st)
{
    if (st == CAIRO_STATUS_WRITE_ERROR) {
        page_fail(pd, PageFault::output, WRITE_FAILED);
        return;
    }
    if (!pd->failed)
        pd->cairo_error = st;
    page_fail(pd, PageFault::cairo, std::string("cairo: ") + cairo_status_to_string(st));
}

// After a drawing step: false (and the page failed) when cairo or the output
// reports an error.
bool page_ok(PageDraw *pd)
{
    if (pd->failed)
        return false;
    if (pd->discard) {
        page_fail(pd, PageFault::output, WRITE_FAILED);
        return false;
    }
    cairo_status_t st = cairo_status(pd->cr);
    if (st == CAIRO_STATUS_SUCCESS)
        st = cairo_surface_status(pd->surface);
    if (st != CAIRO_STATUS_SUCCESS) {
        page_fail_cairo(pd, st);
        return false;
    }
    return true;
}

// Closes the page's cairo objects; with discard set nothing more is sent.
// A page given up is emptied first (a clear of the whole surface drops what
// its recording holds), so that the surface finishes at once instead of
// making the page only to drop it.
void page_close(PageDraw *pd)
{
    if (pd->cr && pd->discard) {
        cairo_reset_clip(pd->cr);
        cairo_set_operator(pd->cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(pd->cr);
    }
    if (pd->cr)
        cairo_destroy(pd->cr);
    if (pd->surface) {
        cairo_surface_finish(pd->surface);
        cairo_surface_destroy(pd->surface);
    }
    pd->cr = nullptr;
    pd->surface = nullptr;
    pd->open = false;
    pd->run.active = false;
    pd->held.clear();
    pd->svg_texts.clear();
}

// ---- geometry ----

bool inside(const PageDraw *pd, double x0, double y0, double x1, double y1)
{
    return x0 >= pd->xmin && x1 <= pd->xmax && y0 >= pd->ymin && y1 <= pd->ymax;
}

// Liang-Barsky: the part of the segment within reach; false when none is.
bool clip_segment(const PageDraw *pd, double &x0, double &y0, double &x1, double &y1, bool &cut)
{
    const double dx = x1 - x0, dy = y1 - y0;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - pd->xmin, pd->xmax - x0, y0 - pd->ymin, pd->ymax - y0};
    for (int i = 0; i < 4; i++) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    cut = t0 > 0.0 || t1 < 1.0;
    if (cut) {
        const double ax = x0, ay = y0;
        x0 = ax + t0 * dx;
        y0 = ay + t0 * dy;
        x1 = ax + t1 * dx;
        y1 = ay + t1 * dy;
    }
    return true;
}

double clamp_x(const PageDraw *pd, double v) { return std::clamp(v, pd->xmin, pd->xmax); }
double clamp_y(const PageDraw *pd, double v) { return std::clamp(v, pd->ymin, pd->ymax); }

// Narrows the clip to the rectangle; xmin > xmax or ymin > ymax shows nothing.
void clip_to(PageDraw *pd, const PageRect &r)
{
    if (r.xmin > r.xmax || r.ymin > r.ymax) {
        cairo_rectangle(pd->cr, 0.0, 0.0, 0.0, 0.0);
    } else {
        const double x0 = clamp_x(pd, r.xmin), y0 = clamp_y(pd, r.ymin);
        cairo_rectangle(pd->cr, x0, y0, clamp_x(pd, r.xmax) - x0, clamp_y(pd, r.ymax) - y0);
    }
    cairo_clip(pd->cr);
}

void set_dash(cairo_t *cr, int16_t type, double offset)
{
    const PageDash &d = PAGEDRAW_DASHES[type];
    cairo_set_dash(cr, d.count ? d.lengths : nullptr, d.count, offset);
}

double dash_period(int16_t type)
{
    double sum = 0.0;
    for (int i = 0; i < PAGEDRAW_DASHES[type].count; i++)
        sum += PAGEDRAW_DASHES[type].lengths[i];
    return sum;
}

void lines_flush(PageDraw *pd)
{
    if (!pd->run.active)
        return;
    set_dash(pd->cr, pd->run.type, pd->run.offset);
    cairo_stroke(pd->cr);
    pd->run.active = false;
    pd->run.segments = 0;
    pd->run.offset = 0.0;
}

// Starts a path for lines of type t with the given dash offset.
void run_start(PageDraw *pd, int16_t t, double offset)
{
    pd->run.active = true;
    pd->run.type = t;
    pd->run.segments = 0;
    pd->run.offset = offset;
    pd->run.length = 0.0;
}

// Strokes the current path in a line type (1..5 dashed, any other solid).
void stroke_typed(PageDraw *pd, int16_t line_type)
{
    set_dash(pd->cr, line_type >= 1 && line_type <= 5 ? line_type : 0, 0.0);
    cairo_stroke(pd->cr);
}

// Fills the current path, or strokes its outline as a solid line.
void paint_path(PageDraw *pd, PagePaint paint)
{
    if (paint == PagePaint::fill)
        cairo_fill(pd->cr);
    else
        stroke_typed(pd, 0);
}

// A shape with this bounding box can be drawn: it lies within reach.
bool shape_in_reach(const PageDraw *pd, double cx, double cy, double r)
{
    return inside(pd, cx - r, cy - r, cx + r, cy + r);
}

// The start angle (radians) and the turn of a quarter arc; a negative radius
// is the arc on the other side of the centre, as the chord walk draws it.
void quarter(int32_t &r, int32_t start, int32_t end, double &a0, double &sweep)
{
    int64_t s = start;
    if (r < 0) {
        r = r == INT32_MIN ? INT32_MAX : -r;
        s += 180;
    }
    a0 = static_cast<double>(s % 360) * DEG_TO_RAD;
    sweep = static_cast<int64_t>(end) - start > 0 ? HALF_PI : -HALF_PI;
}

void arc_path(cairo_t *cr, double cx, double cy, double r, double a0, double a1)
{
    if (a1 >= a0)
        cairo_arc(cr, cx, cy, r, a0, a1);
    else
        cairo_arc_negative(cr, cx, cy, r, a0, a1);
}

// A whole circle of radius |r|, filled, or outlined in line_type (paint
// outline); nothing when r is 0 or the circle is out of reach.
bool draw_circle(PageDraw *pd, int32_t cx, int32_t cy, int32_t r, PagePaint paint, int16_t line_type)
{
    if (!page_usable(pd))
        return false;
    lines_flush(pd);
    const double rr = std::fabs(static_cast<double>(r));
    if (rr > 0.0 && shape_in_reach(pd, cx, cy, rr)) {
        cairo_new_sub_path(pd->cr);
        cairo_arc(pd->cr, cx, cy, rr, 0.0, 4.0 * HALF_PI);
        cairo_close_path(pd->cr);
        if (paint == PagePaint::fill)
            cairo_fill(pd->cr);
        else
            stroke_typed(pd, line_type);
    }
    return page_ok(pd);
}

// ---- text ----

// The length of the UTF-8 sequence that begins with byte c.
size_t utf8_length(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

// The code point of one UTF-8 sequence.
char32_t utf8_char(std::string_view seq)
{
    const unsigned char c = static_cast<unsigned char>(seq[0]);
    const size_t n = seq.size();
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; k++)
        cp = (cp << 6) | (static_cast<unsigned char>(seq[k]) & 0x3F);
    return cp;
}

// The characters of the code page's 256 bytes: control codes are blanks, as
// in the stroke font (0x15, the section sign, excepted), every printable byte
// is converted through the code page in one call. Without a converter for
// the code page ASCII stays and every other byte is a '?'.
void code_page_table(PageDraw *pd)
{
    auto control = [](int b) { return b < 0x20 || b == 0x7F; };
    std::string printable;
    for (int b = 0; b < 256; b++)
        if (!control(b))
            printable += static_cast<char>(b);
    std::string utf8;
    std::vector<std::string_view> chars;   // one character per printable byte
    if (charset_to_utf8(pd->code_page, printable, &utf8)) {
        for (size_t at = 0; at < utf8.size();) {
            const size_t n = std::min(utf8_length(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
            chars.emplace_back(utf8.data() + at, n);
            at += n;
        }
    }
    const bool converted = chars.size() == printable.size();
    size_t next = 0;
    for (int b = 0; b < 256; b++) {
        std::string &out = pd->utf8_of[b];
        if (b == 0x15)
            out = SECTION_SIGN;
        else if (control(b))
            out = " ";
        else if (converted)
            out = chars[next++];
        else
            out = b < 0x80 ? std::string(1, static_cast<char>(b)) : "?";
        pd->char_of[b] = utf8_char(out);
    }
}

// The text as UTF-8.
std::string text_utf8(const PageDraw *pd, std::string_view bytes)
{
    std::string out;
    for (unsigned char b : bytes)
        out += pd->utf8_of[b];
    return out;
}

PageGlyph glyph_of(const PageDraw *pd, PageFace &f, unsigned char b)
{
    PageGlyph &g = f.glyphs[b];
    if (!g.known) {
        g = {true, FT_Get_Char_Index(f.ft, pd->char_of[b]), 0};
        FT_Fixed advance = 0;
        if (FT_Get_Advance(f.ft, g.index, FT_LOAD_NO_SCALE, &advance) == 0)
            g.advance = static_cast<int32_t>(advance);
    }
    return g;
}

// The text as UTF-8 with one glyph and one cluster per byte, at pen
// positions in design units.
void text_layout(const PageDraw *pd, PageFace &f, std::string_view bytes, Layout &out)
{
    out.utf8.clear();
    out.glyphs.clear();
    out.clusters.clear();
    double pen = 0.0;
    for (unsigned char b : bytes) {
        const std::string &utf8 = pd->utf8_of[b];
        const PageGlyph g = glyph_of(pd, f, b);
        out.utf8 += utf8;
        out.glyphs.push_back({g.index, pen, 0.0});
        out.clusters.push_back({static_cast<int>(utf8.size()), 1});
        pen += g.advance;
    }
    out.advance = pen;
}

PageFace &face_for(PageDraw *pd, int16_t spacing) { return pd->faces[spacing == 1 ? 0 : 1]; }

bool draw_text(PageDraw *pd, int32_t x, int32_t y, const PageRect *box, const char *text, int32_t height,
               int16_t spacing, bool rotated)
{
    if (!page_usable(pd))
        return false;
    lines_flush(pd);
    if (!text || !*text || height == 0)
        return page_ok(pd);
    PageFace &f = face_for(pd, spacing);
    text_layout(pd, f, text, pd->layout);
    const std::string &utf8 = pd->layout.utf8;
    const double h = std::fabs(static_cast<double>(height));
    const double k = h / f.cap;   // device units per design unit
    const double advance = pd->layout.advance * k;
    // A text that cannot reach the page, or too large for cairo's range, is left out.
    const double span = advance + 2.0 * h;
    if (h > (pd->xmax - pd->xmin) / 4.0 || !inside(pd, x - span, y - span, x + span, y + span))
        return page_ok(pd);
    for (cairo_glyph_t &g : pd->layout.glyphs)
        g.x *= k;
    cairo_t *cr = pd->cr;
    cairo_save(cr);
    if (box) {
        cairo_reset_clip(cr);
        clip_to(pd, *box);
    }
    cairo_translate(cr, x, y);
    cairo_scale(cr, 1.0, -1.0);   // text space: baseline along x, y down as in the typeface
    if (rotated) {
        const cairo_matrix_t down = {0.0, 1.0, -1.0, 0.0, 0.0, 0.0};   // along the page downward
        cairo_transform(cr, &down);
    }
    if (height < 0)
        cairo_scale(cr, -1.0, -1.0);
    cairo_set_font_face(cr, f.cairo);
    cairo_set_font_size(cr, f.em * k);
    cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), pd->layout.glyphs.data(),
                           static_cast<int>(pd->layout.glyphs.size()), pd->layout.clusters.data(),
                           static_cast<int>(pd->layout.clusters.size()),
                           static_cast<cairo_text_cluster_flags_t>(0));
    if (pd->setup.format == PageFormat::svg) {
        SvgText t{{}, f.family, f.em * k, advance, utf8};
        cairo_get_matrix(cr, &t.matrix);
        pd->svg_texts.push_back(std::move(t));
    }
    cairo_restore(cr);
    return page_ok(pd);
}

// ---- loading ----

bool face_load(PageDraw *pd, PageFace &f, const std::string &path, const char *family, std::string *why)
{
    FT_Face face = nullptr;
    if (FT_New_Face(pd->lib->ft, path.c_str(), 0, &face) != 0) {
        if (why)
            *why = "typeface " + path + " cannot be loaded";
        return false;
    }
    f.ft = face;
    f.family = family;
    f.em = face->units_per_EM > 0 ? face->units_per_EM : 2048.0;
    f.cap = 0.0;
    if (FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE) == 0)
        f.cap = static_cast<double>(face->glyph->metrics.horiBearingY);
    if (f.cap <= 0.0)
        f.cap = 0.7 * f.em;   // a typeface without a capital H: a usual proportion
    f.cairo = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
    FaceHold *hold = new (std::nothrow) FaceHold{face, pd->lib};
    if (!hold || cairo_font_face_status(f.cairo) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(f.cairo, &FACE_KEY, hold, face_release) != CAIRO_STATUS_SUCCESS) {
        delete hold;
        cairo_font_face_destroy(f.cairo);
        FT_Done_Face(face);
        f.cairo = nullptr;
        if (why)
            *why = "typeface " + path + ": out of memory";
        return false;
    }
    pd->lib->users++;
    return true;
}

}   // namespace

// ---- life of the module ----

PageDraw *pagedraw_create(const char *font_dir, std::string *why)
{
    PageDraw *pd = new (std::nothrow) PageDraw{};
    FontLibrary *lib = new (std::nothrow) FontLibrary{nullptr, 1};
    if (!pd || !lib || FT_Init_FreeType(&lib->ft) != 0) {
        delete pd;
        delete lib;
        if (why)
            *why = "out of memory";
        return nullptr;
    }
    pd->lib = lib;
    pagedraw_set_code_page(pd, 437);
    const std::string dir = font_dir && *font_dir ? std::string(font_dir) + "/" : std::string();
    if (!face_load(pd, pd->faces[0], dir + PAGEDRAW_SANS_FILE, "DejaVu Sans", why) ||
        !face_load(pd, pd->faces[1], dir + PAGEDRAW_MONO_FILE, "DejaVu Sans Mono", why)) {
        pagedraw_destroy(pd);
        return nullptr;
    }
    return pd;
}

void pagedraw_destroy(PageDraw *pd)
{
    if (!pd)
        return;
    if (pd->open) {
        pd->discard = true;
        page_close(pd);
    }
    for (PageFace &f : pd->faces)
        if (f.cairo)
            cairo_font_face_destroy(f.cairo);
    library_release(pd->lib);
    delete pd;
}

void pagedraw_set_code_page(PageDraw *pd, int code_page)
{
    pd->code_page = charset_known(code_page) ? code_page : 437;
    code_page_table(pd);
    for (PageFace &f : pd->faces)
        for (PageGlyph &g : f.glyphs)
            g.known = false;
}

// ---- pages ----

bool pagedraw_begin_page(PageDraw *pd, const PageSetup &setup)
{
    if (pd->open) {
        pd->discard = true;
        page_close(pd);
    }
    pd->setup = setup;
    pd->failed = false;
    pd->error.clear();
    pd->fault = PageFault::none;
    pd->cairo_error = CAIRO_STATUS_SUCCESS;
    pd->discard = false;
    pd->ps_header_done = false;
    pd->held.clear();
    pd->svg_texts.clear();
    pd->run = {};
    PageSetup &s = pd->setup;
    s.resolution = pagedraw_dpi(s);
    if (s.line_width <= 0)
        s.line_width = PAGEDRAW_DEFAULT_LINE;
    s.line_width = std::min(s.line_width, std::max(s.width, s.height));   // no wider than the page
    pd->title = s.title ? text_utf8(pd, s.title) : std::string();
    s.title = nullptr;
    std::string why;
    const PageFault fault = pagedraw_check(s, &why);
    if (fault != PageFault::none) {
        set_error(pd, fault, why);
        return false;
    }
    if (!s.write) {
        set_error(pd, PageFault::output, "no output for the page");
        return false;
    }
    const double w_pt = s.width * POINTS_PER_UNIT, h_pt = s.height * POINTS_PER_UNIT;
    pd->scale = POINTS_PER_UNIT;
    switch (s.format) {
    case PageFormat::pdf:
        pd->surface = cairo_pdf_surface_create_for_stream(write_direct, pd, w_pt, h_pt);
        // An empty date leaves the date out; cairo would write the present moment.
        {
            const std::string date = s.date == PAGEDRAW_NO_DATE ? std::string() : date_text(s.date, true);
            cairo_pdf_surface_set_metadata(pd->surface, CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
            cairo_pdf_surface_set_metadata(pd->surface, CAIRO_PDF_METADATA_MOD_DATE, date.c_str());
        }
        cairo_pdf_surface_set_metadata(pd->surface, CAIRO_PDF_METADATA_CREATOR, PAGEDRAW_CREATOR);
        if (!pd->title.empty())
            cairo_pdf_surface_set_metadata(pd->surface, CAIRO_PDF_METADATA_TITLE, pd->title.c_str());
        break;
    case PageFormat::postscript:
        pd->surface = cairo_ps_surface_create_for_stream(write_ps, pd, w_pt, h_pt);
        break;
    case PageFormat::svg: pd->surface = cairo_svg_surface_create_for_stream(write_svg, pd, w_pt, h_pt); break;
    case PageFormat::png: {
        const double pw = png_dots(s.width, s.resolution), ph = png_dots(s.height, s.resolution);
        pd->surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(pw), static_cast<int>(ph));
        pd->scale = s.resolution / 1000.0;
        break;
    }
    default: return false;   // refused by pagedraw_check
    }
    cairo_status_t st = cairo_surface_status(pd->surface);
    if (st == CAIRO_STATUS_SUCCESS) {
        pd->cr = cairo_create(pd->surface);
        st = cairo_status(pd->cr);
    }
    pd->open = true;
    if (st != CAIRO_STATUS_SUCCESS) {
        page_fail_cairo(pd, st);
        pd->discard = true;
        page_close(pd);
        return false;
    }
    cairo_t *cr = pd->cr;
    if (s.format == PageFormat::png) {
        cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
        cairo_paint(cr);
    }
    // Device space: units of 1/1000 inch, y up from the lower edge of the page.
    cairo_scale(cr, pd->scale, -pd->scale);
    cairo_translate(cr, 0.0, -static_cast<double>(s.height));
    const double reach = PAGE_REACH * std::max(s.width, s.height);
    pd->xmin = -reach;
    pd->ymin = -reach;
    pd->xmax = s.width + reach;
    pd->ymax = s.height + reach;
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    pd->rgb = 0;
    cairo_set_line_width(cr, s.line_width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);   // a pen's round tip
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_font_options_t *fo = cairo_font_options_create();
    // Unhinted outlines and advances: the same shapes at every size and resolution.
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
    if (!page_ok(pd)) {
        pd->discard = true;
        page_close(pd);
        return false;
    }
    return true;
}

namespace {

// Finishes the open page: its last lines, the page shown, the PNG image or
// the vector document written through the write function, the page closed.
bool finish_page(PageDraw *pd)
{
    bool ok = !pd->failed;
    if (ok) {
        lines_flush(pd);
        cairo_show_page(pd->cr);
        ok = page_ok(pd);
    }
    if (ok && pd->setup.format == PageFormat::png && !png_emit(pd)) {
        if (pd->discard)
            page_fail(pd, PageFault::output, WRITE_FAILED);
        else
            page_fail(pd, PageFault::encoding, "the PNG image could not be encoded");
        ok = false;
    }
    if (!ok) {   // nothing more is sent, and nothing more of the page made
        pd->discard = true;
        page_close(pd);
        return false;
    }
    cairo_destroy(pd->cr);
    pd->cr = nullptr;
    cairo_surface_finish(pd->surface);
    const cairo_status_t st = cairo_surface_status(pd->surface);
    if (st == CAIRO_STATUS_SUCCESS && pd->setup.format == PageFormat::svg)
        sink(pd, svg_document(pd));
    else if (st == CAIRO_STATUS_SUCCESS && pd->setup.format == PageFormat::postscript && !pd->ps_header_done)
        sink(pd, pd->held);
    // A write that failed is the output's fault, whatever cairo's status says.
    if (pd->discard)
        page_fail(pd, PageFault::output, WRITE_FAILED);
    else if (st != CAIRO_STATUS_SUCCESS)
        page_fail_cairo(pd, st);
    ok = !pd->failed;
    page_close(pd);
    return ok;
}

// What the child that finished a page brings back.
struct FinishRecord {
    bool ok;
    PageFault fault;
    cairo_status_t cairo_error;
    char error[256];
};
static_assert(sizeof(FinishRecord) <= SUBTASK_RESULT_SIZE, "the record must fit the shared page");

bool child_write(void *, const uint8_t *bytes, size_t n) { return subtask_write(bytes, n); }

// The child's work: the page finished with its output to the pipe.
bool finish_in_child(void *context)
{
    PageDraw *pd = static_cast<PageDraw *>(context);
    pd->setup.write = child_write;
    FinishRecord r{};
    r.ok = finish_page(pd);
    r.fault = pd->fault;
    r.cairo_error = pd->cairo_error;
    std::snprintf(r.error, sizeof r.error, "%s", pd->error.c_str());
    subtask_result(&r, sizeof r);
    return r.ok;
}

constexpr size_t FINISH_CHUNK = 65536;   // bytes taken from the child at a time

// The page finished by the child t: its output passed to the write
// function, the tick between pieces and at least every PAGEDRAW_TICK_MS; a
// tick that says stop ends the child at once. The child's result becomes the
// page's; this process's copy of the page is dropped without output.
bool finish_from_child(PageDraw *pd, Subtask *t)
{
    std::vector<uint8_t> chunk(FINISH_CHUNK);
    bool stopped = false;
    for (long n; !stopped && (n = subtask_read(t, chunk.data(), chunk.size(), PAGEDRAW_TICK_MS)) >= 0;) {
        if (n > 0)
            sink(pd, chunk.data(), static_cast<size_t>(n));
        stopped = !pd->setup.tick(pd->setup.write_context);
    }
    FinishRecord r{};
    if (stopped) {
        subtask_kill(t);
        page_fail(pd, PageFault::stopped, "the page was stopped");
    } else if (!subtask_finish(t, &r, sizeof r) && r.fault == PageFault::none) {
        page_fail(pd, PageFault::unfinished, "the process that finished the page ended without its result");
    } else if (!r.ok) {
        pd->cairo_error = r.cairo_error;
        page_fail(pd, r.fault, r.error);
    } else if (pd->discard) {
        page_fail(pd, PageFault::output, WRITE_FAILED);
    }
    const bool ok = !pd->failed;
    pd->discard = true;   // this copy sends nothing
    page_close(pd);
    return ok;
}

}   // namespace

bool pagedraw_end_page(PageDraw *pd)
{
    if (!pd->open) {
        set_error(pd, PageFault::no_page, "no page is open");
        return false;
    }
    // A page that failed before has nothing to make: it closes here.
    Subtask t;
    if (pd->setup.tick && !pd->failed && subtask_start(&t, finish_in_child, pd))
        return finish_from_child(pd, &t);
    return finish_page(pd);
}

const char *pagedraw_error(const PageDraw *pd) { return pd->error.c_str(); }

PageFault pagedraw_fault(const PageDraw *pd) { return pd->fault; }

const char *pagedraw_cairo_error(const PageDraw *pd)
{
    return pd->fault == PageFault::cairo ? cairo_status_to_string(pd->cairo_error) : "";
}

int32_t pagedraw_dpi(const PageSetup &setup)
{
    return setup.resolution == 0 ? PAGEDRAW_DEFAULT_DPI : setup.resolution;
}

PageFault pagedraw_check(const PageSetup &setup, std::string *why)
{
    const PageSetup &s = setup;
    std::string reason;
    PageFault fault = PageFault::none;
    const int32_t dpi = pagedraw_dpi(s);
    if (s.width <= 0 || s.height <= 0 || s.width > PAGEDRAW_MAX_PAGE || s.height > PAGEDRAW_MAX_PAGE) {
        fault = PageFault::page_size;
        reason = "impossible page size " + std::to_string(s.width) + " x " + std::to_string(s.height);
    } else if (s.format != PageFormat::pdf && s.format != PageFormat::svg &&
               s.format != PageFormat::postscript && s.format != PageFormat::png) {
        fault = PageFault::format;
        reason = "unknown page format";
    } else if (s.format == PageFormat::png && dpi < 0) {
        fault = PageFault::resolution;
        reason = "impossible resolution " + std::to_string(dpi);
    } else if (s.format == PageFormat::png && (png_dots(s.width, dpi) > PAGEDRAW_MAX_PIXELS ||
                                               png_dots(s.height, dpi) > PAGEDRAW_MAX_PIXELS)) {
        fault = PageFault::too_many_dots;
        reason = "a page of " + std::to_string(s.width) + " x " + std::to_string(s.height) + " at " +
                 std::to_string(dpi) + " dpi exceeds " + std::to_string(PAGEDRAW_MAX_PIXELS) + " dots";
    }
    if (why)
        *why = reason;
    return fault;
}

// ---- drawing ----

bool pagedraw_set_colour(PageDraw *pd, ColourEntry e)
{
    if (!page_usable(pd))
        return false;
    auto level = [](int16_t v) { return static_cast<uint32_t>(std::clamp<int>(v, 0, 255)); };
    const uint32_t rgb = level(e.red) << 16 | level(e.green) << 8 | level(e.blue);
    if (rgb == pd->rgb)
        return true;
    lines_flush(pd);
    pd->rgb = rgb;
    cairo_set_source_rgb(pd->cr, (rgb >> 16) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    return page_ok(pd);
}

bool pagedraw_set_clip(PageDraw *pd, const PageRect &r)
{
    if (!page_usable(pd))
        return false;
    lines_flush(pd);
    cairo_reset_clip(pd->cr);
    clip_to(pd, r);
    return page_ok(pd);
}

bool pagedraw_line(PageDraw *pd, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int16_t line_type)
{
    if (!page_usable(pd))
        return false;
    const int16_t t = line_type >= 1 && line_type <= 5 ? line_type : 0;
    LineRun &run = pd->run;
    double ax = x1, ay = y1, bx = x2, by = y2;
    bool cut = false;
    if (!clip_segment(pd, ax, ay, bx, by, cut)) {
        run.joinable = false;
        return true;
    }
    if (run.active && run.type != t)
        lines_flush(pd);
    const bool joins = run.active && run.joinable && !cut && x1 == run.end_x && y1 == run.end_y;
    if (joins && run.segments >= RUN_SEGMENTS) {
        // The path is long enough: stroke it and go on with the pattern's phase.
        const double period = dash_period(t);
        const double offset = period > 0.0 ? std::fmod(run.offset + run.length, period) : 0.0;
        lines_flush(pd);
        run_start(pd, t, offset);
        cairo_move_to(pd->cr, ax, ay);
    } else if (!joins) {
        if (run.active && (run.offset != 0.0 || run.segments >= RUN_SEGMENTS))
            lines_flush(pd);
        if (!run.active)
            run_start(pd, t, 0.0);
        run.length = 0.0;
        cairo_move_to(pd->cr, ax, ay);
    }
    cairo_line_to(pd->cr, bx, by);
    run.length += std::hypot(bx - ax, by - ay);
    run.segments++;
    run.joinable = !cut;
    run.end_x = x2;
    run.end_y = y2;
    return page_ok(pd);
}

bool pagedraw_rect(PageDraw *pd, int32_t x1, int32_t y1, int32_t x2, int32_t y2, PagePaint paint)
{
    if (!page_usable(pd))
        return false;
    lines_flush(pd);
    // Clamping an axis-parallel rectangle keeps every part of it within reach.
    const double ax = clamp_x(pd, std::min(x1, x2)), bx = clamp_x(pd, std::max(x1, x2));
    const double ay = clamp_y(pd, std::min(y1, y2)), by = clamp_y(pd, std::max(y1, y2));
    cairo_rectangle(pd->cr, ax, ay, bx - ax, by - ay);
    paint_path(pd, paint);
    return page_ok(pd);
}

bool pagedraw_circle(PageDraw *pd, int32_t cx, int32_t cy, int32_t r, PagePaint paint)
{
    return draw_circle(pd, cx, cy, r, paint, 0);
}

bool pagedraw_circle_outline(PageDraw *pd, int32_t cx, int32_t cy, int32_t r, int16_t line_type)
{
    return draw_circle(pd, cx, cy, r, PagePaint::outline, line_type);
}

bool pagedraw_arc90(PageDraw *pd, int32_t cx, int32_t cy, int32_t r, int32_t start, int32_t end,
                    int16_t line_type)
{
    if (!page_usable(pd))
        return false;
    lines_flush(pd);
    double a0, sweep;
    quarter(r, start, end, a0, sweep);
    if (r > 0 && shape_in_reach(pd, cx, cy, r)) {
        cairo_new_sub_path(pd->cr);
        arc_path(pd->cr, cx, cy, r, a0, a0 + sweep);
        stroke_typed(pd, line_type);
    }
    return page_ok(pd);
}

bool pagedraw_arc(PageDraw *pd, int32_t cx, int32_t cy, int32_t r, double start, double end,
                  int16_t line_type)
{
    if (!page_usable(pd))
        return false;
    lines_flush(pd);
    const double rr = std::fabs(static_cast<double>(r));
    if (rr > 0.0 && std::isfinite(start) && std::isfinite(end) && shape_in_reach(pd, cx, cy, rr)) {
        // The turn from start to end through growing angles, 0 < turn <= a full turn.
        double turn = std::fmod(end - start, 4.0 * HALF_PI);
        if (turn <= 0.0)
            turn += 4.0 * HALF_PI;
        const double a0 = std::fmod(start, 4.0 * HALF_PI);
        cairo_new_sub_path(pd->cr);
        cairo_arc(pd->cr, cx, cy, rr, a0, a0 + turn);
        stroke_typed(pd, line_type);
    }
    return page_ok(pd);
}

bool pagedraw_ring90(PageDraw *pd, int32_t cx, int32_t cy, int32_t r, int32_t width, int32_t start,
                     int32_t end, PagePaint paint)
{
    if (!page_usable(pd))
        return false;
    lines_flush(pd);
    double a0, sweep;
    quarter(r, start, end, a0, sweep);
    const int64_t inner_given = static_cast<int64_t>(r) - width;
    // The ring lies between the two radii in whichever order they come; an
    // inner radius below 0 makes it a quarter disc.
    const double outer = r, inner = std::clamp<double>(static_cast<double>(inner_given), 0.0, 2147483647.0);
    if (outer != inner && shape_in_reach(pd, cx, cy, std::max(outer, inner))) {
        cairo_t *cr = pd->cr;
        cairo_new_sub_path(cr);
        arc_path(cr, cx, cy, outer, a0, a0 + sweep);
        if (inner > 0.0)
            arc_path(cr, cx, cy, inner, a0 + sweep, a0);
        else
            cairo_line_to(cr, cx, cy);
        cairo_close_path(cr);
        paint_path(pd, paint);
    }
    return page_ok(pd);
}

bool pagedraw_corner(PageDraw *pd, int32_t x1, int32_t y1, int32_t x2, int32_t y2, PagePaint paint)
{
    if (!page_usable(pd))
        return false;
    lines_flush(pd);
    const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
    if (dx != 0.0 && dy != 0.0 &&
        inside(pd, std::min<double>(x1, x2), std::min<double>(y1, y2), std::max<double>(x1, x2),
               std::max<double>(y1, y2))) {
        cairo_t *cr = pd->cr;
        // In a space where the centre is (0, 0) and the outer corner (1, 1):
        // from (1, 0) up the outer edges to (0, 1), back along the arc.
        cairo_save(cr);
        cairo_translate(cr, x1, y1);
        cairo_scale(cr, dx, dy);
        cairo_new_sub_path(cr);
        cairo_move_to(cr, 1.0, 0.0);
        cairo_line_to(cr, 1.0, 1.0);
        cairo_line_to(cr, 0.0, 1.0);
        cairo_arc_negative(cr, 0.0, 0.0, 1.0, HALF_PI, 0.0);
        cairo_close_path(cr);
        cairo_restore(cr);
        paint_path(pd, paint);
    }
    return page_ok(pd);
}

bool pagedraw_text(PageDraw *pd, int32_t x, int32_t y, const char *text, int32_t height, int16_t spacing,
                   bool rotated)
{
    return draw_text(pd, x, y, nullptr, text, height, spacing, rotated);
}

bool pagedraw_box_text(PageDraw *pd, int32_t x, int32_t y, const PageRect &box, const char *text,
                       int32_t height, int16_t spacing, bool rotated)
{
    return draw_text(pd, x, y, &box, text, height, spacing, rotated);
}

int32_t pagedraw_text_width(PageDraw *pd, const char *text, int32_t height, int16_t spacing)
{
    if (!text || !*text || height == 0)
        return 0;
    PageFace &f = face_for(pd, spacing);
    text_layout(pd, f, text, pd->layout);
    const double w = pd->layout.advance * (static_cast<double>(height) / f.cap);
    if (!(w > -2147483648.0))
        return INT32_MIN;
    if (!(w < 2147483647.0))
        return INT32_MAX;
    return static_cast<int32_t>(w);
}

// ---- choices of the definition and the environment ----

PageFormat pagedraw_format_for(int32_t value, const char *file_name)
{
    if (value >= 1 && value <= 4)
        return static_cast<PageFormat>(value);
    std::string_view name = file_name ? file_name : "";
    const size_t dir = name.find_last_of("/\\");
    if (dir != std::string_view::npos)
        name.remove_prefix(dir + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return PageFormat::pdf;
    std::string ext;
    for (char c : name.substr(dot + 1))
        ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "svg")
        return PageFormat::svg;
    if (ext == "ps")
        return PageFormat::postscript;
    if (ext == "png")
        return PageFormat::png;
    return PageFormat::pdf;
}

bool pagedraw_parse_date(const char *text, int64_t *seconds)
{
    if (!text || !*text)
        return false;
    const char *end = text + std::strlen(text);
    int64_t v = 0;
    auto r = std::from_chars(text, end, v);
    // Years 1970 to 9999: what every format's date field can hold.
    if (r.ec != std::errc() || r.ptr != end || v < 0 || v > 253402300799)
        return false;
    *seconds = v;
    return true;
}
