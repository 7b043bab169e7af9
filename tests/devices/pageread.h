// Pages read back by independent readers for the page tests: PDF through
// poppler (pdftoppm, pdftotext, pdfinfo), SVG through librsvg
// (rsvg-convert), PostScript through Ghostscript, PNG through libpng, each
// into an RGB image whose dots are addressed in device units (1/1000 inch, y
// up from the page's lower edge).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/pagedraw.h"

struct Rgb {
    int r, g, b;
};
inline constexpr Rgb WHITE{255, 255, 255}, BLACK{0, 0, 0};

bool near(Rgb a, Rgb b, int tolerance = 16);
inline bool white(Rgb c) { return c.r >= 245 && c.g >= 245 && c.b >= 245; }
inline bool dark(Rgb c) { return c.r + c.g + c.b < 300; }
std::string str(Rgb c);   // "(r,g,b)"
const char *format_name(PageFormat f);

// A page read back, with device coordinates mapped to its dots.
struct Image {
    int width = 0, height = 0, dpi = 0;
    int32_t page_height = 0;   // device units
    std::vector<uint8_t> rgb;
    Rgb dot(int i, int j) const
    {
        const size_t at = (static_cast<size_t>(j) * width + i) * 3;
        return {rgb[at], rgb[at + 1], rgb[at + 2]};
    }
    int column(double x) const;
    int row(double y) const;
    Rgb at(double x, double y) const { return dot(column(x), row(y)); }
    bool inside(double x, double y) const;   // the dot lies on the image
};

// The extent of the dark dots in a window of the page, in device units
// (outer edges of the dots).
struct Ink {
    bool any = false;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};
Ink ink_in(const Image &img, const PageRect &window);
// Dots that are not white outside the rectangle (one dot of smoothing aside).
int dots_outside(const Image &img, const PageRect &allowed);

// PNG bytes as an image of a page page_height device units high at dpi.
bool decode_png(const std::string &bytes, int dpi, int32_t page_height, Image &img);
// The page in format f as its reader draws it at dpi; scratch is a directory
// for the reader's files. An empty image (width 0) when the reader failed.
Image read_page(PageFormat f, const std::string &bytes, int dpi, int32_t page_height,
                const std::filesystem::path &scratch);
// The text of a PDF as pdftotext gives it (UTF-8).
std::string pdf_text(const std::string &pdf, const std::filesystem::path &scratch);
// pdfinfo's report of a PDF, times in UTC.
std::string pdf_info(const std::string &pdf, const std::filesystem::path &scratch);

std::string slurp(const std::filesystem::path &p);
void spill(const std::filesystem::path &p, const std::string &bytes);
