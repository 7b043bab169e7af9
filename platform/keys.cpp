// Key words from three sources: a test script, the ncurses terminal, or the
// raw bytes of standard input. Standard input is polled with a zero timeout,
// so asking whether a key waits never blocks.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/keys.h"

#include "platform/terminal.h"

#include <curses.h>
#include <deque>
#include <errno.h>
#include <poll.h>
#include <unistd.h>

// Bytes that carry a scan code of their own on the PC keyboard.
struct ByteKey {
    uint8_t byte;
    uint16_t word;
};
constexpr ByteKey BYTE_KEYS[] = {
    {0x1B, 0x011B},   // Esc
    {0x0D, 0x1C0D},   // Enter
    {0x0A, 0x1C0A},   // Ctrl-Enter
    {0x08, 0x0E08},   // Backspace
    {0x7F, 0x0E08},   // Backspace as terminals send it
    {0x09, 0x0F09},   // Tab
    {0x03, 0x2E03},   // Ctrl-C
};

// ncurses function keys and the BIOS key words they stand for.
struct FunctionKey {
    int32_t curses_key;
    uint16_t word;
};
constexpr FunctionKey FUNCTION_KEYS[] = {
    {KEY_UP, 0x4800},   {KEY_DOWN, 0x5000}, {KEY_LEFT, 0x4B00},  {KEY_RIGHT, 0x4D00},
    {KEY_HOME, 0x4700}, {KEY_END, 0x4F00},  {KEY_PPAGE, 0x4900}, {KEY_NPAGE, 0x5100},
    {KEY_IC, 0x5200},   {KEY_DC, 0x5300},   {KEY_ENTER, 0x1C0D}, {KEY_BACKSPACE, 0x0E08},
    {KEY_BTAB, 0x0F00}, {KEY_F(1), 0x3B00}, {KEY_F(2), 0x3C00},  {KEY_F(3), 0x3D00},
    {KEY_F(4), 0x3E00}, {KEY_F(5), 0x3F00}, {KEY_F(6), 0x4000},  {KEY_F(7), 0x4100},
    {KEY_F(8), 0x4200}, {KEY_F(9), 0x4300}, {KEY_F(10), 0x4400},
};

static bool scripted = false;   // a test script is the input
static std::deque<uint16_t> script;
static bool exhausted = false;
static bool have_pending = false;   // one key read ahead by keys_ready
static uint16_t pending = 0;
static void (*read_hook)() = nullptr;

uint16_t keys_word_for_byte(uint8_t byte)
{
    for (const ByteKey &k : BYTE_KEYS)
        if (k.byte == byte)
            return k.word;
    return byte;
}

uint16_t keys_word_for_function(int32_t curses_key)
{
    for (const FunctionKey &k : FUNCTION_KEYS)
        if (k.curses_key == curses_key)
            return k.word;
    return 0;
}

// A terminal key as a key word: 0 for keys that have none (ignored).
static uint16_t terminal_word(int kind, int32_t code)
{
    if (kind == 2)
        return keys_word_for_function(code);
    if (code < 0x80)
        return keys_word_for_byte(static_cast<uint8_t>(code));
    int c = cp437_from_unicode(static_cast<char32_t>(code));
    return c < 0 ? 0 : static_cast<uint16_t>(c);
}

// One byte of standard input: 1 read, 0 none waiting (wait false), -1 at
// its end. A wait sleeps in poll(), so a non-blocking descriptor never spins.
static int stdin_byte(bool wait, uint8_t *byte)
{
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = poll(&p, 1, wait ? -1 : 0);
        if (r < 0 && errno == EINTR) {
            if (!wait)
                return 0;
            continue;
        }
        if (r < 0 || (p.revents & POLLNVAL))
            return -1;
        if (r == 0)
            return 0;
        ssize_t n = read(STDIN_FILENO, byte, 1);
        if (n == 1)
            return 1;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (!wait)
                return 0;
            continue;
        }
        return -1;
    }
}

// Fetches the next key word into pending; wait says whether to block.
static bool fetch(bool wait)
{
    if (have_pending)
        return true;
    if (exhausted)
        return false;
    if (scripted) {
        // A pause holds back the rest of the script until a read waits.
        if (!script.empty() && script.front() == KEYS_SCRIPT_PAUSE && !wait)
            return false;
        while (!script.empty() && script.front() == KEYS_SCRIPT_PAUSE)
            script.pop_front();
        if (script.empty()) {
            exhausted = true;
            return false;
        }
        pending = script.front();
        script.pop_front();
        have_pending = true;
        return true;
    }
    if (terminal_interactive()) {
        for (;;) {
            int32_t code = 0;
            int kind = terminal_read_key(wait ? -1 : 0, &code);
            if (kind < 0) {
                exhausted = true;
                return false;
            }
            if (kind == 0)
                return false;
            uint16_t word = terminal_word(kind, code);
            if (word != 0) {
                pending = word;
                have_pending = true;
                return true;
            }
            if (!wait)
                return false;
        }
    }
    uint8_t byte = 0;
    int r = stdin_byte(wait, &byte);
    if (r < 0) {
        exhausted = true;
        return false;
    }
    if (r == 0)
        return false;
    pending = keys_word_for_byte(byte);
    have_pending = true;
    return true;
}

bool keys_ready() { return fetch(false); }

uint16_t keys_read()
{
    if (read_hook)
        read_hook();
    if (!fetch(true))
        return 0;
    have_pending = false;
    return pending;
}

bool keys_exhausted()
{
    if (scripted && !have_pending && script.empty())
        exhausted = true;
    return exhausted && !have_pending;
}

void keys_script(std::string_view bytes)
{
    keys_reset();
    scripted = true;
    for (char c : bytes)
        script.push_back(keys_word_for_byte(static_cast<uint8_t>(c)));
}

void keys_script_words(std::span<const uint16_t> words)
{
    keys_reset();
    scripted = true;
    script.assign(words.begin(), words.end());
}

void keys_on_read(void (*hook)()) { read_hook = hook; }

void keys_reset()
{
    scripted = false;
    script.clear();
    exhausted = false;
    have_pending = false;
    pending = 0;
}
