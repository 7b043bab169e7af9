// Message boxes, the port error box, the question before stopping and the
// progress window, over a small phrases file made for the test.
#include "screen_fixture.h"

#include "kit/ui/break.h"
#include "kit/ui/dialog.h"
#include "kit/ui/keyboard.h"
#include "kit/kgrmem.h"
#include "kit/text/phrase.h"
#include "kit/ui/screen.h"
#include "kit/ui/window.h"
#include "platform/clock.h"
#include "platform/sysinfo.h"
#include "tools/phrasec/phrasebuild.h"
#include "tests/kit/types_print.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Section 4 of the fixture. Button phrases: a line, then key groups.
const std::vector<std::pair<uint16_t, std::string>> SECTION4 = {
    {101, "[Y]es  [N]o|Yy|Nn\x1b"},
    {102, "[G]ive up  [R]etry|Gg|Rr\r"},
    {108, "Stop the output?\r\n"},
    {110, "Device:"},
    {111, "Status:"},
    {112, "Page:"},
    {113, "Pen:"},
    {114, "Band:"},
    {124, "Progress:"},
    {150, "Keys|ab|cd|ef|gh|ij|kl"},   // 12 keys: the last two are ignored
    {151, "Accent|\xE9|x"},
    {152, "No keys here"},
    {160, "Copies: %d of %s\n"},
    {161, "\x81"
          "ber \xC4\xC4 Gr\x94\xE1"
          "e\n"},           // über ── Größe
    {162, "[J]a \x84|j"},   // ä
    {199, "Internal error %d\n"},
    {201, "Printer not ready\n"},
    {202, "Out of paper\n"},
    {203, "Cannot open the output\n"},
    {204, "Output error\n"},
    {205, "Disk full\n"},
};

class Dialog : public ::testing::Test {
protected:
    ProgressWindow progress{};
    static void SetUpTestSuite()
    {
        std::vector<PhraseSection> sections(4);
        for (int i = 0; i < 4; ++i)
            sections[i].name = "S" + std::to_string(i + 1);
        sections[3].phrases = SECTION4;
        path = ::testing::TempDir() + "screen_dialog_phrases.dat";
        std::string error;
        ASSERT_TRUE(phrasebuild_write(path, sections, error)) << error;
    }
    static void TearDownTestSuite() { std::remove(path.c_str()); }
    void SetUp() override
    {
        ASSERT_TRUE(phrase_open(path.c_str()));
        video_reset();
        screen_set_viewport(0, 0, 80, 25);
        screen_fill(0xB0, 0x17);
        keys_reset();
        keys_script("");
        break_clear(-1);
        WaitSnapshot::stop();
        progress_init(&progress, PROGRESS_LABELS_RASTER);
    }
    void TearDown() override
    {
        progress_field(&progress, 0, nullptr);
        WaitSnapshot::stop();
        keys_reset();
        break_clear(-1);
        clock_set_fake(false);
        phrase_close();
    }
    // Runs f with standard error captured; returns what it wrote.
    template <class F>
    static std::string stderr_of(F f)
    {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }
    static inline std::string path;
};

TEST_F(Dialog, ButtonNumbersFromHotKeys)
{
    struct Case {
        int number;   // button phrase
        const char *typed;
        int want;
    } cases[] = {
        {101, "Y", 1},    {101, "y", 1},    {101, "n", 2},
        {101, "\x1b", 2}, {101, "qN", 2},                      // unknown keys are ignored
        {101, "", 1},                                          // input exhausted: the first key, button 1
        {150, "j", 5},    {150, "a", 1},    {150, "kli", 5},   // k, l beyond the tenth key
        {150, "klz", 1},  {151, "\xE9", 1}, {151, "x", 2},
        {152, "z", 0},   // a button line without '|' has no keys
        {152, "", 0},
    };
    for (const Case &k : cases) {
        keys_script(k.typed);
        int got = 0;
        stderr_of([&] { got = message_box(4, 108, 4, k.number); });
        EXPECT_EQ(got, k.want) << k.number << " typed " << k.typed;
    }
    keys_script("y");
    EXPECT_EQ(message_box(4, 108, 0, 0), 0);   // no buttons: any key, 0
    keys_script("y");
    EXPECT_EQ(message_box(4, 108, 4, 0), 0);
}

