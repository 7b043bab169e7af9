// CRC-16/ARC, bit by bit.
#include "kit/text/crc16.h"

// With size 0 the result is 0 and data is never read.
uint16_t crc16(const uint8_t *data, size_t size)
{
    uint16_t crc = 0;
    for (size_t k = 0; k < size; k++) {
        // The byte enters the low half because the loop below shifts bits out rightwards.
        crc = static_cast<uint16_t>(crc ^ data[k]);
        for (int bit = 0; bit < 8; bit++)
            crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}
