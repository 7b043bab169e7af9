// EMS driver access and the EMS report of the memory checker: detection by
// the driver's device name, the page counts, the usable page frames and the
// test of every free page through every frame.
#include "memprobe/probe.h"

static constexpr char EMS_DEVICE_NAME[] = "EMMXXXX0";
static constexpr uint16_t EMS_NAME_OFFSET = 10;
static constexpr int EMS_MAX_PAIRS = 64;

// A page frame: present or absent, and its segment.
struct EmsFrame {
    bool present;
    uint16_t segment;
};

// Calls interrupt 67h with AX = ax; returns the status in AH.
static uint8_t ems_function(Probe *p, uint16_t ax, EmsRegs *r)
{
    r->ax = ax;
    p->m->ems_call(p->m->ctx, r);
    return static_cast<uint8_t>(r->ax >> 8);
}

static uint8_t ems_status(Probe *p)
{
    EmsRegs r{};
    return ems_function(p, 0x4000, &r);
}

// The device name at offset 10 of the interrupt 67h handler's segment, and a
// good status.
static bool ems_detect(Probe *p)
{
    uint16_t segment = static_cast<uint16_t>(p->m->get_vector(p->m->ctx, 0x67) >> 16);
    for (uint16_t i = 0; i < 8; i++) {
        uint8_t c = p->m->peek8(p->m->ctx, segment, static_cast<uint16_t>(EMS_NAME_OFFSET + i));
        if (c != static_cast<uint8_t>(EMS_DEVICE_NAME[i]))
            return false;
    }
    return ems_status(p) == 0;
}

static uint8_t ems_version(Probe *p)
{
    EmsRegs r{};
    ems_function(p, 0x4600, &r);
    return static_cast<uint8_t>(r.ax & 0xFF);
}

static uint8_t ems_page_counts(Probe *p, uint16_t *free_pages, uint16_t *total)
{
    EmsRegs r{};
    uint8_t status = ems_function(p, 0x4200, &r);
    *free_pages = r.bx;
    *total = r.dx;
    return status;
}

static uint16_t ems_page_frame(Probe *p)
{
    EmsRegs r{};
    return ems_function(p, 0x4100, &r) == 0 ? r.bx : 0xFFFF;
}

// Fills frames[0..3]; returns the number of frames the driver offers.
// A driver below 4.0 has the four 16 KB pages of its page frame; 4.0 and
// later list their mappable physical pages. A page frame the driver cannot
// name (0xFFFF) gives no frames rather than pages at FFFF:0000.
static int ems_frames(Probe *p, uint8_t version, EmsFrame frames[EMS_MAX_FRAMES])
{
    for (int k = 0; k < EMS_MAX_FRAMES; k++)
        frames[k] = EmsFrame{false, 0};
    if (version < 0x40) {
        uint16_t frame = ems_page_frame(p);
        if (frame == 0xFFFF)
            return 0;
        for (int k = 0; k < EMS_MAX_FRAMES; k++)
            frames[k] = EmsFrame{true, static_cast<uint16_t>(frame + k * 0x400)};
        return EMS_MAX_FRAMES;
    }
    EmsPagePair pairs[EMS_MAX_PAIRS] = {};
    EmsRegs r{};
    r.pairs = pairs;
    r.pair_room = EMS_MAX_PAIRS;
    if (ems_function(p, 0x5800, &r) != 0)
        return 0;
    int count = r.cx < EMS_MAX_PAIRS ? r.cx : EMS_MAX_PAIRS;
    for (int i = 0; i < count; i++) {
        if (pairs[i].page < EMS_MAX_FRAMES)
            frames[pairs[i].page] = EmsFrame{true, pairs[i].segment};
    }
    return count;
}

static bool ems_allocate(Probe *p, uint16_t pages, uint16_t *handle)
{
    EmsRegs r{};
    r.bx = pages;
    if (ems_function(p, 0x4300, &r) != 0)
        return false;
    *handle = r.dx;
    return true;
}