TEST_F(Dialog, BoxShowsPiecesInBrightWhiteOnRed)
{
    WaitSnapshot::start();
    keys_script("n");
    stderr_of([] { message_box(4, 160, 4, 101, 3, "PLOT.DEF"); });
    // Text "Copies: 3 of PLOT.DEF\n" + "[Y]es  [N]o": w = 21, h = 2;
    // x = (80 - 21) / 2 = 29, y = 11.
    EXPECT_EQ(WaitSnapshot::text(29, 11, 21), "Copies: 3 of PLOT.DEF");
    EXPECT_EQ(WaitSnapshot::text(29, 12, 21), "[Y]es  [N]o          ");
    EXPECT_EQ(WaitSnapshot::attr(29, 11), 0x4F);
    EXPECT_EQ(WaitSnapshot::ch(28, 10), 0xDA);
    EXPECT_EQ(WaitSnapshot::attr(28, 10), 0x4F);
    EXPECT_EQ(kit_frame_style.attribute, 0x4F);
    // Closed: the background is back.
    EXPECT_EQ(ch_at(29, 11), 0xB0);
    EXPECT_EQ(attr_at(29, 11), 0x17);
}

TEST_F(Dialog, HeadlessBoxWritesPlainLines)
{
    keys_script("y");
    std::string log = stderr_of([] { message_box(4, 108, 4, 101); });
    EXPECT_EQ(log, "Stop the output?\n[Y]es  [N]o\n");   // CR dropped, button line cut
    keys_script("y");
    log = stderr_of([] { message_box(4, 152, 0, 0); });
    EXPECT_EQ(log, "No keys here\n");
}

