// The byte queue: a ring buffer of bytes with room to put the last byte taken
// back. The output port holds two (the bytes to send, the bytes received);
// the queue's buffer is owned by whoever gives it with queue_init.
#pragma once
#include <cstddef>
#include <cstdint>

struct ByteQueue {
    uint16_t count;      // bytes held
    uint16_t capacity;   // 512
    int16_t last;        // byte most recently taken out, -1 = none
    uint8_t *start;      // first byte of the buffer
    uint8_t *write;      // where the next byte goes
    uint8_t *read;       // where the next byte comes from
    uint8_t *end;        // last byte of the buffer (start + capacity - 1)
};

inline constexpr uint16_t QUEUE_SIZE = 512;   // the size every queue of the port has

void queue_init(ByteQueue *q, uint8_t *buffer);   // buffer of QUEUE_SIZE bytes, empty
bool queue_put(ByteQueue *q, uint8_t byte);       // false when full
int queue_get(ByteQueue *q);                      // the byte, -1 when empty; stored in last
int queue_put_back(ByteQueue *q);                 // puts last back at the head: the byte, or -1
bool queue_full(const ByteQueue *q);
void queue_reset(ByteQueue *q);   // empty, last = -1
// Appends up to n bytes, as many queue_put calls would, while there is room;
// returns how many it took.
size_t queue_put_bytes(ByteQueue *q, const uint8_t *bytes, size_t n);
// Takes the first n (at most count) bytes out, as n queue_get calls would.
void queue_drop(ByteQueue *q, size_t n);
// Copies up to size bytes from the head without taking them out; returns how many.
size_t queue_peek(const ByteQueue *q, uint8_t *out, size_t size);
