// The rules of the terminal view that need no terminal: which glyph stands in
// for a code page 437 character the locale cannot show, which part of the
// 80 x 25 page a window of any size shows, and terminfo strings without their
// padding. Holds no state.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The letter of the terminal's alternate character set (as in terminfo's
// acsc: 'q' a horizontal line, 'l' an upper left corner, 'a' a checker board,
// '0' a block, '~' a bullet ...) that stands in for ch, or 0 when none does.
// Double and mixed lines stand in as the single line of the same shape.
char termview_acs_letter(uint8_t ch);
// True when the terminal's acsc string (pairs of a letter and the character
// the terminal draws for it) maps letter.
bool termview_acs_has(std::string_view acsc, char letter);
// The printable ASCII character that stands in for ch where neither the
// locale nor the alternate character set can show it: itself for ASCII, the
// base letter of an accented letter, '+', '-', '|', '=' for lines, ':' and
// '#' for shades, '?' where nothing comes close.
char termview_ascii(uint8_t ch);

// A rectangle of page cells; a width or height below 1 is no rectangle.
struct ViewRect {
    int left, top;
    int width, height;
};
// The box the view keeps in sight: its frame, and the frame with its shadow.
struct ViewBox {
    ViewRect frame;
    ViewRect outer;
};
// The page cell shown in the window's top left corner.
struct ViewOrigin {
    int column, row;
};
// Where a window of columns x rows looks at the 80 x 25 page. In each
// direction: the whole page from 0 when it fits; else the page's centre part,
// moved as little as needed to show the box with its shadow whole, or its
// frame where the shadow does not fit, or, where even the frame does not
// fit, the frame's centre part. The view never reaches past the page.
ViewOrigin termview_origin(int columns, int rows, const ViewBox &box);

// A terminfo string without its padding delays ("$<5>", "$<2*/>"):
// written by plain write() they would show as text. A "$<" that does not
// start a well-formed delay stays as it is.
std::string termview_unpad(std::string_view s);