static bool ems_map(Probe *p, uint16_t handle, uint16_t logical, uint8_t physical)
{
    EmsRegs r{};
    r.bx = logical;
    r.dx = handle;
    return ems_function(p, static_cast<uint16_t>(0x4400 | physical), &r) == 0;
}

static void ems_free(Probe *p, uint16_t *handle)
{
    EmsRegs r{};
    r.dx = *handle;
    if (ems_function(p, 0x4500, &r) == 0)
        *handle = 0;
}

// Maps every free page into every present frame and tests it with patterns
// 0xAAAA and 0xF0F0; the frame segments are listed as they are tested.
static bool ems_page_test(Probe *p, uint8_t version, uint16_t free_pages)
{
    EmsFrame frames[EMS_MAX_FRAMES];
    int n = ems_frames(p, version, frames);
    if (n == 0) {
        probe_newline(p);
        probe_write(p, "No page frames available!");
        return false;
    }
    if (n > EMS_MAX_FRAMES)
        n = EMS_MAX_FRAMES;
    probe_write(p, " pages: ");
    uint16_t handle = 0;
    if (!ems_allocate(p, free_pages, &handle)) {
        probe_newline(p);
        probe_write(p, "I can't allocate the free pages.");
        return false;
    }
    bool good = true;
    bool first = true;
    for (int f = 1; f <= n && good; f++) {
        const EmsFrame &frame = frames[f - 1];
        if (!frame.present)
            continue;
        if (!first)
            probe_write(p, ", ");
        first = false;
        write_hex(p, frame.segment, 4);
        for (uint32_t l = 1; l <= free_pages && good; l++) {
            if (!ems_map(p, handle, static_cast<uint16_t>(l - 1), static_cast<uint8_t>(f - 1))) {
                good = false;
                probe_newline(p);
                probe_write(p, "EMS page cannout be mapped.");
            } else if (!probe_test_patterns(p, MemBlock{frame.segment, 0}, EMS_PAGE_BYTES,
                                            PROBE_EMS_PATTERNS)) {
                good = false;
                probe_newline(p);
                probe_write(p, "EMS page contains bad memory.");
            }
            if (!good) {
                probe_write(p, "  Page ");
                write_card(p, l, 3);
                probe_write(p, ", Frame ");
                write_card(p, static_cast<uint32_t>(f), 2);
                probe_write(p, " (");
                write_hex(p, frame.segment, 4);
                probe_write(p, ")");
            }
        }
    }
    ems_free(p, &handle);
    return good;
}

bool ems_report(Probe *p)
{
    if (!ems_detect(p)) {
        probe_write(p, "No EMS Driver detected.");
        return true;
    }
    uint8_t status = ems_status(p);
    if (status != 0) {
        probe_write(p, "EMS Driver error (bad status): ");
        write_card(p, status, 5);
        return false;
    }
    probe_write(p, "EMS Driver version          : ");
    uint8_t version = ems_version(p);
    write_version(p, version, 16);
    uint16_t free_pages = 0;
    uint16_t total = 0;
    status = ems_page_counts(p, &free_pages, &total);
    if (status != 0) {
        probe_newline(p);
        probe_write(p, "EMS Driver allocation error  : ");
        write_card(p, status, 5);
        return false;
    }
    probe_newline(p);
    probe_write(p, "EMS (swapping data space)   : ");
    write_kb(p, kb_text(free_pages * 16.0));
    probe_write(p, " KB free");
    if (total != free_pages) {
        probe_write(p, " out of ");
        probe_write(p, kb_text(total * 16.0).c_str());
        probe_write(p, " KB total");
    }
    probe_write(p, ".");
    if (free_pages == 0)
        return true;
    probe_newline(p);
    probe_write(p, "    Testing");
    return ems_page_test(p, version, free_pages);
}
