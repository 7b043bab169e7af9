// Helpers shared by the screen, window and dialog tests: a headless view,
// cell queries on the video memory, and a snapshot of the screen taken while
// a dialog waits for its key.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/terminal.h"
#include "platform/video.h"

// Test programs never take the terminal, whatever they are started from.
inline const bool screen_tests_headless = (terminal_force_headless(true), true);

inline uint8_t ch_at(int c, int r) { return video_char_at(c, r); }
inline uint8_t attr_at(int c, int r) { return video_attr_at(c, r); }

// The characters of row r from column c, n cells.
inline std::string row_text(int c, int r, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>(video_char_at(c + i, r));
    return s;
}

// A copy of the whole video memory.
inline std::vector<uint8_t> video_copy()
{
    return std::vector<uint8_t>(video_memory(), video_memory() + VIDEO_CELLS * 2);
}

// The screen as it was at the last key wait of a dialog.
struct WaitSnapshot {
    static inline std::vector<uint8_t> cells;
    static inline int waits = 0;
    static void take()
    {
        cells = video_copy();
        ++waits;
    }
    static void start()
    {
        cells.clear();
        waits = 0;
        keys_on_read(&WaitSnapshot::take);
    }
    static void stop() { keys_on_read(nullptr); }
    static uint8_t ch(int c, int r) { return cells.empty() ? 0 : cells[(r * 80 + c) * 2]; }
    static uint8_t attr(int c, int r) { return cells.empty() ? 0 : cells[(r * 80 + c) * 2 + 1]; }
    static std::string text(int c, int r, int n)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(ch(c + i, r));
        return s;
    }
};
