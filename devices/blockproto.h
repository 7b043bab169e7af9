// The block-protocol plotter device of blockplot: one-byte commands offset
// from a base character, relative moves in radix digits, everything framed in
// 1024-byte blocks. A BlockState record is the module's context: the plotter
// settings, the block buffer, the pen state and the position.
#pragma once
#include <cstdint>

#include "vector/plotter.h"
#include "vector/vdev.h"

inline constexpr int BLOCK_DATA = 1011;                               // data bytes of one frame
inline constexpr int BLOCK_SYNC = 11;                                 // sync characters after the start byte
inline constexpr int BLOCK_FRAME = 1 + BLOCK_SYNC + BLOCK_DATA + 1;   // 1024 on the wire
inline constexpr uint8_t BLOCK_STX = 0x02;
inline constexpr uint8_t BLOCK_ETX = 0x03;
inline constexpr int32_t BLOCK_MAX_STEP = 32767;   // longest move of one move command per axis

inline constexpr int32_t BLOCK_DEFAULT_RADIX = 95;
inline constexpr int32_t BLOCK_MIN_RADIX = 32;    // three digits carry BLOCK_MAX_STEP
inline constexpr int32_t BLOCK_MAX_RADIX = 256;   // a digit is one byte
inline constexpr int BLOCK_PEN_SORT = 5;          // the definition value that asks for pen sorting

struct BlockState {
    PlotterSettings plotter;   // carousel, fills, prompt and pen sorting of the definition
    uint8_t base;              // S: added to every command code and digit
    int32_t radix;             // R
    int64_t radix_squared;     // R x R, wide so that no radix overflows it
    int16_t pen;               // -1 unknown, 0 up, 1 down
    int32_t last_x, last_y;    // plotter position after the last move sent
    uint8_t *buffer;           // BLOCK_DATA bytes of the block being built
    int16_t filled;            // bytes in the buffer
    int16_t committed;         // bytes in the buffer that end a complete command
};

// The block-protocol device with state (zeroed before its first use) as its
// context; the init entry sets it up and fails when the block buffer cannot
// be had.
VectorDevice block_device(BlockState *state);
