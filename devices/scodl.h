// The SCODL film recorder device of filmrec: a binary command stream with the
// recorder's own font and colour table. A ScodlState record is the module's
// context: the colour tables sent at every picture start, the current colour
// number and the text direction.
#pragma once
#include <cstdint>

#include "vector/vdev.h"

inline constexpr int SCODL_COLOURS = 50;                 // colour numbers 1..49 come from the palette
inline constexpr uint8_t SCODL_NO_COLOUR = 0xFF;         // colour before the first selection of a picture
inline constexpr int SCODL_WIDTHS = 256;                 // width table entries (codes 248..255 filled in)
inline constexpr int32_t SCODL_MAX_COORDINATE = 65535;   // a coordinate goes as a 16-bit word

// Text scale of the device font: advance = trunc(w x (size x K1) x K2 + 0.5).
inline constexpr double SCODL_K1 = 0.02399999808000015;
inline constexpr double SCODL_K2 = 0.041666666666666664;

struct ScodlState {
    uint8_t colour;      // colour number of the next drawing command
    int16_t direction;   // text direction sent last: -1 unknown, 0 horizontal, 1 turned
    uint8_t red[256];    // colour tables, built by vdev_init
    uint8_t green[256];
    uint8_t blue[256];
};

// The SCODL device with state as its context; the init entry sets it up.
VectorDevice scodl_device(ScodlState *state);

// Character width of a font position in 1/1000 of the character size.
int16_t scodl_width(uint8_t code);
// A device coordinate as sent: its low 16 bits with bit 0 cleared.
uint16_t scodl_coordinate(int32_t v);
// The character size of a text height: H + H / 4, truncated toward zero.
int64_t scodl_size(int32_t height);
// The size word of the size command: trunc(size x 32767 / 65536), bit 0 cleared.
uint16_t scodl_size_word(int64_t size);
// Advance of a character of width w at the given size, in device units.
int32_t scodl_advance(int32_t w, int64_t size);
