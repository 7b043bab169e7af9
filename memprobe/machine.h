// The machine under the memory checker: the DOS, BIOS, XMS and EMS services it
// calls and the memory it addresses by segment and offset, as a table of
// function pointers with one context, so that the host or a simulated PC serves.
#pragma once
#include <cstdint>

// Registers of a far call to the XMS driver: AH = function on entry; AX = 1
// on success (08h: the largest free block), else BL = error code.
struct XmsMove;
struct XmsRegs {
    uint16_t ax;
    uint16_t bx;
    uint16_t dx;
    const XmsMove *move;   // DS:SI of function 0Bh
};

// The XMS move structure of function 0Bh; handle 0 = conventional memory with
// segment:offset (segment in the high word) as the offset.
struct XmsMove {
    uint32_t length;
    uint16_t source_handle;
    uint32_t source_offset;
    uint16_t dest_handle;
    uint32_t dest_offset;
};

// One mappable physical page of EMS function 5800h.
struct EmsPagePair {
    uint16_t segment;
    uint16_t page;
};

// Registers of an interrupt 67h call: AH = function on entry, AH = status out.
struct EmsRegs {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    EmsPagePair *pairs;   // ES:DI of function 5800h
    uint16_t pair_room;   // pairs the buffer holds
};

// Registers of a video BIOS call (interrupt 10h).
struct VideoRegs {
    uint16_t ax;
    uint16_t bx;
};

struct Machine {
    void *ctx;
    // Interrupt 2Fh with AX = 4300h (AL out) or 4310h (entry point ES:BX out).
    uint16_t (*multiplex)(void *ctx, uint16_t ax, uint32_t *entry);
    void (*xms_call)(void *ctx, uint32_t entry, XmsRegs *regs);
    // DOS function 35h: the vector as segment:offset (segment in the high word).
    uint32_t (*get_vector)(void *ctx, uint8_t number);
    void (*ems_call)(void *ctx, EmsRegs *regs);
    void (*video_call)(void *ctx, VideoRegs *regs);
    uint16_t (*equipment)(void *ctx);   // interrupt 11h
    // DOS function 48h: true and the segment when the whole block was given.
    bool (*dos_allocate)(void *ctx, uint16_t paragraphs, uint16_t *segment);
    uint8_t (*peek8)(void *ctx, uint16_t segment, uint16_t offset);
    uint16_t (*peek16)(void *ctx, uint16_t segment, uint16_t offset);
    void (*poke16)(void *ctx, uint16_t segment, uint16_t offset, uint16_t word);
};
