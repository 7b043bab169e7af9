// The video memory with its BIOS functions and the screen layer over it,
// checked cell by cell.
#include "screen_fixture.h"

#include "kit/ui/screen.h"

namespace {

class Screen : public ::testing::Test {
protected:
    void SetUp() override
    {
        video_reset();
        screen_init();
        screen_set_viewport(0, 0, 80, 25);
        screen_set_attr(0x07);
        screen_goto(0, 0);
    }
};

TEST_F(Screen, ModeQueryAndInit)
{
    uint8_t mode = 0, columns = 0, page = 9;
    video_get_mode(&mode, &columns, &page);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(page, 0);
    screen_set_viewport(5, 6, 7, 8);
    screen_init();
    const ScreenState &s = screen_state();
    EXPECT_EQ(s.video_mode, 3);
    EXPECT_EQ(s.display_page, 0);
    EXPECT_EQ(s.video_segment, 0xB800);
    EXPECT_EQ(s.monochrome, 0);
    // The width follows the mode; the rest of the viewport is kept.
    EXPECT_EQ(s.width, 80);
    EXPECT_EQ(s.left, 5);
    EXPECT_EQ(s.top, 6);
    EXPECT_EQ(s.height, 8);
}

TEST_F(Screen, CursorShapes)
{
    screen_cursor_off();
    EXPECT_EQ(video_cursor_shape(), 0x2000);
    screen_cursor_on();
    EXPECT_EQ(video_cursor_shape(), 0x0607);
    screen_goto(12, 7);
    int c = 0, r = 0;
    video_cursor(&c, &r);
    EXPECT_EQ(c, 12);
    EXPECT_EQ(r, 7);
}

// Function 06h on rows 2..4, columns 10..12 holding 'A'+row in attr 0x30.
TEST_F(Screen, ScrollUpLinesTable)
{
    struct Case {
        int lines;
        const char *rows[3];   // the three rows afterwards, columns 10..12
    } cases[] = {
        {0, {"   ", "   ", "   "}},   // 0 lines: blank all of it
        {1, {"DDD", "EEE", "   "}}, {2, {"EEE", "   ", "   "}},
        {3, {"   ", "   ", "   "}}, {7, {"   ", "   ", "   "}},   // more than its height: blank
    };
    for (const Case &k : cases) {
        video_reset();
        for (int r = 2; r <= 4; ++r)
            for (int c = 9; c <= 13; ++c) {
                video_set_cursor(c, r);
                video_write_char_attr(static_cast<uint8_t>('A' + r), 0x30, 1);
            }
        video_scroll_up(k.lines, 0x5E, 2, 10, 4, 12);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(row_text(10, 2 + i, 3), k.rows[i]) << "lines " << k.lines << " row " << i;
            // Columns beside the rectangle are untouched.
            EXPECT_EQ(ch_at(9, 2 + i), 'A' + 2 + i);
            EXPECT_EQ(ch_at(13, 2 + i), 'A' + 2 + i);
        }
        for (int i = 0; i < 3; ++i) {
            bool blank = k.rows[i][0] == ' ';
            EXPECT_EQ(attr_at(11, 2 + i), blank ? 0x5E : 0x30) << "lines " << k.lines;
        }
    }
}

TEST_F(Screen, WriteWithRepeatAndRead)
{
    video_set_cursor(78, 3);
    video_write_char_attr('x', 0x1E, 4);   // runs on into the next row
    EXPECT_EQ(row_text(78, 3, 2), "xx");
    EXPECT_EQ(row_text(0, 4, 3), "xx ");
    EXPECT_EQ(attr_at(1, 4), 0x1E);
    int c = 0, r = 0;
    video_cursor(&c, &r);
    EXPECT_EQ(c, 78);   // the BIOS leaves the cursor
    EXPECT_EQ(r, 3);
    video_set_cursor(78, 3);
    video_write_char('q', 3);   // characters only
    EXPECT_EQ(row_text(78, 3, 2), "qq");
    EXPECT_EQ(ch_at(0, 4), 'q');
    EXPECT_EQ(attr_at(0, 4), 0x1E);
    EXPECT_EQ(ch_at(1, 4), 'x');
    video_set_cursor(0, 4);
    EXPECT_EQ(video_read_char_attr(), 0x1E71);
    // The end of the page stops a run; nothing outside it is touched.
    video_set_cursor(79, 24);
    video_write_char_attr('z', 0x70, 10);
    EXPECT_EQ(ch_at(79, 24), 'z');
    video_set_cursor(0, 25);
    EXPECT_EQ(video_read_char_attr(), 0);
}

TEST_F(Screen, FillShadesTheViewport)
{
    screen_fill(0xB0, 0x17);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            ASSERT_EQ(ch_at(c, r), 0xB0) << c << "," << r;
            ASSERT_EQ(attr_at(c, r), 0x17) << c << "," << r;
        }
    screen_set_viewport(10, 5, 4, 2);
    screen_fill('#', 0x4F);
    EXPECT_EQ(row_text(9, 5, 6), "\xB0####\xB0");
    EXPECT_EQ(row_text(10, 6, 4), "####");
    EXPECT_EQ(row_text(10, 7, 4), "\xB0\xB0\xB0\xB0");
    EXPECT_EQ(attr_at(13, 6), 0x4F);
    EXPECT_EQ(attr_at(14, 6), 0x17);
    int c = -1, r = -1;
    screen_where(&c, &r);   // the position is the viewport's first cell
    EXPECT_EQ(c, 0);
    EXPECT_EQ(r, 0);
}

