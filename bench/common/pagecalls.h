// The page benchmarks' drawing calls: the calls the vector shell makes on the
// page device for a metafile, recorded by running the interpreter and the
// shell in the benchmark's own process, and made again straight to a cairo
// PDF surface ("cairo alone") or through the page drawing module. Both write
// into memory and only count the bytes. Owns the recorded calls, the
// definition they were recorded on and the drawing module that answers their
// text widths.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/pagedraw.h"
#include "kit/config/devdef.h"

enum class PageCallKind : uint8_t { colour, line, rect, circle, circle_outline, text, text_width, box_text };

// One call as the shell makes it, in device units.
struct PageCall {
    PageCallKind kind;
    int16_t line_type;        // lines and circle outlines
    int32_t x1, y1, x2, y2;   // end points, corners, or centre and radius (x2)
    int32_t height;           // texts
    PageRect box;             // box texts
    ColourEntry colour;       // pen selections
    std::string text;
};

struct PageCalls {
    std::vector<PageCall> calls;
    DeviceDefinition *def;   // the definition the calls were made for
    PageDraw *module;        // answers text_width as the page device does; draws pagecalls_module
    int others;              // calls of entries the chart should not reach
};

// Records the calls of the first picture of mtf as the shell makes them on
// the device definition def_path. False (with a message on standard error)
// when the recording cannot be set up or the picture does not run through.
bool pagecalls_record(const std::filesystem::path &mtf, const std::filesystem::path &def_path,
                      PageCalls &rec);
void pagecalls_release(PageCalls &rec);   // the definition and the module; the record may be reused

// The calls straight to a cairo PDF surface: the source set when the colour
// changes, the plot area as the clip, texts shown with cairo's text call and
// text widths measured with its extents, and every line stroked on its own
// or, with join, the lines of one colour and type in a row stroked as one
// path (as the page drawing module does). False when cairo reports an error.
bool pagecalls_cairo(const PageCalls &rec, bool join);
// The same calls through the page drawing module as the page device makes
// them, to one page of the format with the definition's page size,
// resolution and line width. False when the page failed.
bool pagecalls_module(const PageCalls &rec, PageFormat format);
// The bytes the last drawing wrote.
size_t pagecalls_output_bytes();
