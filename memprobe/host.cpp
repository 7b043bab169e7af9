// The host machine: the services of the memory checker as this Linux system
// answers them. Nothing answers the multiplex interrupt for XMS, no interrupt
// 67h handler is installed, the video BIOS calls come back unchanged and the
// equipment word names no video adapter; only DOS memory exists, as heap.
#include <new>
#include <vector>

#include "memprobe/host.h"

// DOS blocks are laid out from this segment on, one after the other.
static constexpr uint16_t HOST_FIRST_SEGMENT = 0x1000;
static constexpr uint32_t HOST_MEMORY_TOP = 0xA0000;   // end of conventional memory

struct HostBlock {
    uint32_t base;   // linear address
    std::vector<uint8_t> bytes;
};

struct HostPc {
    Machine machine;
    std::vector<HostBlock> blocks;
    uint32_t next_base;
};

static HostPc *host_of(void *ctx) { return static_cast<HostPc *>(ctx); }

// The byte at a linear address, or null where no memory is.
static uint8_t *host_byte(HostPc *h, uint32_t linear)
{
    for (HostBlock &b : h->blocks) {
        if (linear >= b.base && linear - b.base < b.bytes.size())
            return &b.bytes[linear - b.base];
    }
    return nullptr;
}

static uint32_t host_linear(uint16_t segment, uint16_t offset)
{
    return static_cast<uint32_t>(segment) * 16 + offset;
}

static uint16_t host_multiplex(void *, uint16_t ax, uint32_t *entry)
{
    *entry = 0;
    return static_cast<uint16_t>(ax & 0xFF00);   // AL = 0: nothing installed
}

static void host_xms_call(void *, uint32_t, XmsRegs *r)
{
    r->ax = 0;
    r->bx = 0x80;   // function not implemented
    r->dx = 0;
}

static uint32_t host_get_vector(void *, uint8_t) { return 0; }

static void host_ems_call(void *, EmsRegs *r)
{
    r->ax = 0x8400;   // function not defined
}

static void host_video_call(void *, VideoRegs *) {}

static uint16_t host_equipment(void *) { return 0; }

static bool host_dos_allocate(void *ctx, uint16_t paragraphs, uint16_t *segment)
{
    HostPc *h = host_of(ctx);
    uint32_t bytes = static_cast<uint32_t>(paragraphs) * 16;
    if (h->next_base + bytes > HOST_MEMORY_TOP)
        return false;
    HostBlock block;
    block.base = h->next_base;
    try {
        block.bytes.assign(bytes, 0);
        h->blocks.push_back(std::move(block));
    } catch (const std::bad_alloc &) {
        return false;
    }
    *segment = static_cast<uint16_t>(h->next_base / 16);
    h->next_base += bytes;
    return true;
}

// Where nothing is, reads see a floating bus (all ones) and writes vanish.
static uint8_t host_peek8(void *ctx, uint16_t segment, uint16_t offset)
{
    const uint8_t *b = host_byte(host_of(ctx), host_linear(segment, offset));
    return b != nullptr ? *b : 0xFF;
}

static uint16_t host_peek16(void *ctx, uint16_t segment, uint16_t offset)
{
    uint8_t lo = host_peek8(ctx, segment, offset);
    uint8_t hi = host_peek8(ctx, segment, static_cast<uint16_t>(offset + 1));
    return static_cast<uint16_t>(lo | (hi << 8));
}

static void host_poke16(void *ctx, uint16_t segment, uint16_t offset, uint16_t word)
{
    HostPc *h = host_of(ctx);
    if (uint8_t *b = host_byte(h, host_linear(segment, offset)))
        *b = static_cast<uint8_t>(word & 0xFF);
    if (uint8_t *b = host_byte(h, host_linear(segment, static_cast<uint16_t>(offset + 1))))
        *b = static_cast<uint8_t>(word >> 8);
}

HostPc *host_create()
{
    HostPc *h = new (std::nothrow) HostPc;
    if (h == nullptr)
        return nullptr;
    h->machine = Machine{h,
                         host_multiplex,
                         host_xms_call,
                         host_get_vector,
                         host_ems_call,
                         host_video_call,
                         host_equipment,
                         host_dos_allocate,
                         host_peek8,
                         host_peek16,
                         host_poke16};
    h->next_base = static_cast<uint32_t>(HOST_FIRST_SEGMENT) * 16;
    return h;
}

void host_destroy(HostPc *host) { delete host; }

const Machine *host_machine(HostPc *host) { return &host->machine; }
