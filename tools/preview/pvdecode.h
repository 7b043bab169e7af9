// Decoders of the previewer: each turns one device byte stream (DM/PL text,
// the framed block protocol, SCODL, PCL raster, HP-GL and HP-GL/2) into a list
// of drawing operations or rows of dots. The decoders own nothing beyond the records
// they fill; a damaged stream is a false result with the byte offset and a
// message in PvError.
//
// The previewer checks the drivers from outside, so it links none of the
// device modules' code and keeps its own copy of every device table it needs
// (frame layout, start sequences, move codes, character widths), written from
// the device's rules rather than taken from the driver; its functions and
// constants begin with pv_ / PV_ (pv_scodl_*, pv_block_*, ...) so that none is
// taken for the driver's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The stream kinds the previewer reads.
enum class PvKind : uint8_t { Unknown, Dmpl, Block, Scodl, Pcl, Hpgl };

// Why a stream could not be decoded.
struct PvError {
    size_t offset = 0;     // byte of the stream where decoding stopped
    std::string message;   // what was wrong there
};

// ---- pen plotters (DM/PL and the block protocol) ----

struct PvPoint {
    int64_t x, y;   // device units, y grows upward
};

// One pen-down path: the pen touched the paper from the first point to the last.
struct PvStroke {
    int32_t pen;                   // pen number selected when the path was drawn (0 = none)
    std::vector<PvPoint> points;   // at least two points (equal points = a dot)
};

// One sheet: from the plotter's set-up to the end of the plot.
struct PvPage {
    std::vector<PvStroke> strokes;
    std::string closing_text;   // block protocol: text sent before the end of plot
};

struct PvPlot {
    std::vector<PvPage> pages;
};

// Base character and radix of the block protocol; base -1 = take it from the
// sync bytes of the first frame.
struct PvBlockParams {
    int32_t base = -1;
    int32_t radix = 95;
};

// Frame layout of the block protocol: 0x02, sync bytes, data, 0x03. The
// previewer's own copy, kept apart from the driver's on purpose.
inline constexpr size_t PV_BLOCK_FRAME = 1024;
inline constexpr size_t PV_BLOCK_SYNC = 11;
inline constexpr size_t PV_BLOCK_DATA = 1011;

// ---- film recorder (SCODL) ----

struct PvRgb {
    uint8_t r, g, b;
};

// One character of a text: drawn at its own position.
struct ScodlChar {
    int32_t x, y;   // device units (bit 0 cleared as sent)
    uint8_t code;   // character code as sent
};

// The characters that follow one text command, with the text state in force.
struct ScodlText {
    uint8_t colour;         // colour table index
    uint16_t size_w;        // first size word (character width)
    uint16_t size_h;        // second size word (character height)
    int16_t dir_x, dir_y;   // direction words, signed: (0x7FFE, 0) along x, (0, 0x8000) down
    std::vector<ScodlChar> chars;
};

enum class ScodlOpKind : uint8_t { Line, Rect, Text };

// One drawing command of a frame, in the order the recorder received them.
struct ScodlOp {
    ScodlOpKind kind;
    uint8_t colour;           // Line, Rect: colour table index
    int32_t x1, y1, x2, y2;   // Line: end points; Rect: corners (x1 <= x2, y1 <= y2)
    size_t text;              // Text: index into ScodlFrame::texts
};

// One picture: from the start sequence to the end-of-frame command.
struct ScodlFrame {
    PvRgb colours[256];   // colour tables as last sent in the frame (all black before)
    std::vector<ScodlOp> ops;
    std::vector<ScodlText> texts;
};

// The bytes that start every recorder picture: the previewer's own copy,
// kept apart from the driver's on purpose.
inline constexpr uint8_t PV_SCODL_START[18] = {0xEF, 0x1F, 0x40, 0x07, 0xD0, 0x10, 0x00, 0x00, 0x64,
                                               0x04, 0x00, 0xE0, 0x01, 0xDD, 0x00, 0x00, 0xD2, 0x02};

// ---- colour raster printer (PCL raster) ----

// Palette indexes of the printer: four planes form 0..15.
inline constexpr int PV_PCL_INDEXES = 16;

// One palette entry as the printer was told it (ESC*v#A, #B, #C, then #I):
// red, green and blue intensities on the printer's own scale.
struct PvPclColour {
    bool programmed = false;   // the page set this index
    int32_t red = 0, green = 0, blue = 0;
};

