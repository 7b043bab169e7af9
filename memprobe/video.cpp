// The video report of the memory checker: the adapter from the video BIOS or
// the equipment word, and on colour EGA and VGA cards the spare video memory
// that Kestrane could use for schedule data.
#include "memprobe/probe.h"

enum class Adapter { None, Mda, Cga, EgaColour, EgaMono, VgaColour, VgaMono, McgaColour, McgaMono };

// Active display codes of video function 1Ah, indexed by code; anything
// beyond the table is taken for a CGA.
static constexpr Adapter DISPLAY_CODES[] = {
    Adapter::None,         // 00h
    Adapter::Mda,          // 01h
    Adapter::Cga,          // 02h
    Adapter::Cga,          // 03h (unknown)
    Adapter::EgaColour,    // 04h
    Adapter::EgaMono,      // 05h
    Adapter::Cga,          // 06h (unknown)
    Adapter::VgaMono,      // 07h
    Adapter::VgaColour,    // 08h
    Adapter::Cga,          // 09h (unknown)
    Adapter::McgaColour,   // 0Ah
    Adapter::McgaMono,     // 0Bh
    Adapter::McgaColour,   // 0Ch
};

// Video function 12h with BL = 10h (EGA information): BL = memory code, BH =
// 0 for colour; BL comes back as 10h when there is no EGA BIOS.
static VideoRegs video_ega_info(Probe *p)
{
    VideoRegs r{0x1200, 0x0010};
    p->m->video_call(p->m->ctx, &r);
    return r;
}

static Adapter video_adapter(Probe *p)
{
    VideoRegs r{0x1A00, 0x0000};
    p->m->video_call(p->m->ctx, &r);
    if ((r.ax & 0xFF) == 0x1A) {
        uint8_t code = static_cast<uint8_t>(r.bx & 0xFF);
        return code < sizeof DISPLAY_CODES / sizeof DISPLAY_CODES[0] ? DISPLAY_CODES[code] : Adapter::Cga;
    }
    r = video_ega_info(p);
    if ((r.bx & 0xFF) != 0x10)
        return (r.bx >> 8) == 0 ? Adapter::EgaColour : Adapter::EgaMono;
    switch ((p->m->equipment(p->m->ctx) >> 4) & 3) {
    case 1:
    case 2: return Adapter::Cga;
    case 3: return Adapter::Mda;
    default: return Adapter::None;
    }
}

// True when the word at segment:1F2A keeps a value written to it; the word is
// restored afterwards.
static bool video_cell_answers(Probe *p, uint16_t segment)
{
    const uint16_t offset = 0x1F2A;
    uint16_t saved = p->m->peek16(p->m->ctx, segment, offset);
    p->m->poke16(p->m->ctx, segment, offset, 0xAEF0);
    uint16_t value = p->m->peek16(p->m->ctx, segment, offset);
    p->m->poke16(p->m->ctx, segment, offset, saved);
    return value == 0xAEF0;
}

// KB of display memory nobody uses: the graphics segment when it is not
// mapped, and the monochrome text segment when that does not answer either.
static uint32_t video_spare(Probe *p)
{
    VideoRegs r = video_ega_info(p);
    if ((r.bx & 0xFF) < 3)
        return 0;
    if (video_cell_answers(p, 0xA000))
        return 0;
    uint32_t spare = 84;
    if (!video_cell_answers(p, 0xB000))
        spare += 32;
    return spare;
}

uint32_t video_report(Probe *p, bool no_xms, bool trouble)
{
    Adapter adapter = video_adapter(p);
    if (adapter != Adapter::EgaColour && adapter != Adapter::VgaColour)
        return 0;
    uint32_t spare = video_spare(p);
    if (spare == 0)
        return 0;
    probe_newline(p);
    probe_newline(p);
    probe_write(p, "VIDEO Memory:");
    write_card(p, spare, 3);
    probe_write(p, " KB is available for schedule data from your video card,");
    probe_newline(p);
    probe_write(p, "              although this memory is usually pretty slow in comparison");
    probe_newline(p);
    probe_write(p, "              to regular memory.");
    probe_newline(p);
    if (no_xms)
        probe_write(p, "              Since you don't have XMS, it may be worth considering.");
    else
        probe_write(p, "              Try Kestrane with just XMS memory, and see if that is enough.");
    probe_newline(p);
    probe_newline(p);
    if (trouble) {
        probe_write(p, "         To use the video memory, call Kestrane technical support.");
    } else {
        probe_write(p, "         To use the video memory, try this command:");
        probe_newline(p);
        probe_newline(p);
        probe_write(p, "             KE ADDIN IS KEVIDMEM");
        probe_support_lines(p);
    }
    return spare;
}
