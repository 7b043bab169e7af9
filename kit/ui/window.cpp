// Framed windows and the modal popup over the screen layer. A window saves
// the cells under its frame and shadow when it opens and puts them back when
// it closes, so windows must close in the reverse order of opening.
#include "kit/ui/window.h"

#include "kit/ui/keyboard.h"
#include "kit/ui/screen.h"
#include "platform/terminal.h"

#include <cstdlib>
#include <cstring>

FrameStyle kit_frame_style = {
    0x1F,   // attribute, set by each user
    0xDA,
    0xC4,
    0xBF,   // top-left, top, top-right
    0xB3,
    0xB3,   // left, right
    0xC0,
    0xC4,
    0xD9,   // bottom-left, bottom, bottom-right
    0xC3,
    0xC4,
    0xB4,   // separator left end, line, right end
    0x07,   // shadow attribute
    FRAME_SHADOW_RIGHT | FRAME_SHADOW_BELOW,
};

// Cells a window covers besides its inner area: frame plus selected shadow.
struct Extent {
    int left, right, top, bottom;   // 1 for each shadow side selected
    int x, y;                       // top-left cell of the saved rectangle
    int width, height;              // size of the saved rectangle
};

static Extent window_extent(int x, int y, int w, int h, const FrameStyle &style)
{
    Extent e{};
    e.left = style.shadow_sides & FRAME_SHADOW_LEFT ? 1 : 0;
    e.right = style.shadow_sides & FRAME_SHADOW_RIGHT ? 1 : 0;
    e.top = style.shadow_sides & FRAME_SHADOW_ABOVE ? 1 : 0;
    e.bottom = style.shadow_sides & FRAME_SHADOW_BELOW ? 1 : 0;
    e.x = x - e.left - 1;
    e.y = y - e.top - 1;
    e.width = w + e.left + e.right + 2;
    e.height = h + e.top + e.bottom + 2;
    return e;
}

// The boxes open on the page, latest last. A terminal window smaller than the
// page keeps the latest in sight; one opened beyond the room is not followed.
constexpr int OPEN_BOXES_MAX = 16;
static ViewBox open_boxes[OPEN_BOXES_MAX];
static int open_box_count = 0;

static ViewBox view_box_of(int x, int y, int w, int h, const Extent &e)
{
    return ViewBox{{x - 1, y - 1, w + 2, h + 2}, {e.x, e.y, e.width, e.height}};
}

static void follow_latest_box()
{
    terminal_keep_in_view(open_box_count > 0 ? open_boxes[open_box_count - 1] : ViewBox{});
}

static void box_opened(const ViewBox &box)
{
    if (open_box_count < OPEN_BOXES_MAX)
        open_boxes[open_box_count++] = box;
    follow_latest_box();
}

