// Framed text windows with a drop shadow and a centred title, which give back
// the screen under them when closed, and the modal popup that shows text and
// waits for one of a table of keys. Owns the kit's frame style and the list
// of open boxes the terminal view keeps in sight.
#pragma once
#include <cstdint>

struct FrameStyle {
    uint8_t attribute;   // frame and title
    uint8_t top_left, top, top_right;
    uint8_t left, right;
    uint8_t bottom_left, bottom, bottom_right;
    uint8_t separator_left, separator, separator_right;   // carried, not drawn
    uint8_t shadow_attribute;
    uint8_t shadow_sides;   // FRAME_SHADOW_* bits
};
static_assert(sizeof(FrameStyle) == 14);

constexpr uint8_t FRAME_SHADOW_ABOVE = 0x01;
constexpr uint8_t FRAME_SHADOW_RIGHT = 0x02;
constexpr uint8_t FRAME_SHADOW_BELOW = 0x04;
constexpr uint8_t FRAME_SHADOW_LEFT = 0x08;

// The kit's one frame style (single lines, shadow right and below); the
// message box and the progress window set its attribute before each use.
extern FrameStyle kit_frame_style;

constexpr int HOT_KEY_MAX = 10;
struct HotKeyTable {
    uint16_t count;               // keys in use, at most HOT_KEY_MAX
    uint16_t keys[HOT_KEY_MAX];   // character (0..255) or scan code * 256
};

constexpr uint16_t TEXT_WINDOW_MAGIC = 0x1234;
struct TextWindow {
    uint16_t magic;   // TEXT_WINDOW_MAGIC while valid
    uint8_t *saved;   // cells under window, frame and shadow
    uint8_t text_attribute;
    int16_t x, y;                      // first inner cell; the frame lies outside
    int16_t width, height;             // inner size
    int16_t write_column, write_row;   // next write, relative to the inner area
    char *title;                       // heap copy, or null
    int16_t title_length;              // characters of the title shown
    FrameStyle frame;                  // copy of the style given at opening
};

// Every operation refuses a null or invalid window with 1.
TextWindow *window_open(int x, int y, int width, int height, const FrameStyle *style,
                        uint8_t text_attribute);   // null when no memory
int window_clear(TextWindow *w);
int window_set_title(TextWindow *w, const char *title);   // 3 when no memory
int window_goto(TextWindow *w, int column, int row);      // 2 outside the window
int window_where(TextWindow *w, int *column, int *row);
int window_write(TextWindow *w, const char *text);
int window_put_char(TextWindow *w, uint8_t ch);
void window_close(TextWindow *w);
// Shows the null-terminated list of pieces in a framed box (x, y < 0 centre
// it, width, height 0 fit the text) and waits for a key of keys: returns its
// 1-based index, 0 (empty table, any key), or -1 when it cannot be shown.
int window_popup(int x, int y, int width, int height, const FrameStyle *style, uint8_t text_attribute,
                 const char *const *pieces, const HotKeyTable *keys);
// The size with its frame of the box window_popup shows for these
// arguments; false when it shows none.
bool window_popup_size(int x, int y, int width, int height, const char *const *pieces, int *frame_width,
                       int *frame_height);