TEST_F(Screen, PutCharWrapsAtTheEdgeOnlyWhenMoreFollows)
{
    screen_set_viewport(10, 5, 4, 3);
    screen_goto(10, 5);
    screen_put_string("abcd");
    int c = 0, r = 0;
    screen_where(&c, &r);
    EXPECT_EQ(c, 0);   // came back by one width, the wrap still pending
    EXPECT_EQ(r, 0);
    EXPECT_EQ(screen_state().pending_wrap, 1);
    // A line exactly as wide as the viewport and a line feed take one row.
    screen_put_string("\nef");
    EXPECT_EQ(row_text(10, 5, 4), "abcd");
    EXPECT_EQ(row_text(10, 6, 4), "ef  ");
    screen_put_string("gh"
                      "i");   // fills the row, wraps before "i"
    EXPECT_EQ(row_text(10, 6, 4), "efgh");
    EXPECT_EQ(row_text(10, 7, 4), "i   ");
    // A carriage return only moves to the left edge.
    screen_put_string("\rX");
    EXPECT_EQ(row_text(10, 7, 4), "X   ");
    screen_where(&c, &r);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(r, 2);
}

TEST_F(Screen, ScrollsOnlyInsideTheViewport)
{
    screen_fill('.', 0x07);
    screen_set_viewport(20, 10, 3, 2);
    screen_set_attr(0x2A);
    screen_goto(20, 10);
    screen_put_string("abc"
                      "def"
                      "gh");   // the third row scrolls
    EXPECT_EQ(row_text(20, 10, 3), "def");
    EXPECT_EQ(row_text(20, 11, 3), "gh ");
    EXPECT_EQ(attr_at(22, 11), 0x2A);   // the new line in the current attribute
    EXPECT_EQ(row_text(19, 9, 5), ".....");
    EXPECT_EQ(row_text(19, 12, 5), ".....");
    EXPECT_EQ(ch_at(19, 10), '.');
    EXPECT_EQ(ch_at(23, 11), '.');
    // A line feed on the last row scrolls too.
    screen_put_char('\n');
    EXPECT_EQ(row_text(20, 10, 3), "gh ");
    EXPECT_EQ(row_text(20, 11, 3), "   ");
}

TEST_F(Screen, PutRepeatAdvancesByTheCount)
{
    screen_set_viewport(0, 0, 80, 25);
    screen_set_attr(0x70);
    screen_goto(76, 2);
    screen_put_repeat('=', 3);
    EXPECT_EQ(row_text(76, 2, 4), "=== ");
    int c = 0, r = 0;
    screen_where(&c, &r);
    EXPECT_EQ(c, 79);
    screen_put_repeat('-', 1);   // the last column: the wrap is pending
    screen_where(&c, &r);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(r, 2);
    screen_put_char('n');
    EXPECT_EQ(ch_at(0, 3), 'n');
    screen_put_repeat('!', 0);   // nothing
    screen_where(&c, &r);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(ch_at(1, 3), ' ');
}

TEST_F(Screen, PaintAttrKeepsCharacters)
{
    screen_fill(0xB0, 0x17);
    screen_paint_attr(3, 4, 5, 6, 0x07);
    for (int r = 3; r <= 7; ++r)
        for (int c = 2; c <= 6; ++c) {
            bool inside = c >= 3 && c <= 5 && r >= 4 && r <= 6;
            EXPECT_EQ(ch_at(c, r), 0xB0);
            EXPECT_EQ(attr_at(c, r), inside ? 0x07 : 0x17) << c << "," << r;
        }
}

TEST_F(Screen, SaveAndRestoreRect)
{
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            video_set_cursor(c, r);
            video_write_char_attr(static_cast<uint8_t>(c + r), static_cast<uint8_t>(r), 1);
        }
    std::vector<uint8_t> before = video_copy();
    uint8_t buffer[4 * 3 * 2];
    screen_save_rect(10, 20, 4, 3, buffer);
    EXPECT_EQ(buffer[0], 30);   // (10, 20): character, attribute
    EXPECT_EQ(buffer[1], 20);
    EXPECT_EQ(buffer[(2 * 4 + 3) * 2], 13 + 22);   // (13, 22), rows one after the other
    screen_set_viewport(10, 20, 4, 3);
    screen_clear(0x00);
    EXPECT_EQ(ch_at(12, 21), ' ');
    screen_restore_rect(10, 20, 4, 3, buffer);
    EXPECT_EQ(video_copy(), before);
    // Part of a rectangle below the page is saved as blanks and not restored.
    uint8_t low[2 * 2 * 2];
    screen_save_rect(0, 24, 2, 2, low);
    EXPECT_EQ(low[4], 0x20);
    screen_restore_rect(0, 24, 2, 2, low);
    EXPECT_EQ(video_copy(), before);
}

TEST(Codepage, UnicodeOfTheScreenCharacters)
{
    struct Case {
        uint8_t cp437;
        char32_t unicode;
    } cases[] = {
        {0xB0, U'\u2591'}, {0xB1, U'\u2592'}, {0xF9, U'\u2219'}, {0xDA, U'\u250C'}, {0xC4, U'\u2500'},
        {0xBF, U'\u2510'}, {0xB3, U'\u2502'}, {0xC0, U'\u2514'}, {0xD9, U'\u2518'}, {0x82, U'\u00E9'},
        {0xE1, U'\u00DF'}, {'A', U'A'},       {0x00, U' '},      {0xFF, U'\u00A0'},
    };
    for (const Case &k : cases)
        EXPECT_EQ(CP437_UNICODE[k.cp437], k.unicode) << int(k.cp437);
    // Every character but 0 comes back from what the screen shows.
    for (int i = 1; i < 256; ++i)
        EXPECT_EQ(cp437_from_unicode(CP437_UNICODE[i]), i);
    EXPECT_EQ(cp437_from_unicode(U'\u20AC'), -1);   // no euro sign in 437
}

}   // namespace
