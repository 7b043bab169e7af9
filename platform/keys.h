// The BIOS keyboard service on this platform: key words (scan code << 8 |
// character) from the ncurses terminal, from the bytes of standard input, or
// from a test script. Owns the one key read ahead and the end-of-input flag.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

constexpr uint16_t KEY_WORD_ESC = 0x011B;
constexpr uint16_t KEY_WORD_ENTER = 0x1C0D;
constexpr uint16_t KEY_WORD_CTRL_C = 0x2E03;
constexpr uint16_t KEY_WORD_F10 = 0x4400;

// True when a key is waiting; never blocks.
bool keys_ready();
// The next key word, waiting for it; 0 when no key will ever come.
uint16_t keys_read();
// True once input is exhausted: standard input at its end (headless) or a
// test script used up.
bool keys_exhausted();

// In a word script: the keys after it are typed only once the program waits
// for a key (keys_ready stays false until then), so a test can answer a
// question that follows a flush.
constexpr uint16_t KEYS_SCRIPT_PAUSE = 0xFFFF;

// Test input: bytes as typed, or whole key words; replaces any earlier
// script, and input counts as exhausted once it is used up.
void keys_script(std::string_view bytes);
void keys_script_words(std::span<const uint16_t> words);
// Drops the script and the key read ahead; input comes from the terminal or
// standard input again.
void keys_reset();

// Calls hook (null = none) each time keys_read is entered, before it takes
// a key: lets a test look at the screen while a dialog waits.
void keys_on_read(void (*hook)());

// The key word of a typed byte (Esc, Enter, Backspace, Tab and Ctrl-C with
// their scan codes, any other byte as its character).
uint16_t keys_word_for_byte(uint8_t byte);
// The key word of an ncurses function key number, 0 when it has none.
uint16_t keys_word_for_function(int32_t curses_key);
