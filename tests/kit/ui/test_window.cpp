// Framed windows and the popup: frame and shadow cells, titles, writing with
// wrap and scroll inside a window, the screen given back, popup sizing and
// placement, and the popup's hot keys.
#include "screen_fixture.h"

#include "kit/ui/keyboard.h"
#include "kit/ui/screen.h"
#include "kit/ui/window.h"

#include <algorithm>
#include <cstring>

namespace {

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        video_reset();
        screen_set_viewport(0, 0, 80, 25);
        screen_fill(0xB0, 0x17);
        kit_frame_style.attribute = 0x1F;
        keys_reset();
        keys_script("");
        WaitSnapshot::stop();
    }
    void TearDown() override
    {
        WaitSnapshot::stop();
        keys_reset();
    }
};

TEST_F(Window, KitFrameStyleBytes)
{
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&kit_frame_style);
    const uint8_t expected[14] = {0x1F, 0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0,
                                  0xC4, 0xD9, 0xC3, 0xC4, 0xB4, 0x07, 0x06};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(b[i], expected[i]) << "byte " << i;
}

// Inner area 10..15 x 5..6: frame columns 9..16, rows 4..7; the shadow is
// column 17, rows 5..8, and row 8, columns 10..17.
TEST_F(Window, FrameAndShadowCells)
{
    TextWindow *w = window_open(10, 5, 6, 2, &kit_frame_style, 0x70);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(row_text(9, 4, 8), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    EXPECT_EQ(row_text(9, 5, 8), "\xB3      \xB3");
    EXPECT_EQ(row_text(9, 6, 8), "\xB3      \xB3");
    EXPECT_EQ(row_text(9, 7, 8), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
    for (int r = 3; r <= 9; ++r)
        for (int c = 8; c <= 18; ++c) {
            bool frame = c >= 9 && c <= 16 && r >= 4 && r <= 7;
            bool shadow = (c == 17 && r >= 5 && r <= 8) || (r == 8 && c >= 10 && c <= 17);
            uint8_t want = frame ? 0x1F : shadow ? 0x07 : 0x17;
            EXPECT_EQ(attr_at(c, r), want) << c << "," << r;
            if (!frame) {
                EXPECT_EQ(ch_at(c, r), 0xB0) << c << "," << r;   // shadow keeps characters
            }
        }
    const ScreenState &s = screen_state();
    EXPECT_EQ(s.left, 10);
    EXPECT_EQ(s.top, 5);
    EXPECT_EQ(s.width, 6);
    EXPECT_EQ(s.height, 2);
    window_clear(w);
    EXPECT_EQ(attr_at(12, 6), 0x70);
    EXPECT_EQ(attr_at(9, 6), 0x1F);
    window_close(w);
}

// A style with the shadow above and to the left: frame columns 9..16, rows
// 4..7; above: row 3, columns 8..15; left: column 8, rows 3..6.
TEST_F(Window, ShadowAboveAndLeft)
{
    FrameStyle style = kit_frame_style;
    style.shadow_sides = FRAME_SHADOW_ABOVE | FRAME_SHADOW_LEFT;
    style.shadow_attribute = 0x08;
    std::vector<uint8_t> before = video_copy();
    TextWindow *w = window_open(10, 5, 6, 2, &style, 0x70);
    ASSERT_NE(w, nullptr);
    for (int r = 2; r <= 9; ++r)
        for (int c = 7; c <= 18; ++c) {
            bool frame = c >= 9 && c <= 16 && r >= 4 && r <= 7;
            bool shadow = (r == 3 && c >= 8 && c <= 15) || (c == 8 && r >= 3 && r <= 6);
            EXPECT_EQ(attr_at(c, r), frame ? 0x1F : shadow ? 0x08 : 0x17) << c << "," << r;
        }
    window_close(w);
    EXPECT_EQ(video_copy(), before);
}

TEST_F(Window, CloseRestoresInReverseOrder)
{
    std::vector<uint8_t> empty = video_copy();
    TextWindow *a = window_open(5, 3, 30, 10, &kit_frame_style, 0x1F);
    ASSERT_NE(a, nullptr);
    window_clear(a);
    window_goto(a, 0, 0);
    window_write(a, "under");
    std::vector<uint8_t> with_a = video_copy();
    TextWindow *b = window_open(20, 8, 30, 5, &kit_frame_style, 0x4F);
    ASSERT_NE(b, nullptr);
    window_clear(b);
    window_set_title(b, "second");
    window_goto(b, 1, 1);
    window_write(b, "over");
    EXPECT_NE(video_copy(), with_a);
    window_close(b);
    EXPECT_EQ(video_copy(), with_a);
    window_close(a);
    EXPECT_EQ(video_copy(), empty);
}

// The box the terminal view keeps in sight, as a string for the checks.
static std::string kept_box()
{
    ViewBox b = terminal_view_box();
    return std::to_string(b.frame.left) + "," + std::to_string(b.frame.top) + " " +
           std::to_string(b.frame.width) + "x" + std::to_string(b.frame.height) + " / " +
           std::to_string(b.outer.left) + "," + std::to_string(b.outer.top) + " " +
           std::to_string(b.outer.width) + "x" + std::to_string(b.outer.height);
}

static std::string kept_while_waiting;
static void note_kept_box() { kept_while_waiting = kept_box(); }

TEST_F(Window, ViewKeepsTheLatestOpenBox)
{
    const std::string none = "0,0 0x0 / 0,0 0x0";
    ASSERT_EQ(kept_box(), none);
    // Inner 5, 3, 30 x 10: frame from 4, 2, 32 x 12; the shadow right and
    // below makes 33 x 13.
    TextWindow *a = window_open(5, 3, 30, 10, &kit_frame_style, 0x1F);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(kept_box(), "4,2 32x12 / 4,2 33x13");
    TextWindow *b = window_open(20, 8, 30, 5, &kit_frame_style, 0x4F);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(kept_box(), "19,7 32x7 / 19,7 33x8");
    // A popup over both while it waits ("Stop?\n" "[Y]es": inner 37, 11,
    // 5 x 2), then the window under it again.
    const char *pieces[] = {"Stop?\n", "[Y]es", nullptr};
    keys_script("q");
    keys_on_read(note_kept_box);
    window_popup(-1, -1, 0, 0, &kit_frame_style, 0x4F, pieces, nullptr);
    keys_on_read(nullptr);
    EXPECT_EQ(kept_while_waiting, "36,10 7x4 / 36,10 8x5");
    EXPECT_EQ(kept_box(), "19,7 32x7 / 19,7 33x8");
    // Closed out of order, a window is forgotten all the same.
    window_close(a);
    EXPECT_EQ(kept_box(), "19,7 32x7 / 19,7 33x8");
    window_close(b);
    EXPECT_EQ(kept_box(), none);
}

TEST_F(Window, TitlesCentredAndCut)
{
    struct Case {
        const char *title;
        int column;          // first cell of " title " on the top line
        const char *shown;   // what lies between the corners
    } cases[] = {
        // w = 12: p = (12 - 5 - 2) / 2 = 2
        {"Hello", 22, "\xC4\xC4 Hello \xC4\xC4\xC4"},
        // 10 = w - 2 characters fill the line with their blanks
        {"0123456789", 20, " 0123456789 "},
        {"0123456789ABCDEF", 20, " 0123456789 "},
        // p = (12 - 4 - 2) / 2 = 3
        {"abcd", 23, "\xC4\xC4\xC4 abcd \xC4\xC4\xC4"},
    };
    for (const Case &k : cases) {
        TextWindow *w = window_open(20, 10, 12, 3, &kit_frame_style, 0x1F);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(window_set_title(w, k.title), 0);
        EXPECT_EQ(row_text(20, 9, 12), k.shown) << k.title;
        EXPECT_EQ(ch_at(k.column, 9), ' ') << k.title;
        EXPECT_EQ(attr_at(k.column, 9), 0x1F);
        EXPECT_EQ(ch_at(19, 9), 0xDA);
        EXPECT_EQ(ch_at(32, 9), 0xBF);
        EXPECT_EQ(w->title_length, static_cast<int16_t>(std::min<size_t>(strlen(k.title), 10)));
        window_close(w);
    }
    // A new title first gives the old one's cells back to the top line.
    TextWindow *w = window_open(20, 10, 12, 3, &kit_frame_style, 0x1F);
    ASSERT_NE(w, nullptr);
    window_set_title(w, "0123456789");
    window_set_title(w, "ab");
    EXPECT_EQ(row_text(20, 9, 12), "\xC4\xC4\xC4\xC4 ab \xC4\xC4\xC4\xC4");
    EXPECT_EQ(window_set_title(w, ""), 0);
    EXPECT_EQ(row_text(20, 9, 12), std::string(12, '\xC4'));
    EXPECT_EQ(w->title, nullptr);
    window_close(w);
}

TEST_F(Window, GotoRefusesOutsideAndKeepsPosition)
{
    TextWindow *w = window_open(10, 5, 8, 3, &kit_frame_style, 0x1F);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(window_goto(w, 2, 1), 0);
    EXPECT_EQ(window_goto(w, 8, 0), 2);
    EXPECT_EQ(window_goto(w, 0, 3), 2);
    int c = 0, r = 0;
    window_where(w, &c, &r);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(window_goto(w, -1, -2), 0);   // not refused
    window_where(w, &c, &r);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(r, -2);
    window_close(w);
}

TEST_F(Window, WriteWrapsAndScrollsInside)
{
    TextWindow *w = window_open(10, 5, 5, 2, &kit_frame_style, 0x30);
    ASSERT_NE(w, nullptr);
    window_clear(w);
    window_goto(w, 0, 0);
    window_write(w, "abcdefg");
    EXPECT_EQ(row_text(10, 5, 5), "abcde");
    EXPECT_EQ(row_text(10, 6, 5), "fg   ");
    int c = 0, r = 0;
    window_where(w, &c, &r);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(r, 1);
    window_write(w, "hij\nk");   // past the bottom: only the inner area scrolls
    EXPECT_EQ(row_text(10, 5, 5), "fghij");
    EXPECT_EQ(row_text(10, 6, 5), "k    ");
    EXPECT_EQ(attr_at(14, 6), 0x30);
    EXPECT_EQ(row_text(9, 4, 7), "\xDA\xC4\xC4\xC4\xC4\xC4\xBF");
    EXPECT_EQ(row_text(9, 7, 7), "\xC0\xC4\xC4\xC4\xC4\xC4\xD9");
    EXPECT_EQ(ch_at(9, 5), 0xB3);
    EXPECT_EQ(ch_at(15, 6), 0xB3);
    window_put_char(w, 'Z');
    EXPECT_EQ(row_text(10, 6, 5), "kZ   ");
    window_close(w);
}

TEST_F(Window, InvalidWindowsRefused)
{
    EXPECT_EQ(window_clear(nullptr), 1);
    EXPECT_EQ(window_set_title(nullptr, "x"), 1);
    EXPECT_EQ(window_goto(nullptr, 0, 0), 1);
    EXPECT_EQ(window_write(nullptr, "x"), 1);
    EXPECT_EQ(window_put_char(nullptr, 'x'), 1);
    int c = 0, r = 0;
    EXPECT_EQ(window_where(nullptr, &c, &r), 1);
    window_close(nullptr);
    TextWindow fake{};
    fake.magic = 0x4321;
    std::vector<uint8_t> before = video_copy();
    EXPECT_EQ(window_write(&fake, "x"), 1);
    EXPECT_EQ(window_clear(&fake), 1);
    window_close(&fake);
    EXPECT_EQ(video_copy(), before);
    // A popup of negative height shows nothing and has no size.
    const char *pieces[] = {"x", nullptr};
    int w = 0, h = 0;
    EXPECT_EQ(window_popup(5, 5, 3, -2, &kit_frame_style, 0x4F, pieces, nullptr), -1);
    EXPECT_FALSE(window_popup_size(5, 5, 3, -2, pieces, &w, &h));
    EXPECT_EQ(video_copy(), before);
}

// Where the popup's frame was while it waited: inner x, y, w, h.
struct Placement {
    int x, y, w, h;
};

static Placement waited_placement()
{
    // The frame's top-left corner is the first 0xDA in the box's attribute.
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            if (WaitSnapshot::ch(c, r) == 0xDA && WaitSnapshot::attr(c, r) == 0x4F) {
                Placement p{c + 1, r + 1, 0, 0};
                while (WaitSnapshot::ch(p.x + p.w, r) == 0xC4)
                    ++p.w;
                while (WaitSnapshot::ch(c, p.y + p.h) == 0xB3)
                    ++p.h;
                return p;
            }
    return {-1, -1, -1, -1};
}

TEST_F(Window, PopupSizingAndPlacement)
{
    std::string hundred(100, 'a');
    std::string tall;
    for (int i = 0; i < 30; ++i)
        tall += "x\n";
    struct Case {
        const char *name;
        int x, y, w, h;   // as given
        std::vector<std::string> pieces;
        Placement want;
    } cases[] = {
        // w = 78 (cut), 100 > 78 adds a row: h = 2; x = (80 - 78) / 2 = 1, y = 11
        {"hundred", -1, -1, 0, 0, {hundred}, {1, 11, 78, 2}},
        // x = (80 - 5) / 2 = 37, y = (24 - 1) / 2 = 11
        {"one line", -1, -1, 0, 0, {"Hello"}, {37, 11, 5, 1}},
        // the final line feed adds an empty row
        {"line feed", -1, -1, 0, 0, {"Hello\n"}, {37, 11, 5, 2}},
        // pieces continue the line before them: "abcde" and "f"
        {"pieces", -1, -1, 0, 0, {"abc", "de\nf"}, {37, 11, 5, 2}},
        // 10 characters at w 4 take 3 rows, "bb" one more
        {"wrap", -1, -1, 4, 0, {"aaaaaaaaaa\nbb"}, {38, 10, 4, 4}},
        // x + w > 79 moves the box left: 79 - 20 = 59
        {"right edge", 70, 3, 20, 1, {"z"}, {59, 3, 20, 1}},
        // 31 rows: y = 1, h = 23 - 1 = 22; x = (80 - 1) / 2 = 39
        {"tall", -1, -1, 0, 0, {tall}, {39, 1, 1, 22}},
        // x and y at least 1
        {"corner", 0, 0, 3, 1, {"abc"}, {1, 1, 3, 1}},
    };
    kit_frame_style.attribute = 0x4F;
    for (Case &k : cases) {
        std::vector<const char *> list;
        for (const std::string &p : k.pieces)
            list.push_back(p.c_str());
        list.push_back(nullptr);
        std::vector<uint8_t> before = video_copy();
        WaitSnapshot::start();
        keys_script("q");
        EXPECT_EQ(window_popup(k.x, k.y, k.w, k.h, &kit_frame_style, 0x4F, list.data(), nullptr), 0)
            << k.name;
        ASSERT_GE(WaitSnapshot::waits, 1) << k.name;
        Placement p = waited_placement();
        EXPECT_EQ(p.x, k.want.x) << k.name;
        EXPECT_EQ(p.y, k.want.y) << k.name;
        EXPECT_EQ(p.w, k.want.w) << k.name;
        EXPECT_EQ(p.h, k.want.h) << k.name;
        // The size with the frame as the dialogs ask for it beforehand.
        int frame_width = 0, frame_height = 0;
        EXPECT_TRUE(window_popup_size(k.x, k.y, k.w, k.h, list.data(), &frame_width, &frame_height))
            << k.name;
        EXPECT_EQ(frame_width, k.want.w + 2) << k.name;
        EXPECT_EQ(frame_height, k.want.h + 2) << k.name;
        // The screen under the popup comes back.
        EXPECT_EQ(video_copy(), before) << k.name;
    }
}

TEST_F(Window, PopupTextAndShadowWhileWaiting)
{
    const char *pieces[] = {"Stop?\n", "[Y]es", nullptr};
    WaitSnapshot::start();
    keys_script("q");
    kit_frame_style.attribute = 0x4F;
    window_popup(-1, -1, 0, 0, &kit_frame_style, 0x4F, pieces, nullptr);
    // w = 5, h = 2: inner 37..41 x 11..12, frame 36..42 x 10..13
    EXPECT_EQ(WaitSnapshot::text(36, 10, 7), "\xDA\xC4\xC4\xC4\xC4\xC4\xBF");
    EXPECT_EQ(WaitSnapshot::text(37, 11, 5), "Stop?");
    EXPECT_EQ(WaitSnapshot::text(37, 12, 5), "[Y]es");
    EXPECT_EQ(WaitSnapshot::attr(38, 11), 0x4F);
    EXPECT_EQ(WaitSnapshot::attr(36, 12), 0x4F);
    EXPECT_EQ(WaitSnapshot::attr(43, 11), 0x07);   // shadow column
    EXPECT_EQ(WaitSnapshot::attr(40, 14), 0x07);   // shadow row
    EXPECT_EQ(WaitSnapshot::ch(40, 14), 0xB0);
    EXPECT_EQ(WaitSnapshot::attr(36, 14), 0x17);
}

TEST_F(Window, PopupHotKeys)
{
    HotKeyTable keys{5, {'Y', 'y', 0x1B, 0x4400, 0xE9}};
    struct Case {
        std::vector<uint16_t> words;   // typed
        int want;
    } cases[] = {
        {{0x1579}, 2},             // 'y' with its scan code: the character counts
        {{'x', 'Q', 0x1559}, 1},   // unknown keys are ignored
        {{0x011B}, 3},             // Esc
        {{0x4400}, 4},             // F10: no character, the scan code counts
        {{0x4300, 0x00E9}, 5},     // F9 ignored; a character of code 233
        {{'x'}, 1},                // input exhausted: the first key
        {{}, 1},
    };
    const char *pieces[] = {"?", nullptr};
    for (const Case &k : cases) {
        keys_script_words(k.words);
        EXPECT_EQ(window_popup(-1, -1, 0, 0, &kit_frame_style, 0x4F, pieces, &keys), k.want);
    }
    HotKeyTable none{};
    keys_script("x");
    EXPECT_EQ(window_popup(-1, -1, 0, 0, &kit_frame_style, 0x4F, pieces, &none), 0);
    keys_script("");
    EXPECT_EQ(window_popup(-1, -1, 0, 0, &kit_frame_style, 0x4F, pieces, &none), 0);
    // Keys left after the choice stay for the next reader.
    keys_script("yz");
    EXPECT_EQ(window_popup(-1, -1, 0, 0, &kit_frame_style, 0x4F, pieces, &keys), 2);
    EXPECT_EQ(key_read(), 'z');
}

}   // namespace