// The log is in the user's locale: code page 437 as UTF-8, or '?' for what
// plain ASCII lacks; never the code page's raw bytes.
TEST_F(Dialog, HeadlessBoxWritesTheLocalesCharacters)
{
    struct Case {
        const char *locale;
        const char *want;
    } cases[] = {
        {"C.UTF-8", "\u00fcber \u2500\u2500 Gr\u00f6\u00dfe\n[J]a \u00e4\n"},
        {"C", "?ber ?? Gr??e\n[J]a ?\n"},
    };
    const char *before = std::getenv("LC_ALL");
    const std::string saved = before ? before : "";
    for (const Case &c : cases) {
        setenv("LC_ALL", c.locale, 1);
        keys_script("j");
        int got = 0;
        std::string log = stderr_of([&] { got = message_box(4, 161, 4, 162); });
        EXPECT_EQ(got, 1);
        EXPECT_EQ(log, c.want) << c.locale;
    }
    if (before)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST_F(Dialog, MissingPhrasesShowTheirNumber)
{
    WaitSnapshot::start();
    keys_script("y");
    int got = -1;
    std::string log = stderr_of([&] { got = message_box(4, 777, 4, 101); });
    EXPECT_EQ(got, 1);
    EXPECT_EQ(log, "Message 4/777\n[Y]es  [N]o\n");
    EXPECT_EQ(WaitSnapshot::text(33, 11, 13), "Message 4/777");   // w 13: x = 33
    // A missing button phrase: no buttons, any key closes with 0.
    keys_script("y");
    log = stderr_of([&] { got = message_box(4, 108, 4, 778); });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(log, "Stop the output?\n");
}

TEST_F(Dialog, PortErrorTable)
{
    struct Case {
        int code;
        const char *typed;
        bool give_up;
        const char *log;   // what the box showed, "" = no box
    } cases[] = {
        {1, "x", true, "Internal error 1\n"},
        {4, "x", true, "Internal error 4\n"},
        {5, "x", true, "Cannot open the output\n"},
        {7, "x", true, "Disk full\n"},
        {8, "x", true, ""},
        {9, "r", false, "Printer not ready\n[G]ive up  [R]etry\n"},
        {10, "g", true, "Printer not ready\n[G]ive up  [R]etry\n"},
        {11, "\r", false, "Printer not ready\n[G]ive up  [R]etry\n"},
        {11, "", true, "Printer not ready\n[G]ive up  [R]etry\n"},   // exhausted: button 1
        {13, "R", false, "Out of paper\n[G]ive up  [R]etry\n"},
        {13, "G", true, "Out of paper\n[G]ive up  [R]etry\n"},
        {6, "x", true, "Output error\n"},
        {12, "x", true, "Output error\n"},
        {0, "x", true, "Output error\n"},
        {99, "x", true, "Output error\n"},
    };
    for (const Case &k : cases) {
        keys_script(k.typed);
        bool got = false;
        std::string log = stderr_of([&] { got = port_error_box(static_cast<PortStatus>(k.code)); });
        EXPECT_EQ(got, k.give_up) << "code " << k.code;
        EXPECT_EQ(log, k.log) << "code " << k.code;
    }
}

// Typed keys, then (after a pause that ends the flush) the answer.
static void script_answer(std::string typed, std::string answer)
{
    std::vector<uint16_t> words;
    for (char c : typed)
        words.push_back(keys_word_for_byte(static_cast<uint8_t>(c)));
    words.push_back(KEYS_SCRIPT_PAUSE);
    for (char c : answer)
        words.push_back(keys_word_for_byte(static_cast<uint8_t>(c)));
    keys_script_words(words);
}

TEST_F(Dialog, CheckAbortAsksOncePerPress)
{
    struct Case {
        const char *typed;
        const char *answer;
        int mask;
        bool stop;
        bool asked;
    } cases[] = {
        {"\x1b", "y", -1, true, true},       {"\x1b", "n", -1, false, true},
        {"\x1b", "\x1b", -1, false, true},   // Esc also answers "no"
        {"\x1bn", "", -1, true, true},       // typed ahead is flushed: exhausted, button 1
        {"\x1b", "", -1, true, true},        {"abc", "", -1, false, false},
        {"\x1b", "y", 0x8000, false, false},   // the port ignores Esc
        {"\x03", "y", 0x8000, true, true},   {"\x03", "N", -1, false, true},
    };
    for (const Case &k : cases) {
        break_clear(-1);
        script_answer(k.typed, k.answer);
        bool got = false;
        std::string log = stderr_of([&] { got = check_abort(k.mask); });
        EXPECT_EQ(got, k.stop) << k.typed << " " << k.mask;
        EXPECT_EQ(log, k.asked ? "Stop the output?\n[Y]es  [N]o\n" : "") << k.typed;
        if (k.asked) {
            EXPECT_EQ(break_state(), 0) << k.typed;   // cleared before asking
        }
    }
    // The Esc the port left is asked about by the next shell-level check.
    break_clear(-1);
    keys_script("\x1b");
    EXPECT_FALSE(check_abort(0x8000));
    keys_script("y");
    bool got = false;
    stderr_of([&] { got = check_abort(-1); });
    EXPECT_TRUE(got);
    // Ctrl-Break from the signal handler's bit.
    break_raise();
    script_answer("", "n");
    stderr_of([&] { got = check_abort(0x8000); });
    EXPECT_FALSE(got);
}

// Progress window of "Plotter": width 42 at column 19, row 8; labels at
// column 2, values at label width 9 ("Progress:") + 4 = 13: screen column 32.
TEST_F(Dialog, ProgressWindowLayout)
{
    progress_field(&progress, 1, "Plotter");
    EXPECT_EQ(ch_at(18, 7), 0xDA);
    EXPECT_EQ(ch_at(61, 7), 0xBF);
    EXPECT_EQ(ch_at(18, 13), 0xC0);
    EXPECT_EQ(attr_at(18, 7), 0x1F);
    // Title centred: p = (42 - 7 - 2) / 2 = 16
    EXPECT_EQ(row_text(35, 7, 9), " Plotter ");
    EXPECT_EQ(row_text(19, 8, 12), "  Device:   ");
    EXPECT_EQ(row_text(19, 10, 9), "  Page:  ");
    EXPECT_EQ(row_text(19, 12, 12), "  Progress: ");
    EXPECT_EQ(attr_at(30, 10), 0x1F);
    progress_field(&progress, 2, "PaintJet XL");
    EXPECT_EQ(row_text(32, 8, 29), "PaintJet XL                  ");
    // A value longer than the room (42 - 9 - 4 = 29) is cut.
    progress_field(&progress, 3, "0123456789012345678901234567890123456789");
    EXPECT_EQ(row_text(32, 9, 29), "01234567890123456789012345678");
    EXPECT_EQ(ch_at(61, 9), 0xB3);
    // A shorter value leaves nothing of the longer one.
    progress_field(&progress, 3, "short");
    EXPECT_EQ(row_text(32, 9, 29), "short                        ");
    EXPECT_EQ(ch_at(61, 9), 0xB3);
    progress_field(&progress, 7, "ignored");
    progress_field(&progress, -1, "ignored");
    EXPECT_EQ(row_text(32, 9, 5), "short");
    progress_field(&progress, 0, nullptr);
    EXPECT_EQ(ch_at(18, 7), 0xB0);
    EXPECT_EQ(attr_at(40, 10), 0x17);
    // Nothing open: values do nothing.
    std::vector<uint8_t> before = video_copy();
    progress_field(&progress, 2, "nothing");
    EXPECT_EQ(video_copy(), before);
}

TEST_F(Dialog, ProgressWidthLimits)
{
    struct Case {
        size_t title;
        int width;
    } cases[] = {{0, 42}, {10, 42}, {40, 42}, {41, 43}, {76, 78}, {100, 78}};
    for (const Case &k : cases) {
        std::string title(k.title, 'T');
        progress_field(&progress, 1, title.c_str());
        int x = (80 - k.width) / 2;
        EXPECT_EQ(ch_at(x - 1, 7), 0xDA) << k.title;
        EXPECT_EQ(ch_at(x + k.width, 7), 0xBF) << k.title;
        progress_field(&progress, 0, nullptr);
    }
    // The longest title is cut to 76 characters: it fills the top line.
    progress_field(&progress, 1, std::string(100, 'T').c_str());
    EXPECT_EQ(row_text(1, 7, 78), " " + std::string(76, 'T') + " ");
}

TEST_F(Dialog, VectorLabelsAndMissingLabel)
{
    progress_init(&progress, PROGRESS_LABELS_VECTOR);
    progress_field(&progress, 1, "Pens");
    EXPECT_EQ(row_text(21, 10, 4), "Pen:");
    EXPECT_EQ(row_text(19, 12, 10), std::string(10, ' '));   // phrase 65535 is missing
    // Label width 7 ("Device:", "Status:"): values from inner column 11.
    progress_field(&progress, 6, "bar");
    EXPECT_EQ(row_text(30, 12, 4), "bar ");
}

TEST_F(Dialog, ProgressBar)
{
    progress_field(&progress, 1, "Plotter");
    progress_percent(&progress, 1);   // whatever an earlier window showed last
    struct Case {
        int percent;
        int full;   // cells of 0xB1: p * 20 / 100
    } cases[] = {{37, 7}, {150, 20}, {-5, 0}, {4, 0}, {5, 1}, {99, 19}, {100, 20}};
    for (const Case &k : cases) {
        progress_percent(&progress, k.percent);
        std::string want = std::string(k.full, '\xB1') + std::string(20 - k.full, '\xF9');
        EXPECT_EQ(row_text(32, 12, 20), want) << k.percent;
        EXPECT_EQ(row_text(52, 12, 9), std::string(9, ' '));
    }
    // The same value again draws nothing.
    video_memory()[(12 * 80 + 32) * 2] = 'X';
    progress_percent(&progress, 100);
    EXPECT_EQ(ch_at(32, 12), 'X');
    progress_percent(&progress, 150);   // clamps to the same 100
    EXPECT_EQ(ch_at(32, 12), 'X');
    progress_percent(&progress, 0);
    EXPECT_EQ(ch_at(32, 12), 0xF9);
}

TEST_F(Dialog, ProgressUpdateRate)
{
    clock_set_fake(true, 50000);
    progress_field(&progress, 1, "Plotter");
    progress_percent(&progress, 0);
    // 1000 ms since the last update (time 0 at start): draws at once.
    EXPECT_EQ(progress_update(&progress, 1000, 500), RunStatus::Go);
    EXPECT_EQ(row_text(32, 12, 11), std::string(10, '\xB1') + '\xF9');
    // Ten calls count up without drawing; the eleventh draws.
    for (int i = 1; i <= 10; ++i) {
        progress_update(&progress, 1000, 1000);
        ASSERT_EQ(ch_at(42, 12), 0xF9) << "call " << i;
    }
    progress_update(&progress, 1000, 1000);
    EXPECT_EQ(row_text(32, 12, 20), std::string(20, '\xB1'));
    // 999 ms is not enough, 1000 ms is.
    clock_advance(999);
    progress_update(&progress, 1000, 250);
    EXPECT_EQ(ch_at(42, 12), 0xB1);
    clock_advance(1);
    progress_update(&progress, 1000, 250);
    EXPECT_EQ(row_text(32, 12, 6), std::string(5, '\xB1') + '\xF9');
    // Total 0 shows an empty bar.
    clock_advance(1000);
    progress_update(&progress, 0, 0);
    EXPECT_EQ(row_text(32, 12, 20), std::string(20, '\xF9'));
    // done * 100 in 32-bit unsigned arithmetic: 50,000,000 * 100 wraps to
    // 705,032,704; / 100,000,000 = 7 % = 1 cell.
    clock_advance(1000);
    progress_update(&progress, 100000000, 50000000);
    EXPECT_EQ(row_text(32, 12, 2), "\xB1\xF9");
}

TEST_F(Dialog, ProgressUpdateStopsOnConfirmedEsc)
{
    clock_set_fake(true, 0);
    progress_field(&progress, 1, "Plotter");
    script_answer("\x1b", "y");
    RunStatus r = RunStatus::Go;
    stderr_of([&] { r = progress_update(&progress, 10, 1); });
    EXPECT_EQ(r, RunStatus::UserStop);
    script_answer("\x1b", "n");
    stderr_of([&] { r = progress_update(&progress, 10, 1); });
    EXPECT_EQ(r, RunStatus::Go);
    keys_script("");
    EXPECT_EQ(progress_update(&progress, 10, 1), RunStatus::Go);
}

TEST_F(Dialog, MemoryRoutines)
{
    struct Case {
        int64_t free;
        uint32_t want;
    } cases[] = {{1000, 992}, {16, 16}, {15, 0}, {655360, 655360}, {0xFFFFFFFFll, 0xFFFFFFF0u}};
    for (const Case &k : cases) {
        sys_set_free_memory(k.free);
        EXPECT_EQ(largest_free_block(), k.want) << k.free;
    }
    sys_set_free_memory(-1);
    far_free(nullptr);
    far_free(std::malloc(10));
}

}   // namespace
