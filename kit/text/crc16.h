// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR):
// the check value of every block of the phrases file, as the reader tests it
// and the phrase compiler writes it.
#pragma once
#include <cstddef>
#include <cstdint>

uint16_t crc16(const uint8_t *data, size_t size);
