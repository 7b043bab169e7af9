// The byte queue: a ring buffer of bytes with room to put the last byte
// taken back, as the port holds the bytes to send and the bytes received.
#include "kit/port/bytequeue.h"

#include <cstring>

bool queue_put(ByteQueue *q, uint8_t byte)
{
    if (q->count >= q->capacity)
        return false;
    *q->write = byte;
    q->write = (q->write == q->end) ? q->start : q->write + 1;
    ++q->count;
    return true;
}

int queue_get(ByteQueue *q)
{
    int byte = -1;
    if (q->count > 0) {
        byte = *q->read;
        q->read = (q->read == q->end) ? q->start : q->read + 1;
        --q->count;
    }
    q->last = static_cast<int16_t>(byte);
    return byte;
}

int queue_put_back(ByteQueue *q)
{
    if (q->last == -1 || q->count >= q->capacity)
        return -1;
    q->read = (q->read == q->start) ? q->end : q->read - 1;
    *q->read = static_cast<uint8_t>(q->last);
    ++q->count;
    int byte = q->last;
    q->last = -1;
    return byte;
}

bool queue_full(const ByteQueue *q) { return q->count >= q->capacity; }

void queue_reset(ByteQueue *q)
{
    q->read = q->start;
    q->write = q->start;
    q->count = 0;
    q->last = -1;
}

// Appends up to n bytes, as many queue_put calls would, while there is room;
// returns how many it took. At most two copies: up to the buffer's end, then
// from its start.
size_t queue_put_bytes(ByteQueue *q, const uint8_t *bytes, size_t n)
{
    const size_t room = static_cast<size_t>(q->capacity - q->count);
    if (n > room)
        n = room;
    for (size_t done = 0; done < n;) {
        const size_t span = static_cast<size_t>(q->end - q->write) + 1;
        const size_t k = n - done < span ? n - done : span;
        std::memcpy(q->write, bytes + done, k);
        q->write = (k == span) ? q->start : q->write + k;
        done += k;
    }
    q->count = static_cast<uint16_t>(q->count + n);
    return n;
}

// Takes the first n (at most count) bytes out, as n queue_get calls would:
// last becomes the final byte taken; n = 0 changes nothing.
void queue_drop(ByteQueue *q, size_t n)
{
    if (n == 0)
        return;
    const size_t size = static_cast<size_t>(q->end - q->start) + 1;
    size_t at = static_cast<size_t>(q->read - q->start) + n;
    if (at >= size)
        at -= size;
    q->last = q->start[at == 0 ? size - 1 : at - 1];
    q->read = q->start + at;
    q->count = static_cast<uint16_t>(q->count - n);
}

void queue_init(ByteQueue *q, uint8_t *buffer)
{
    q->capacity = QUEUE_SIZE;
    q->start = buffer;
    q->end = buffer + QUEUE_SIZE - 1;
    queue_reset(q);
}

// Copies up to size queued bytes, from the head on, without taking them out:
// up to the buffer's end, then from its start.
size_t queue_peek(const ByteQueue *q, uint8_t *out, size_t size)
{
    const size_t n = q->count < size ? q->count : size;
    const size_t span = static_cast<size_t>(q->end - q->read) + 1;
    const size_t first = n < span ? n : span;
    std::memcpy(out, q->read, first);
    std::memcpy(out + first, q->start, n - first);
    return n;
}
