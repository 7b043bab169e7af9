// Key words from scripts and the terminal's key table, exhausted input, and
// the Ctrl-Break state: Esc against Ctrl-Break in the masks of break_poll,
// break_clear, and SIGINT while the handler is installed.
#include "screen_fixture.h"

#include "kit/ui/break.h"
#include "kit/ui/keyboard.h"

#include <csignal>

namespace {

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        keys_reset();
        break_clear(-1);
    }
    void TearDown() override
    {
        break_install(false);
        break_clear(-1);
        keys_reset();
    }
};

TEST_F(Keyboard, TypedBytesAsKeyWords)
{
    struct Case {
        uint8_t byte;
        uint16_t word;
    } cases[] = {
        {0x1B, 0x011B}, {0x0D, 0x1C0D}, {0x08, 0x0E08}, {0x09, 0x0F09},
        {0x03, 0x2E03}, {'y', 0x0079},  {'N', 0x004E},  {0xE9, 0x00E9},
    };
    for (const Case &k : cases) {
        keys_script(std::string(1, static_cast<char>(k.byte)));
        ASSERT_TRUE(key_ready());
        EXPECT_EQ(key_read(), k.word) << int(k.byte);
        EXPECT_TRUE(key_exhausted());
    }
}

TEST_F(Keyboard, TerminalFunctionKeys)
{
    // ncurses numbers: KEY_DOWN 0402, KEY_UP 0403, KEY_LEFT 0404, KEY_RIGHT
    // 0405, KEY_F(n) 0410 + n, KEY_ENTER 0527, KEY_BACKSPACE 0407.
    struct Case {
        int32_t curses_key;
        uint16_t word;
    } cases[] = {
        {0402, 0x5000}, {0403, 0x4800}, {0404, 0x4B00}, {0405, 0x4D00}, {0411, 0x3B00},
        {0420, 0x4200}, {0422, 0x4400}, {0527, 0x1C0D}, {0407, 0x0E08}, {0777, 0x0000},
    };
    for (const Case &k : cases)
        EXPECT_EQ(keys_word_for_function(k.curses_key), k.word) << k.curses_key;
}

TEST_F(Keyboard, ScriptUsedUpMeansExhausted)
{
    const uint16_t words[] = {0x4400, 0x011B};
    keys_script_words(words);
    EXPECT_FALSE(key_exhausted());
    EXPECT_TRUE(key_ready());
    EXPECT_TRUE(key_ready());   // asking twice does not eat a key
    EXPECT_EQ(key_read(), 0x4400);
    EXPECT_FALSE(key_exhausted());
    EXPECT_EQ(key_read(), 0x011B);
    EXPECT_TRUE(key_exhausted());
    EXPECT_FALSE(key_ready());
    EXPECT_EQ(key_read(), 0);   // never waits once exhausted
    keys_script("abc");
    key_flush();
    EXPECT_TRUE(key_exhausted());
    keys_reset();
    EXPECT_FALSE(key_exhausted());
}

TEST_F(Keyboard, BreakPollMasks)
{
    struct Case {
        const char *typed;
        int mask;
        bool result;
        uint16_t state;
        bool rest_discarded;   // Esc and Ctrl-C flush what follows
    } cases[] = {
        {"\x1b", -1, true, 0x0001, true},
        {"\x1b", 0x8000, false, 0x0001, true},   // the port ignores Esc but keeps it
        {"\x1b", 0x0001, true, 0x0001, true},
        {"\x03", 0x8000, true, 0x8000, true},
        {"\x03", -1, true, 0x8000, true},
        {"abc", -1, false, 0x0000, true},   // other keys are discarded
        {"ab\x1bxyz", -1, true, 0x0001, true},
        {"", -1, false, 0x0000, true},
    };
    for (const Case &k : cases) {
        break_clear(-1);
        keys_script(k.typed);
        EXPECT_EQ(break_poll(k.mask), k.result) << k.typed << " " << k.mask;
        EXPECT_EQ(break_state(), k.state) << k.typed;
        EXPECT_EQ(key_ready(), !k.rest_discarded) << k.typed;
    }
    // The Esc kept from the port's poll is seen by the next poll with -1.
    break_clear(-1);
    keys_script("\x1b");
    EXPECT_FALSE(break_poll(0x8000));
    keys_script("");
    EXPECT_TRUE(break_poll(-1));
}

TEST_F(Keyboard, PauseHoldsKeysUntilAWait)
{
    const uint16_t words[] = {0x011B, 'x', KEYS_SCRIPT_PAUSE, 'y'};
    keys_script_words(words);
    EXPECT_TRUE(break_poll(-1));   // Esc seen, 'x' flushed, 'y' not typed yet
    EXPECT_FALSE(key_ready());
    EXPECT_FALSE(key_exhausted());
    EXPECT_EQ(key_read(), 'y');
    EXPECT_TRUE(key_exhausted());
}

TEST_F(Keyboard, BreakClearMasks)
{
    break_raise();
    keys_script("\x1b");
    break_poll(-1);
    EXPECT_EQ(break_state(), 0x8001);
    break_clear(0x0001);
    EXPECT_EQ(break_state(), 0x8000);
    EXPECT_TRUE(break_poll(0x8000));
    EXPECT_FALSE(break_poll(0x0001));
    break_raise();
    keys_script("\x1b");
    break_poll(-1);
    break_clear(-1);
    EXPECT_EQ(break_state(), 0);
}

void count_sigint(int) {}

TEST_F(Keyboard, SigintSetsTheBitWhileInstalled)
{
    // A disposition of our own, to see it given back.
    auto before = std::signal(SIGINT, count_sigint);
    EXPECT_FALSE(break_install(true));
    EXPECT_TRUE(break_install(true));   // no change: the flag is returned
    EXPECT_EQ(break_state(), 0);
    std::raise(SIGINT);
    EXPECT_EQ(break_state(), 0x8000);
    // Installing again changes nothing, the state stays.
    EXPECT_TRUE(break_install(true));
    EXPECT_EQ(break_state(), 0x8000);
    // Uninstalling clears the state and restores the old handler.
    EXPECT_TRUE(break_install(false));
    EXPECT_EQ(break_state(), 0);
    auto restored = std::signal(SIGINT, before);
    EXPECT_EQ(restored, &count_sigint);
    // A change clears the state word.
    break_raise();
    EXPECT_FALSE(break_install(true));
    EXPECT_EQ(break_state(), 0);
    break_install(false);
}

}   // namespace
