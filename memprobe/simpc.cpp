// The simulated PC: the XMS and EMS drivers, the video BIOS and DOS memory
// of a machine description, answering with the registers the real services
// use. Every block the program can reach is a real buffer; a bad cell's bit
// is forced after every write, so a pattern check really fails there.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "memprobe/simdesc.h"
#include "memprobe/simpc.h"

namespace {

constexpr uint32_t SIM_HMA_BASE = 0x100000;   // FFFF:0010
// The HMA is what segment FFFFh can reach above 1 MB: offsets 0010h to FFFFh, so 65536 - 16 =
// 65520 bytes.
constexpr uint32_t SIM_HMA_BYTES = 65520;
constexpr uint32_t SIM_ONE_MEGABYTE = 0x100000;
constexpr uint32_t SIM_XMS_ENTRY = 0x0C000020;   // C00:0020, a far address
// The first offset past the device name, which fills bytes 10 to 17 of the driver segment.
constexpr uint16_t SIM_EMS_VECTOR_OFFSET = 0x0012;
constexpr uint16_t SIM_NAME_OFFSET = 10;
constexpr size_t SIM_MAX_DESCRIPTION = 1 << 20;   // bytes; a device never ends

// XMS error codes the simulated driver answers with.
constexpr uint8_t XMS_NOT_IMPLEMENTED = 0x80;
constexpr uint8_t XMS_NO_HMA = 0x90;
constexpr uint8_t XMS_HMA_IN_USE = 0x91;
constexpr uint8_t XMS_HMA_NOT_ALLOCATED = 0x93;
constexpr uint8_t XMS_A20_STILL_ENABLED = 0x94;
constexpr uint8_t XMS_ALL_ALLOCATED = 0xA0;
constexpr uint8_t XMS_NO_HANDLES = 0xA1;
constexpr uint8_t XMS_BAD_HANDLE = 0xA2;
constexpr uint8_t XMS_BAD_SOURCE_HANDLE = 0xA3;
constexpr uint8_t XMS_BAD_SOURCE_OFFSET = 0xA4;
constexpr uint8_t XMS_BAD_DEST_HANDLE = 0xA5;
constexpr uint8_t XMS_BAD_DEST_OFFSET = 0xA6;
constexpr uint8_t XMS_BAD_LENGTH = 0xA7;
constexpr uint8_t XMS_SMALLER_UMB = 0xB0;
constexpr uint8_t XMS_BAD_UMB = 0xB2;

// EMS statuses.
constexpr uint8_t EMS_BAD_HANDLE = 0x83;
constexpr uint8_t EMS_UNDEFINED = 0x84;
constexpr uint8_t EMS_TOO_MANY_PAGES = 0x87;
constexpr uint8_t EMS_NOT_ENOUGH_PAGES = 0x88;
constexpr uint8_t EMS_ZERO_PAGES = 0x89;
constexpr uint8_t EMS_BAD_LOGICAL_PAGE = 0x8A;
constexpr uint8_t EMS_BAD_PHYSICAL_PAGE = 0x8B;
constexpr uint8_t EMS_NO_FRAME = 0x80;
constexpr uint8_t EMS_NO_MAP = 0x8F;

// One forced bit of one byte. A byte with several bad bits has several entries; if two name the
// same bit, the later one wins, because cells_put applies them in order.
struct Stuck {
    uint32_t offset;
    uint8_t mask;
    uint8_t level;
};

// Real memory with its stuck bits.
struct Cells {
    // Its size doubles as the range that sim_resolve answers for, so an empty vector answers
    // nowhere.
    std::vector<uint8_t> bytes;
    // Reads do not look at this list. The bits are forced when a byte is stored, so a store into
    // bytes that bypasses cells_put would lose them.
    std::vector<Stuck> stuck;
};

// Stores a byte as the faulty memory would keep it. With mask 08h, level 1 turns a written 00h
// into 08h, and level 0 turns FFh into F7h. The offset must lie inside bytes.
void cells_put(Cells &c, uint32_t offset, uint8_t value)
{
    for (const Stuck &s : c.stuck) {
        if (s.offset == offset)
            value = s.level ? static_cast<uint8_t>(value | s.mask) : static_cast<uint8_t>(value & ~s.mask);
    }
    c.bytes[offset] = value;
}

// The buffer must already have its size, as cells_make sets it, because the byte at the offset is
// read back here.
void cells_stick(Cells &c, uint32_t offset, uint8_t bit, uint8_t level)
{
    c.stuck.push_back(Stuck{offset, static_cast<uint8_t>(1u << bit), level});
    // Rewriting the current byte makes the stuck bit show at once: a bit stuck at 1 reads as 1 in
    // fresh, zero-filled memory before the program has written there.
    cells_put(c, offset, c.bytes[offset]);
}

// False when the memory cannot be had.
bool cells_make(Cells &c, uint32_t bytes)
{
    try {
        c.bytes.assign(bytes, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// An allocated stretch inside a UMB. Free stretches are not stored; umb_each_gap works them out
// from what lies between these.
struct UmbUse {
    uint16_t start;   // paragraphs from the block's start
    uint16_t size;
};

struct UmbBlock {
    uint16_t segment;
    uint16_t size;   // paragraphs
    Cells cells;
    // The order matters: umb_each_gap takes the space between neighbouring entries as free, and an
    // unsorted list would give wrong sizes.
    std::vector<UmbUse> used;   // sorted by start
};

struct EmbBlock {
    uint16_t handle;
    // Kept so that xms_free can return the same amount to the pool.
    uint16_t kb;
    Cells cells;
};

// The logical page number is the index into pages. Windows refer to a handle by id and not by
// pointer, since ems_handles may move its elements when it grows or shrinks.
struct EmsHandle {
    uint16_t id;
    std::vector<Cells> pages;
};

// A physical page and what is mapped into it.
struct EmsWindow {
    EmsPagePair where;
    uint16_t handle;   // 0 = nothing mapped
    // Has a meaning while handle is not 0, and is then below the page count of that handle, as
    // ems_map checked.
    uint16_t logical;
};

struct DosBlock {
    uint16_t segment;
    Cells cells;
};

}   // namespace

// The whole state of one simulated PC. The callbacks in machine get the address of this object as
// their context, so it must stay where it was allocated.
struct SimPc {
    Machine machine;
    SimDescription d;
    Cells hma;
    bool hma_held;
    // Enables not yet undone by a disable; the A20 line counts as on while this is above 0.
    int a20_count;
    std::vector<UmbBlock> umbs;
    // Free sizes alone, without addresses: an allocated block gets its own buffer, so nothing here
    // has to say where the memory lies.
    std::vector<uint16_t> emb_pool;   // free extended memory blocks, KB
    std::vector<EmbBlock> embs;
    uint16_t next_emb_handle;
    uint32_t handles_free;
    std::vector<EmsHandle> ems_handles;
    uint16_t next_ems_handle;
    uint32_t ems_free;
    std::vector<EmsWindow> windows;
    // How many times function 40h has been answered from the status list; it picks the next entry.
    size_t status_calls;
    // Two bytes, so that a word written to A000:1F2A can be read back whole.
    Cells cell_a000;
    Cells cell_b000;
    Cells ems_driver;
    std::vector<DosBlock> dos;
    uint32_t dos_free;   // paragraphs
    uint16_t next_dos_segment;
};

namespace {

SimPc *sim_of(void *ctx) { return static_cast<SimPc *>(ctx); }

// The base is tested first, so the subtraction cannot wrap. Comparing the distance also avoids
// base + size, and a size of 0 matches nothing.
bool in_range(uint32_t linear, uint32_t base, size_t size) { return linear >= base && linear - base < size; }

// The memory at a linear address and the offset in it; null where nothing
// answers. Above the first megabyte only the HMA exists, and only with A20
// enabled; otherwise the address wraps as on an 8086.
Cells *sim_resolve(SimPc *pc, uint32_t linear, uint32_t *offset)
{
    // The first match wins, so the order of the tests below decides which memory answers where two
    // ranges overlap.
    if (linear >= SIM_ONE_MEGABYTE) {
        if (pc->a20_count > 0) {
            if (pc->d.hma != SimHma::None && in_range(linear, SIM_HMA_BASE, pc->hma.bytes.size())) {
                *offset = linear - SIM_HMA_BASE;
                return &pc->hma;
            }
            return nullptr;
        }
        // With A20 off, FFFF:0010 (100000h) becomes address 0, and FFFF:FFFF (10FFEFh) becomes
        // FFEFh.
        linear -= SIM_ONE_MEGABYTE;
    }
    // A1F2Ah is A000:1F2A as a linear address. When the cell is switched off, the search goes on
    // to the ranges below.
    if (pc->d.cell_a000 && in_range(linear, 0xA1F2A, 2)) {
        *offset = linear - 0xA1F2A;
        return &pc->cell_a000;
    }
    if (pc->d.cell_b000 && in_range(linear, 0xB1F2A, 2)) {
        *offset = linear - 0xB1F2A;
        return &pc->cell_b000;
    }
    for (const EmsWindow &w : pc->windows) {
        uint32_t base = static_cast<uint32_t>(w.where.segment) * 16;
        if (!in_range(linear, base, EMS_WINDOW_BYTES))
            continue;
        for (EmsHandle &h : pc->ems_handles) {
            // The handle test comes first because 0 marks an unmapped window and must not be taken
            // for an id.
            if (w.handle != 0 && h.id == w.handle) {
                *offset = linear - base;
                return &h.pages[w.logical];
            }
        }
        // A window with nothing mapped hides whatever else lies at its address, so it reads as a
        // floating bus and the search stops here.
        return nullptr;
    }
    for (UmbBlock &b : pc->umbs) {
        uint32_t base = static_cast<uint32_t>(b.segment) * 16;
        // The whole block answers, whether or not the program has allocated the paragraph in
        // question.
        if (in_range(linear, base, b.cells.bytes.size())) {
            *offset = linear - base;
            return &b.cells;
        }
    }
    uint32_t driver = static_cast<uint32_t>(SIM_EMS_DRIVER_SEGMENT) * 16;
    if (pc->d.ems && in_range(linear, driver, pc->ems_driver.bytes.size())) {
        *offset = linear - driver;
        return &pc->ems_driver;
    }
    for (DosBlock &b : pc->dos) {
        uint32_t base = static_cast<uint32_t>(b.segment) * 16;
        if (in_range(linear, base, b.cells.bytes.size())) {
            *offset = linear - base;
            return &b.cells;
        }
    }
    return nullptr;
}

// The result can pass 1 MB, up to 10FFEFh for FFFF:FFFF. It is not cut here, because whether it
// wraps depends on A20, which sim_resolve knows.
uint32_t linear_of(uint16_t segment, uint16_t offset) { return static_cast<uint32_t>(segment) * 16 + offset; }

// A floating bus reads all ones; writes to nothing vanish.
uint8_t sim_read(SimPc *pc, uint32_t linear)
{
    uint32_t offset = 0;
    Cells *c = sim_resolve(pc, linear, &offset);
    return c != nullptr ? c->bytes[offset] : 0xFF;
}

void sim_write(SimPc *pc, uint32_t linear, uint8_t value)
{
    uint32_t offset = 0;
    if (Cells *c = sim_resolve(pc, linear, &offset))
        cells_put(*c, offset, value);
}

uint8_t sim_peek8(void *ctx, uint16_t segment, uint16_t offset)
{
    return sim_read(sim_of(ctx), linear_of(segment, offset));
}

// A word at offset FFFFh takes its high byte from offset 0 of the segment.
uint16_t sim_peek16(void *ctx, uint16_t segment, uint16_t offset)
{
    SimPc *pc = sim_of(ctx);
    uint8_t lo = sim_read(pc, linear_of(segment, offset));
    // The two bytes are resolved separately, since they may lie in different memory or one of them
    // in none. The cast brings offset 10000h back to 0.
    uint8_t hi = sim_read(pc, linear_of(segment, static_cast<uint16_t>(offset + 1)));
    return static_cast<uint16_t>(lo | (hi << 8));
}

void sim_poke16(void *ctx, uint16_t segment, uint16_t offset, uint16_t word)
{
    SimPc *pc = sim_of(ctx);
    // Low byte first, as on the PC. Both bytes pass through cells_put when memory answers, so
    // stuck bits apply to words as well.
    sim_write(pc, linear_of(segment, offset), static_cast<uint8_t>(word & 0xFF));
    sim_write(pc, linear_of(segment, static_cast<uint16_t>(offset + 1)), static_cast<uint8_t>(word >> 8));
}

// --- XMS driver -----------------------------------------------------------

void xms_fail(XmsRegs *r, uint8_t code)
{
    // AX = 0 tells the caller that the call failed and BL carries the code; BH is left as it was.
    r->ax = 0;
    r->bx = static_cast<uint16_t>((r->bx & 0xFF00) | code);
}

void xms_ok(XmsRegs *r)
{
    r->ax = 1;
    r->bx = static_cast<uint16_t>(r->bx & 0xFF00);
}

// Calls visit(block, start, size) for every free stretch of every UMB, in
// order, until it returns true.
template <class F>
bool umb_each_gap(const SimPc *pc, F visit)
{
    // In a block of 100 paragraphs with 20 used at 10 and 5 used at 50, the visits are (0, 10),
    // (30, 20) and (55, 45). Stretches of size 0 are visited too, for example between two
    // adjoining allocations, so a visitor must cope with them.
    for (size_t i = 0; i < pc->umbs.size(); i++) {
        const UmbBlock &b = pc->umbs[i];
        uint16_t at = 0;
        for (size_t u = 0; u <= b.used.size(); u++) {
            // The round after the last used entry covers the tail up to the end of the block; for
            // an unused block that is the whole block.
            uint16_t end = u < b.used.size() ? b.used[u].start : b.size;
            if (visit(i, at, static_cast<uint16_t>(end - at)))
                return true;
            if (u < b.used.size())
                at = static_cast<uint16_t>(b.used[u].start + b.used[u].size);
        }
    }
    return false;
}

uint16_t umb_largest(const SimPc *pc)
{
    uint16_t largest = 0;
    // Returning false keeps the walk going, so all stretches are compared.
    umb_each_gap(pc, [&](size_t, uint16_t, uint16_t size) {
        largest = std::max(largest, size);
        return false;
    });
    return largest;
}

// Function 10h: the first free stretch that holds DX paragraphs; else DX =
// the largest stretch and B0h, or the end code when none is left.
void xms_request_umb(SimPc *pc, XmsRegs *r)
{
    uint16_t want = r->dx;
    size_t block = 0;
    uint16_t start = 0;
    // The visitor notes each stretch before it is judged, so block and start are valid just when
    // fits is true. A request for 0 paragraphs is turned down here; otherwise it would match an
    // empty stretch.
    bool fits = want > 0 && umb_each_gap(pc, [&](size_t i, uint16_t at, uint16_t size) {
                    block = i;
                    start = at;
                    return size >= want;
                });
    uint8_t forced = pc->d.xms_errors[0x10];
    // A forced error takes the same way out as a real one, so DX still reports the largest
    // stretch.
    if (!fits || forced != 0) {
        uint16_t largest = umb_largest(pc);
        r->dx = largest;
        xms_fail(r, forced != 0 ? forced : (largest > 0 ? XMS_SMALLER_UMB : pc->d.umb_end));
        return;
    }
    UmbBlock &b = pc->umbs[block];
    UmbUse use{start, want};
    // Inserting behind the last entry with a smaller start keeps the list sorted for umb_each_gap.
    b.used.insert(std::upper_bound(b.used.begin(), b.used.end(), use,
                                   [](const UmbUse &x, const UmbUse &y) { return x.start < y.start; }),
                  use);
    xms_ok(r);
    // Must follow xms_ok, which clears BL and would damage the segment returned in BX.
    r->bx = static_cast<uint16_t>(b.segment + start);
    r->dx = want;
}

// Function 11h: DX = the segment of a UMB this program holds.
void xms_release_umb(SimPc *pc, XmsRegs *r)
{
    if (pc->d.xms_errors[0x11] != 0)
        return xms_fail(r, pc->d.xms_errors[0x11]);
    for (UmbBlock &b : pc->umbs) {
        for (size_t u = 0; u < b.used.size(); u++) {
            // DX has to be the exact start of an allocation; a segment in the middle of one is
            // refused. The sum is taken in 32 bits, so it cannot wrap and match a low segment.
            if (static_cast<uint32_t>(b.segment) + b.used[u].start == r->dx) {
                // Removing the entry is enough to join the stretch with its free neighbours, as
                // gaps are derived from the list.
                b.used.erase(b.used.begin() + static_cast<std::ptrdiff_t>(u));
                return xms_ok(r);
            }
        }
    }
    xms_fail(r, XMS_BAD_UMB);
}

// Function 08h: AX = largest free block, DX = total, in KB. Drivers of
// revision 2.04 or older count the 64 KB of the HMA in both figures.
void xms_query(SimPc *pc, XmsRegs *r)
{
    uint32_t largest = 0;
    uint32_t total = 0;
    for (uint16_t kb : pc->emb_pool) {
        largest = std::max<uint32_t>(largest, kb);
        total += kb;
    }
    // With free blocks of 1024 and 512 KB, such a driver reports 1088 and 1600. An empty pool
    // stays at 0, so that it still gets the error below.
    if (pc->d.xms_revision <= 0x0204) {
        if (largest > 0)
            largest += 64;
        if (total > 0)
            total += 64;
    }
    uint8_t forced = pc->d.xms_errors[0x08];
    if (forced != 0 || largest == 0) {
        r->ax = 0;
        r->dx = 0;
        r->bx = static_cast<uint16_t>((r->bx & 0xFF00) | (forced != 0 ? forced : XMS_ALL_ALLOCATED));
        return;
    }
    // The sums are kept in 32 bits and capped at 65535, since a plain cast could turn a large
    // amount into a small one.
    r->ax = static_cast<uint16_t>(std::min<uint32_t>(largest, 0xFFFF));
    r->dx = static_cast<uint16_t>(std::min<uint32_t>(total, 0xFFFF));
    r->bx = static_cast<uint16_t>(r->bx & 0xFF00);
}

// Function 09h: DX KB from the first free block that holds them.
void xms_allocate(SimPc *pc, XmsRegs *r)
{
    if (pc->d.xms_errors[0x09] != 0)
        return xms_fail(r, pc->d.xms_errors[0x09]);
    if (pc->handles_free == 0)
        return xms_fail(r, XMS_NO_HANDLES);
    uint16_t kb = r->dx;
    // First fit, not best fit. A request for 0 KB takes the first entry and gives a handle without
    // bytes, but fails when the pool is empty.
    auto it = std::find_if(pc->emb_pool.begin(), pc->emb_pool.end(),
                           [kb](uint16_t free_kb) { return free_kb >= kb; });
    if (it == pc->emb_pool.end())
        return xms_fail(r, XMS_ALL_ALLOCATED);
    EmbBlock block;
    block.handle = pc->next_emb_handle;
    block.kb = kb;
    // Done before the pool and the handle counters change, so a failed allocation leaves the
    // driver's state untouched.
    if (!cells_make(block.cells, static_cast<uint32_t>(kb) * 1024))
        return xms_fail(r, XMS_ALL_ALLOCATED);
    // Bad cells are tied to the handle number, and numbers are given out from 1 in order: a cell
    // for handle 2 strikes the second successful allocation. A cell beyond the end of the block
    // has no effect.
    for (const SimBadCell &c : pc->d.bad) {
        if (c.region == SimRegion::Emb && c.index == block.handle && c.offset < block.cells.bytes.size())
            cells_stick(block.cells, c.offset, c.bit, c.level);
    }
    *it = static_cast<uint16_t>(*it - kb);
    if (*it == 0)
        pc->emb_pool.erase(it);
    pc->embs.push_back(std::move(block));
    // The number moves on even when blocks are freed, so a stale handle is not at once valid again
    // for another block.
    pc->next_emb_handle = static_cast<uint16_t>(pc->next_emb_handle + 1);
    pc->handles_free--;
    xms_ok(r);
    r->dx = pc->embs.back().handle;
}

// The pointer is good until embs next changes, as an allocation or a free may move the blocks.
EmbBlock *emb_find(SimPc *pc, uint16_t handle)
{
    for (EmbBlock &b : pc->embs) {
        if (b.handle == handle)
            return &b;
    }
    return nullptr;
}

// Function 0Ah: the block's memory goes back to the free pool.
void xms_free(SimPc *pc, XmsRegs *r)
{
    if (pc->d.xms_errors[0x0A] != 0)
        return xms_fail(r, pc->d.xms_errors[0x0A]);
    for (size_t i = 0; i < pc->embs.size(); i++) {
        if (pc->embs[i].handle == r->dx) {
            // The block returns as an entry of its own and is not joined to others. Taking 300 KB
            // from a pool of 1000 and freeing it leaves 700 and 300, so the largest block is then
            // 700.
            pc->emb_pool.push_back(pc->embs[i].kb);
            pc->embs.erase(pc->embs.begin() + static_cast<std::ptrdiff_t>(i));
            pc->handles_free++;
            return xms_ok(r);
        }
    }
    xms_fail(r, XMS_BAD_HANDLE);
}

// Function 0Bh: moves the bytes of the move structure, one at a time, so
// that a bad cell of the destination keeps its stuck bit.
void xms_move(SimPc *pc, XmsRegs *r)
{
    // All checks come before the first byte is copied, so a refused move changes no memory.
    if (pc->d.xms_errors[0x0B] != 0)
        return xms_fail(r, pc->d.xms_errors[0x0B]);
    const XmsMove &m = *r->move;
    if (m.length % 2 != 0)
        return xms_fail(r, XMS_BAD_LENGTH);
    EmbBlock *source = nullptr;
    EmbBlock *dest = nullptr;
    if (m.source_handle != 0) {
        source = emb_find(pc, m.source_handle);
        if (source == nullptr)
            return xms_fail(r, XMS_BAD_SOURCE_HANDLE);
        // The length is compared with what is left behind the offset, because offset + length
        // could overflow 32 bits. In a block of 1024 bytes, offset 1020 allows 4 bytes, and offset
        // 1024 allows a length of 0.
        if (m.source_offset > source->cells.bytes.size() ||
            m.length > source->cells.bytes.size() - m.source_offset)
            return xms_fail(r, XMS_BAD_SOURCE_OFFSET);
    }
    if (m.dest_handle != 0) {
        dest = emb_find(pc, m.dest_handle);
        if (dest == nullptr)
            return xms_fail(r, XMS_BAD_DEST_HANDLE);
        if (m.dest_offset > dest->cells.bytes.size() || m.length > dest->cells.bytes.size() - m.dest_offset)
            return xms_fail(r, XMS_BAD_DEST_OFFSET);
    }
    // For handle 0 the offset field holds a far address, segment in the high word: 20000010h is
    // 2000:0010, linear 20010h. With a real handle the value is computed but not used.
    uint32_t from =
        linear_of(static_cast<uint16_t>(m.source_offset >> 16), static_cast<uint16_t>(m.source_offset));
    uint32_t to = linear_of(static_cast<uint16_t>(m.dest_offset >> 16), static_cast<uint16_t>(m.dest_offset));
    for (uint32_t i = 0; i < m.length; i++) {
        // Conventional addresses go through sim_read and sim_write, so A20, EMS windows and
        // floating areas count here too. The address runs on linearly and does not wrap at the end
        // of a segment.
        uint8_t byte = source != nullptr ? source->cells.bytes[m.source_offset + i] : sim_read(pc, from + i);
        if (dest != nullptr)
            cells_put(dest->cells, m.dest_offset + i, byte);
        else
            sim_write(pc, to + i, byte);
    }
    xms_ok(r);
}

void xms_request_hma(SimPc *pc, XmsRegs *r)
{
    if (pc->d.xms_errors[0x01] != 0)
        return xms_fail(r, pc->d.xms_errors[0x01]);
    if (pc->d.hma == SimHma::None)
        return xms_fail(r, XMS_NO_HMA);
    // An HMA taken by someone else and one already held by this program give the same code. In the
    // first case hma_held stays false, so a release then fails with 93h.
    if (pc->d.hma == SimHma::Taken || pc->hma_held)
        return xms_fail(r, XMS_HMA_IN_USE);
    pc->hma_held = true;
    xms_ok(r);
}

void xms_release_hma(SimPc *pc, XmsRegs *r)
{
    if (pc->d.xms_errors[0x02] != 0)
        return xms_fail(r, pc->d.xms_errors[0x02]);
    if (!pc->hma_held)
        return xms_fail(r, XMS_HMA_NOT_ALLOCATED);
    pc->hma_held = false;
    xms_ok(r);
}

// Calls nest: after two enables, one disable succeeds but leaves A20 on, and the HMA stays
// reachable until the second.
void xms_local_a20(SimPc *pc, XmsRegs *r, bool enable)
{
    uint8_t forced = pc->d.xms_errors[enable ? 0x05 : 0x06];
    if (forced != 0)
        return xms_fail(r, forced);
    if (enable) {
        pc->a20_count++;
    } else {
        // Refusing here keeps the count from going below 0, where a later enable would not switch
        // A20 on.
        if (pc->a20_count == 0)
            return xms_fail(r, XMS_A20_STILL_ENABLED);
        pc->a20_count--;
    }
    xms_ok(r);
}

// The entry address is ignored. Whether a driver is present is not tested here either; the program
// learns that from sim_multiplex.
void sim_xms_call(void *ctx, uint32_t, XmsRegs *r)
{
    SimPc *pc = sim_of(ctx);
    switch (r->ax >> 8) {
    case 0x00:
        // The revision fills all of BX, so this function has no room for an error code and no
        // forced error is looked up.
        r->ax = pc->d.xms_version;
        r->bx = pc->d.xms_revision;
        // DX tells whether an HMA exists, not whether it is free: it is 1 for a taken one as well.
        r->dx = pc->d.hma != SimHma::None ? 1 : 0;
        return;
    case 0x01: return xms_request_hma(pc, r);
    case 0x02: return xms_release_hma(pc, r);
    case 0x05: return xms_local_a20(pc, r, true);
    case 0x06: return xms_local_a20(pc, r, false);
    case 0x08: return xms_query(pc, r);
    case 0x09: return xms_allocate(pc, r);
    case 0x0A: return xms_free(pc, r);
    case 0x0B: return xms_move(pc, r);
    case 0x10: return xms_request_umb(pc, r);
    case 0x11: return xms_release_umb(pc, r);
    default: return xms_fail(r, XMS_NOT_IMPLEMENTED);
    }
}

// Answers the two XMS calls: 4300h gives AL = 80h when a driver is present, and 4310h gives its
// entry address. Without a driver AL is 0. Any other AX comes back unchanged when a driver is
// present, and entry is 0 in both of those cases.
uint16_t sim_multiplex(void *ctx, uint16_t ax, uint32_t *entry)
{
    SimPc *pc = sim_of(ctx);
    *entry = 0;
    if (!pc->d.xms)
        return static_cast<uint16_t>(ax & 0xFF00);
    if (ax == 0x4300)
        return 0x4380;
    if (ax == 0x4310)
        *entry = SIM_XMS_ENTRY;
    return ax;
}

// --- EMS driver -----------------------------------------------------------

void ems_status_of(EmsRegs *r, uint8_t status)
{
    // The status goes into AH and AL is kept: AX = 4402h with status 0 becomes 0002h.
    r->ax = static_cast<uint16_t>((status << 8) | (r->ax & 0xFF));
}

EmsHandle *ems_find(SimPc *pc, uint16_t id)
{
    for (EmsHandle &h : pc->ems_handles) {
        if (h.id == id)
            return &h;
    }
    return nullptr;
}

// Function 43h: BX pages from the free ones; bad cells of those pages stick.
void ems_allocate(SimPc *pc, EmsRegs *r)
{
    uint16_t pages = r->bx;
    // The total is tested before the free count, so the two codes stay distinct: with 64 pages in
    // all and 40 free, 65 pages give 87h and 41 give 88h.
    if (pages > pc->d.ems_total)
        return ems_status_of(r, EMS_TOO_MANY_PAGES);
    if (pages > pc->ems_free)
        return ems_status_of(r, EMS_NOT_ENOUGH_PAGES);
    // From version 4.0 on, a handle with no pages is granted here; an older driver refuses it.
    if (pages == 0 && pc->d.ems_version < 0x40)
        return ems_status_of(r, EMS_ZERO_PAGES);
    // The handle is built aside and added last. If memory runs out halfway, the pages made so far
    // are released with it and no count has changed.
    EmsHandle h;
    h.id = pc->next_ems_handle;
    try {
        h.pages.resize(pages);
    } catch (const std::bad_alloc &) {
        return ems_status_of(r, EMS_NOT_ENOUGH_PAGES);
    }
    for (Cells &page : h.pages) {
        if (!cells_make(page, EMS_WINDOW_BYTES))
            return ems_status_of(r, EMS_NOT_ENOUGH_PAGES);
    }
    // Here the index is a logical page, not a handle, so the same cell fails in every allocation
    // that is big enough to have that page.
    for (const SimBadCell &c : pc->d.bad) {
        if (c.region == SimRegion::Ems && c.index < pages)
            cells_stick(h.pages[c.index], c.offset, c.bit, c.level);
    }
    pc->ems_handles.push_back(std::move(h));
    pc->next_ems_handle = static_cast<uint16_t>(pc->next_ems_handle + 1);
    pc->ems_free -= pages;
    r->dx = pc->ems_handles.back().id;
    ems_status_of(r, 0);
}

// Function 44h: AL = physical page, BX = logical page (FFFFh unmaps), DX = handle.
void ems_map(SimPc *pc, EmsRegs *r)
{
    // The handle is checked before the page, and also for an unmap, so BX = FFFFh with an unknown
    // handle gives 83h.
    EmsHandle *h = ems_find(pc, r->dx);
    if (h == nullptr)
        return ems_status_of(r, EMS_BAD_HANDLE);
    uint16_t physical = static_cast<uint16_t>(r->ax & 0xFF);
    for (EmsWindow &w : pc->windows) {
        if (w.where.page != physical)
            continue;
        if (r->bx == 0xFFFF) {
            w.handle = 0;
            return ems_status_of(r, 0);
        }
        // sim_resolve indexes pages with this number without a check of its own, so the range has
        // to be settled here.
        if (r->bx >= h->pages.size())
            return ems_status_of(r, EMS_BAD_LOGICAL_PAGE);
        // Mapping over another page just redirects the window. The old page keeps its contents in
        // its handle and shows them again when it is mapped back.
        w.handle = h->id;
        w.logical = r->bx;
        return ems_status_of(r, 0);
    }
    ems_status_of(r, EMS_BAD_PHYSICAL_PAGE);
}

void ems_free(SimPc *pc, EmsRegs *r)
{
    for (size_t i = 0; i < pc->ems_handles.size(); i++) {
        if (pc->ems_handles[i].id != r->dx)
            continue;
        // Windows showing pages of this handle are unmapped first, so that none refers to a handle
        // that no longer exists.
        for (EmsWindow &w : pc->windows) {
            if (w.handle == r->dx)
                w.handle = 0;
        }
        pc->ems_free += static_cast<uint32_t>(pc->ems_handles[i].pages.size());
        pc->ems_handles.erase(pc->ems_handles.begin() + static_cast<std::ptrdiff_t>(i));
        return ems_status_of(r, 0);
    }
    ems_status_of(r, EMS_BAD_HANDLE);
}

// Function 5800h: the mappable physical pages into ES:DI, their count in CX.
void ems_mappable(SimPc *pc, EmsRegs *r)
{
    if (pc->d.ems_version < 0x40)
        return ems_status_of(r, EMS_UNDEFINED);
    if (pc->windows.empty())
        return ems_status_of(r, EMS_NO_MAP);
    // No more than pair_room entries are written, but CX gives the full count, so a caller with a
    // short array must compare the two.
    for (size_t i = 0; i < pc->windows.size() && i < r->pair_room; i++)
        r->pairs[i] = pc->windows[i].where;
    r->cx = static_cast<uint16_t>(pc->windows.size());
    ems_status_of(r, 0);
}

void sim_ems_call(void *ctx, EmsRegs *r)
{
    SimPc *pc = sim_of(ctx);
    uint8_t fn = static_cast<uint8_t>(r->ax >> 8);
    if (!pc->d.ems)
        return ems_status_of(r, EMS_UNDEFINED);
    // Forced errors are looked up by AH - 40h, so 44h uses entry 4. They come before the call does
    // anything: a failed 43h takes no pages, and a failed 40h does not move on in the status list.
    if (fn >= 0x40 && fn < 0x40 + SIM_EMS_FUNCTIONS && pc->d.ems_errors[fn - 0x40] != 0)
        return ems_status_of(r, pc->d.ems_errors[fn - 0x40]);
    switch (fn) {
    case 0x40: {
        const std::vector<uint8_t> &s = pc->d.ems_status;
        // With the list 82h, 00h, the first call answers 82h and all later ones 00h. The list must
        // hold at least one entry, since size() - 1 would wrap for an empty one.
        uint8_t status = s[std::min(pc->status_calls, s.size() - 1)];
        pc->status_calls++;
        return ems_status_of(r, status);
    }
    case 0x41:
        if (!pc->d.ems_frame_present)
            return ems_status_of(r, EMS_NO_FRAME);
        r->bx = pc->d.ems_frame;
        return ems_status_of(r, 0);
    case 0x42:
        r->bx = static_cast<uint16_t>(pc->ems_free);
        r->dx = pc->d.ems_total;
        return ems_status_of(r, 0);
    case 0x43: return ems_allocate(pc, r);
    case 0x44: return ems_map(pc, r);
    case 0x45: return ems_free(pc, r);
    // The version is a single byte, so assigning it to AX also sets AH, the status, to 0.
    case 0x46: r->ax = pc->d.ems_version; return;
    case 0x58:
        if ((r->ax & 0xFF) == 0)
            return ems_mappable(pc, r);
        return ems_status_of(r, EMS_UNDEFINED);
    default: return ems_status_of(r, EMS_UNDEFINED);
    }
}

uint32_t sim_get_vector(void *ctx, uint8_t number)
{
    SimPc *pc = sim_of(ctx);
    // Returned as a far address, segment in the high word. The program can use that segment to
    // look for the device name, which build_memory puts at offset 10.
    if (number == 0x67 && pc->d.ems)
        return (static_cast<uint32_t>(SIM_EMS_DRIVER_SEGMENT) << 16) | SIM_EMS_VECTOR_OFFSET;
    return 0;
}

// --- BIOS and DOS ---------------------------------------------------------

void sim_video_call(void *ctx, VideoRegs *r)
{
    SimPc *pc = sim_of(ctx);
    // A video function that is not supported leaves the registers as they were, which is how a
    // caller can tell: AL does not become 1Ah, and BL stays 10h for function 12h.
    if (r->ax == 0x1A00 && pc->d.video_1a) {
        r->ax = 0x001A;
        // Sets BL to the display code and BH to 0.
        r->bx = pc->d.video_1a_code;
    } else if ((r->ax >> 8) == 0x12 && (r->bx & 0xFF) == 0x10 && pc->d.video_12) {
        r->bx = static_cast<uint16_t>((pc->d.video_12_bh << 8) | pc->d.video_12_bl);
    }
}

uint16_t sim_equipment(void *ctx) { return sim_of(ctx)->d.equipment; }

// Blocks are handed out upwards without gaps: after 800h paragraphs at 1000h, the next block
// starts at 1800h. On failure segment is not written.
bool sim_dos_allocate(void *ctx, uint16_t paragraphs, uint16_t *segment)
{
    SimPc *pc = sim_of(ctx);
    if (paragraphs > pc->dos_free)
        return false;
    DosBlock block;
    block.segment = pc->next_dos_segment;
    if (!cells_make(block.cells, static_cast<uint32_t>(paragraphs) * 16))
        return false;
    pc->dos.push_back(std::move(block));
    pc->dos_free -= paragraphs;
    pc->next_dos_segment = static_cast<uint16_t>(pc->next_dos_segment + paragraphs);
    *segment = pc->dos.back().segment;
    return true;
}

// --- Building -------------------------------------------------------------

// Free extended memory as blocks: the largest first, the rest in blocks no
// larger than it.
void build_emb_pool(SimPc *pc)
{
    // A total of 1000 KB with a largest block of 400 gives 400, 400 and 200. The largest must be
    // above 0 whenever the total is, because blocks of 0 KB would never use up what is left.
    uint32_t left = pc->d.emb_total;
    uint16_t largest = pc->d.emb_largest;
    while (left > 0) {
        uint16_t kb = static_cast<uint16_t>(std::min<uint32_t>(left, largest));
        pc->emb_pool.push_back(kb);
        left -= kb;
    }
}

bool build_memory(SimPc *pc)
{
    const SimDescription &d = pc->d;
    if (d.hma != SimHma::None && !cells_make(pc->hma, SIM_HMA_BYTES))
        return false;
    uint32_t segment = d.umb_segment;
    for (uint16_t size : d.umb_sizes) {
        UmbBlock b;
        b.segment = static_cast<uint16_t>(segment);
        b.size = size;
        if (!cells_make(b.cells, static_cast<uint32_t>(size) * 16))
            return false;
        pc->umbs.push_back(std::move(b));
        // One paragraph is left between UMBs, so they never adjoin: a block of 100h paragraphs at
        // C800h puts the next at C901h.
        segment += size + 1u;
    }
    // Just the HMA and the UMBs exist from the start. Bad cells of EMB and EMS memory wait for
    // xms_allocate and ems_allocate, which create those buffers.
    for (const SimBadCell &c : d.bad) {
        if (c.region == SimRegion::Hma)
            cells_stick(pc->hma, c.offset, c.bit, c.level);
        else if (c.region == SimRegion::Umb)
            cells_stick(pc->umbs[c.index - 1].cells, c.offset, c.bit, c.level);
    }
    if (!cells_make(pc->cell_a000, 2) || !cells_make(pc->cell_b000, 2) ||
        !cells_make(pc->ems_driver, SIM_NAME_OFFSET + 8))
        return false;
    // Copies exactly eight characters with no terminator, so the name in the description must have
    // at least that many.
    for (size_t i = 0; i < 8; i++)
        pc->ems_driver.bytes[SIM_NAME_OFFSET + i] = static_cast<uint8_t>(d.ems_name[i]);
    return true;
}

void build_windows(SimPc *pc)
{
    const SimDescription &d = pc->d;
    if (!d.ems)
        return;
    // A map that is given but empty leaves no windows, so function 5800h fails and no page can be
    // mapped, even if there is a page frame.
    if (d.ems_map_given) {
        for (const EmsPagePair &p : d.ems_map)
            pc->windows.push_back(EmsWindow{p, 0, 0});
    } else if (d.ems_frame_present) {
        // A page of 16 KB is 400h paragraphs, so a frame at D000h gets its pages at D000h, D400h,
        // D800h and DC00h.
        for (uint16_t k = 0; k < 4; k++)
            pc->windows.push_back(
                EmsWindow{EmsPagePair{static_cast<uint16_t>(d.ems_frame + k * 0x400), k}, 0, 0});
    }
}

}   // namespace

// The description is parsed first because the buffers are sized from it. Any failure returns null
// with error set, and the half-built PC is freed by the unique_ptr.
SimPc *simpc_parse(std::string_view text, const char *name, std::string *error)
{
    std::unique_ptr<SimPc> pc(new (std::nothrow) SimPc{});
    if (!pc) {
        *error = std::string(name) + ": out of memory";
        return nullptr;
    }
    std::string message;
    if (!simdesc_parse(text, &pc->d, &message)) {
        *error = std::string(name) + ", " + message;
        return nullptr;
    }
    if (!build_memory(pc.get())) {
        *error = std::string(name) + ": out of memory";
        return nullptr;
    }
    build_emb_pool(pc.get());
    build_windows(pc.get());
    // Both handle counters start at 1 because 0 is reserved: it means conventional memory in an
    // XMS move and an unmapped EMS window.
    pc->next_emb_handle = 1;
    pc->handles_free = pc->d.handles;
    pc->next_ems_handle = 1;
    pc->ems_free = pc->d.ems_free;
    pc->dos_free = pc->d.dos_paragraphs;
    pc->next_dos_segment = SIM_DOS_FIRST_SEGMENT;
    SimPc *p = pc.get();
    pc->machine = Machine{p,
                          sim_multiplex,
                          sim_xms_call,
                          sim_get_vector,
                          sim_ems_call,
                          sim_video_call,
                          sim_equipment,
                          sim_dos_allocate,
                          sim_peek8,
                          sim_peek16,
                          sim_poke16};
    // Ownership passes to the caller, who ends it with simpc_destroy.
    return pc.release();
}

SimPc *simpc_load(const char *path, std::string *error)
{
    std::string text;
    std::FILE *f = std::fopen(path, "rb");
    bool ok = f != nullptr;
    char buffer[4096];
    while (ok) {
        size_t n = std::fread(buffer, 1, sizeof buffer, f);
        text.append(buffer, n);
        // Checked after each piece, so an endless input is given up at most 4096 bytes past the
        // limit.
        if (text.size() > SIM_MAX_DESCRIPTION) {
            std::fclose(f);
            *error = std::string("the machine description ") + path + " is larger than 1 MB";
            return nullptr;
        }
        // A short read means either the end of the file or an error, and ferror tells which. A
        // file whose size is a multiple of 4096 ends with a read of 0 bytes.
        if (n < sizeof buffer) {
            ok = std::ferror(f) == 0;
            break;
        }
    }
    if (f != nullptr)
        std::fclose(f);
    if (!ok) {
        *error = std::string("cannot read the machine description ") + path;
        return nullptr;
    }
    return simpc_parse(text, path, error);
}

void simpc_destroy(SimPc *pc) { delete pc; }

// The machine is part of the PC, so the pointer is valid until simpc_destroy.
const Machine *simpc_machine(SimPc *pc) { return &pc->machine; }

// Counts what the program has taken and not given back. Nothing takes DOS blocks off their list,
// so that figure is the number of successful DOS allocations.
SimHeld simpc_held(const SimPc *pc)
{
    SimHeld held{pc->hma_held,
                 pc->a20_count,
                 0,
                 static_cast<int>(pc->embs.size()),
                 static_cast<int>(pc->ems_handles.size()),
                 static_cast<int>(pc->dos.size())};
    // Counts allocations, not blocks: two pieces taken from one UMB add 2.
    for (const UmbBlock &b : pc->umbs)
        held.umb_chunks += static_cast<int>(b.used.size());
    return held;
}