// One printed page: from the printer's set-up to the form feed that ejects it.
struct PvPclPage {
    int32_t resolution = 0;                // dots per inch of the raster (ESC*t#R)
    int16_t planes = 0;                    // bit planes of every row (ESC*r#U)
    PvPclColour palette[PV_PCL_INDEXES];   // as programmed when the page's first row came
    int32_t width = 0;                     // dots of the longest plane row (8 a byte)
    // Decoded plane rows, top row first: row r, plane j at r * planes + j. A
    // row holds the bytes sent (trailing zero bytes may be missing); a plane
    // the row did not send is empty.
    std::vector<std::vector<uint8_t>> rows;
    size_t row_count() const { return planes > 0 ? rows.size() / static_cast<size_t>(planes) : 0; }
};

// ---- HP-GL and HP-GL/2 (pen plotters, cutters, large-format printers) ----

struct PvHpglPoint {
    double x, y;   // plotter units (0.025 mm), y grows upward
};

// What touched the paper along one path: a solid line, one dash of a line
// type, one hatch line of a fill; two equal points are a dot.
struct PvHpglStroke {
    int32_t pen;                       // pen selected (never 0: no pen draws nothing)
    std::vector<PvHpglPoint> points;   // at least two points
};

// A solid area: the polygon closed from its last point to its first.
struct PvHpglFill {
    int32_t pen;
    int32_t shade;                      // per cent of the pen's colour over white paper, 1..100
    std::vector<PvHpglPoint> outline;   // at least three points
};

// One run of label characters on one base line.
struct PvHpglLabel {
    int32_t pen;
    PvHpglPoint at;         // lower left of the first character
    double width, height;   // character size in plotter units (negative = mirrored)
    double run, rise;       // reading direction, a unit vector
    std::string text;       // characters as sent; codes outside 0x21..0x7E are blanks
};

enum class PvHpglOpKind : uint8_t { Stroke, Fill, Label };

// One drawing operation of a page, in the order of the stream.
struct PvHpglOp {
    PvHpglOpKind kind;
    size_t index;   // into the page's strokes, fills or labels
};

// One sheet: what was drawn between two page ends (PG, or IN after drawing).
struct PvHpglPage {
    std::vector<PvHpglOp> ops;
    std::vector<PvHpglStroke> strokes;
    std::vector<PvHpglFill> fills;
    std::vector<PvHpglLabel> labels;
};

struct PvHpglPlot {
    std::vector<PvHpglPage> pages;
};

// The default scaling points of the plotter: P1 at the origin, P2 at the
// upper right corner of the sheet. Relative line type lengths and the default
// hatch spacing are parts of the P1-P2 diagonal.
struct PvHpglParams {
    double p2x = 11880, p2y = 8400;   // A4 landscape, 297 x 210 mm
};

// The scaling points of a sheet of the given size in thousandths of an inch
// (1 inch = 1016 plotter units); the A4 default when either side is unknown (0).
PvHpglParams pv_hpgl_params(int32_t page_width, int32_t page_height);

// The kind of a stream from its first bytes, Unknown when none matches.
PvKind pv_detect(std::span<const uint8_t> in);
// Name of a kind as the command line writes it ("dmpl", "block", "scodl", "pcl", "hpgl").
const char *pv_kind_name(PvKind kind);

// Each decoder fills out (cleared first) or returns false with err set. max_ops
// bounds the number of points and commands kept (a longer stream is an error).
bool pv_decode_dmpl(std::span<const uint8_t> in, PvPlot &out, PvError &err, size_t max_ops);
bool pv_decode_block(std::span<const uint8_t> in, const PvBlockParams &params, PvPlot &out, PvError &err,
                     size_t max_ops);
bool pv_decode_scodl(std::span<const uint8_t> in, std::vector<ScodlFrame> &out, PvError &err, size_t max_ops);
// For PCL raster max_ops bounds the rows and the decoded bytes kept.
bool pv_decode_pcl(std::span<const uint8_t> in, std::vector<PvPclPage> &out, PvError &err, size_t max_ops);
// For HP-GL max_ops bounds the points, label characters and commands kept.
bool pv_decode_hpgl(std::span<const uint8_t> in, const PvHpglParams &params, PvHpglPlot &out, PvError &err,
                    size_t max_ops);