static bool same_rect(const ViewRect &a, const ViewRect &b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// Forgets the latest open box with the frame of box.
static void box_closed(const ViewBox &box)
{
    for (int i = open_box_count - 1; i >= 0; --i)
        if (same_rect(open_boxes[i].frame, box.frame)) {
            for (int k = i; k + 1 < open_box_count; ++k)
                open_boxes[k] = open_boxes[k + 1];
            --open_box_count;
            break;
        }
    follow_latest_box();
}

static uint8_t *alloc_save_buffer(const Extent &e)
{
    return static_cast<uint8_t *>(std::malloc(static_cast<size_t>(e.width) * e.height * 2));
}

// Paints the shadow around the frame rectangle X, Y, W, H, keeping the
// characters underneath.
static void draw_shadow(int X, int Y, int W, int H, const FrameStyle &style)
{
    int sides = style.shadow_sides;
    int dl = sides & FRAME_SHADOW_LEFT ? -1 : 1;
    int dr = sides & FRAME_SHADOW_RIGHT ? 1 : -1;
    int dt = sides & FRAME_SHADOW_ABOVE ? -1 : 1;
    int db = sides & FRAME_SHADOW_BELOW ? 1 : -1;
    uint8_t a = style.shadow_attribute;
    if (sides & FRAME_SHADOW_ABOVE)
        screen_paint_attr(X + dl, Y - 1, X + W + dr - 1, Y - 1, a);
    if (sides & FRAME_SHADOW_RIGHT)
        screen_paint_attr(X + W, Y + dt, X + W, Y + H + db - 1, a);
    if (sides & FRAME_SHADOW_BELOW)
        screen_paint_attr(X + dl, Y + H, X + W + dr - 1, Y + H, a);
    if (sides & FRAME_SHADOW_LEFT)
        screen_paint_attr(X - 1, Y + dt, X - 1, Y + H + db - 1, a);
}

// One row of the frame at (x - 1, row): end, n middles, end.
static void frame_row(int x, int row, int n, uint8_t first, uint8_t middle, uint8_t last)
{
    screen_goto(x - 1, row);
    screen_put_repeat(first, 1);
    screen_put_repeat(middle, n);
    screen_put_repeat(last, 1);
}

// Shadow and frame around the inner area x, y, w, h on the whole screen.
static void draw_frame(int x, int y, int w, int h, const FrameStyle &style)
{
    screen_set_viewport(0, 0, 80, 25);
    draw_shadow(x - 1, y - 1, w + 2, h + 2, style);
    screen_set_attr(style.attribute);
    frame_row(x, y - 1, w, style.top_left, style.top, style.top_right);
    for (int r = 0; r < h; ++r)
        frame_row(x, y + r, w, style.left, ' ', style.right);
    frame_row(x, y + h, w, style.bottom_left, style.bottom, style.bottom_right);
}

static bool valid(const TextWindow *w) { return w != nullptr && w->magic == TEXT_WINDOW_MAGIC; }

TextWindow *window_open(int x, int y, int width, int height, const FrameStyle *style, uint8_t text_attribute)
{
    // A window of negative size has no frame to draw.
    if (style == nullptr || width < 0 || height < 0)
        return nullptr;
    screen_init();
    Extent e = window_extent(x, y, width, height, *style);
    TextWindow *w = static_cast<TextWindow *>(std::calloc(1, sizeof(TextWindow)));
    uint8_t *saved = alloc_save_buffer(e);
    if (w == nullptr || saved == nullptr) {
        std::free(saved);
        std::free(w);
        return nullptr;
    }
    w->magic = TEXT_WINDOW_MAGIC;
    w->saved = saved;
    w->text_attribute = text_attribute;
    w->x = static_cast<int16_t>(x);
    w->y = static_cast<int16_t>(y);
    w->width = static_cast<int16_t>(width);
    w->height = static_cast<int16_t>(height);
    w->title = nullptr;
    w->title_length = 0;
    w->frame = *style;
    screen_save_rect(e.x, e.y, e.width, e.height, saved);
    draw_frame(x, y, width, height, *style);
    screen_set_viewport(x, y, width, height);
    box_opened(view_box_of(x, y, width, height, e));
    return w;
}

int window_clear(TextWindow *w)
{
    if (!valid(w))
        return 1;
    screen_set_viewport(w->x, w->y, w->width, w->height);
    screen_clear(w->text_attribute);
    return 0;
}

int window_set_title(TextWindow *w, const char *title)
{
    if (!valid(w))
        return 1;
    if (w->title != nullptr) {
        screen_set_attr(w->frame.attribute);
        screen_goto(w->x, w->y - 1);
        screen_put_repeat(w->frame.top, w->width);
        std::free(w->title);
        w->title = nullptr;
        w->title_length = 0;
    }
    if (title == nullptr || title[0] == '\0')
        return 0;
    size_t length = std::strlen(title);
    char *copy = static_cast<char *>(std::malloc(length + 1));
    if (copy == nullptr)
        return 3;
    std::memcpy(copy, title, length + 1);
    // The title with a blank either side fits between the corners.
    size_t room = w->width > 2 ? static_cast<size_t>(w->width - 2) : 0;
    if (length > room)
        length = room;
    copy[length] = '\0';
    w->title = copy;
    w->title_length = static_cast<int16_t>(length);
    int p = (w->width - static_cast<int>(length) - 2) / 2;
    screen_set_attr(w->frame.attribute);
    screen_goto(w->x + p, w->y - 1);
    screen_put_repeat(' ', 1);
    for (size_t i = 0; i < length; ++i)
        screen_put_repeat(static_cast<uint8_t>(copy[i]), 1);
    screen_put_repeat(' ', 1);
    return 0;
}

int window_goto(TextWindow *w, int column, int row)
{
    if (!valid(w))
        return 1;
    if (column >= w->width || row >= w->height)
        return 2;
    w->write_column = static_cast<int16_t>(column);
    w->write_row = static_cast<int16_t>(row);
    return 0;
}

int window_where(TextWindow *w, int *column, int *row)
{
    if (!valid(w))
        return 1;
    if (column)
        *column = w->write_column;
    if (row)
        *row = w->write_row;
    return 0;
}

// Positions the screen output at the window's write position.
static void begin_write(TextWindow *w)
{
    screen_set_viewport(w->x, w->y, w->width, w->height);
    screen_goto(w->x + w->write_column, w->y + w->write_row);
    screen_set_attr(w->text_attribute);
}

static void end_write(TextWindow *w)
{
    int column = 0, row = 0;
    screen_where(&column, &row);
    w->write_column = static_cast<int16_t>(column);
    w->write_row = static_cast<int16_t>(row);
}

int window_write(TextWindow *w, const char *text)
{
    if (!valid(w))
        return 1;
    begin_write(w);
    screen_put_string(text);
    end_write(w);
    return 0;
}

int window_put_char(TextWindow *w, uint8_t ch)
{
    if (!valid(w))
        return 1;
    begin_write(w);
    screen_put_char(ch);
    end_write(w);
    return 0;
}

void window_close(TextWindow *w)
{
    if (!valid(w))
        return;
    Extent e = window_extent(w->x, w->y, w->width, w->height, w->frame);
    screen_restore_rect(e.x, e.y, e.width, e.height, w->saved);
    box_closed(view_box_of(w->x, w->y, w->width, w->height, e));
    std::free(w->title);
    std::free(w->saved);
    w->magic = 0;
    std::free(w);
}

// The longest line of the pieces; pieces continue the line before them.
static int popup_width(const char *const *pieces)
{
    int run = 0, longest = 0;
    for (const char *const *p = pieces; *p; ++p)
        for (const char *c = *p; *c; ++c) {
            if (*c == '\n') {
                run = 0;
            } else if (++run > longest) {
                longest = run;
            }
        }
    return longest;
}

// Rows the pieces need when they wrap at w columns; a final line feed adds
// an empty last row.
static int popup_height(const char *const *pieces, int w)
{
    int h = 1;
    long run = 0;
    for (const char *const *p = pieces; *p; ++p) {
        long length = 0;
        for (const char *c = *p; *c; ++c) {
            if (*c != '\n') {
                ++length;
                continue;
            }
            run += length;
            for (; run > w; run -= w)
                ++h;
            ++h;
            run = 0;
            length = 0;
        }
        run += length;
        for (; run > w; run -= w)
            ++h;
    }
    return h;
}

// Waits for a key of the table: its 1-based index, or 0 for an empty table.
// When input is exhausted the first key is taken (0 for an empty table).
static int popup_wait(const HotKeyTable *keys)
{
    int count = keys ? keys->count : 0;
    if (count > HOT_KEY_MAX)
        count = HOT_KEY_MAX;
    for (;;) {
        uint16_t key = key_read();
        if (key == 0 && key_exhausted())
            return count > 0 ? 1 : 0;
        if (count == 0)
            return 0;
        uint16_t code = (key & 0xFF) != 0 ? (key & 0xFF) : (key & 0xFF00);
        for (int i = 0; i < count; ++i)
            if (keys->keys[i] == code)
                return i + 1;
    }
}

// The inner area of the popup box: x, y, width and height as window_popup
// was given them in, as it shows them out; false when a given negative
// height leaves no frame.
static bool popup_layout(const char *const *pieces, int *px, int *py, int *pw, int *ph)
{
    int x = *px, y = *py, w = *pw, h = *ph;
    if (w == 0)
        w = popup_width(pieces);
    w = w < 1 ? 1 : w > 78 ? 78 : w;
    if (h == 0)
        h = popup_height(pieces, w);
    if (x < 0)
        x = (80 - w) / 2;
    if (y < 0)
        y = (24 - h) / 2;
    if (x < 1)
        x = 1;
    if (y < 1)
        y = 1;
    // The frame stays within columns 0 to 79 and rows 0 to 23.
    if (x + w > 79) {
        if (x > 1)
            x = 79 - w;
        if (x < 1)
            x = 1;
        if (x + w + 2 > 80)
            w = 79 - x;
    }
    if (y + h > 23) {
        if (y > 1)
            y = 23 - h;
        if (y < 1)
            y = 1;
        if (y + h + 2 > 24)
            h = 23 - y;
    }
    *px = x;
    *py = y;
    *pw = w;
    *ph = h;
    return h >= 0;   // a given negative height has no frame
}

static const char *const *some_pieces(const char *const *pieces)
{
    static const char *const no_pieces[] = {nullptr};
    return pieces == nullptr ? no_pieces : pieces;
}

bool window_popup_size(int x, int y, int width, int height, const char *const *pieces, int *frame_width,
                       int *frame_height)
{
    if (!popup_layout(some_pieces(pieces), &x, &y, &width, &height))
        return false;
    *frame_width = width + 2;
    *frame_height = height + 2;
    return true;
}

int window_popup(int x, int y, int width, int height, const FrameStyle *style, uint8_t text_attribute,
                 const char *const *pieces, const HotKeyTable *keys)
{
    pieces = some_pieces(pieces);
    if (style == nullptr)
        return -1;
    int w = width, h = height;
    if (!popup_layout(pieces, &x, &y, &w, &h))
        return -1;
    screen_init();
    Extent e = window_extent(x, y, w, h, *style);
    uint8_t *saved = alloc_save_buffer(e);
    if (saved == nullptr)
        return -1;
    screen_save_rect(e.x, e.y, e.width, e.height, saved);
    draw_frame(x, y, w, h, *style);
    const ViewBox box = view_box_of(x, y, w, h, e);
    box_opened(box);
    screen_set_viewport(x, y, w, h);
    screen_goto(x, y);
    screen_set_attr(text_attribute);
    for (const char *const *p = pieces; *p; ++p)
        screen_put_string(*p);
    int result = popup_wait(keys);
    screen_restore_rect(e.x, e.y, e.width, e.height, saved);
    box_closed(box);
    std::free(saved);
    return result;
}
