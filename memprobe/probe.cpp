// The memory checker's main sequence, its pattern tests and the advice that
// tells the user how to start Kestrane around faulty memory or drivers.
#include "memprobe/probe.h"

// The number the support lines ask the user to call.
static constexpr char SUPPORT_TELEPHONE[] = "(555) 014-2270";

// Writes bytes / 2 words of the pattern from b on.
void probe_fill(Probe *p, MemBlock b, uint32_t bytes, uint16_t pattern)
{
    for (uint32_t i = 0; i < bytes / 2; i++)
        p->m->poke16(p->m->ctx, b.segment, static_cast<uint16_t>(b.offset + 2 * i), pattern);
}

// True when all bytes / 2 words from b on hold the pattern.
bool probe_check(Probe *p, MemBlock b, uint32_t bytes, uint16_t pattern)
{
    for (uint32_t i = 0; i < bytes / 2; i++) {
        if (p->m->peek16(p->m->ctx, b.segment, static_cast<uint16_t>(b.offset + 2 * i)) != pattern) {
            p->memory_good = false;
            return false;
        }
    }
    return true;
}

// Fills and checks with each pattern of the set in ascending order; stops at
// the first failure.
bool probe_test_patterns(Probe *p, MemBlock b, uint32_t bytes, uint16_t set)
{
    for (int i = 1; i <= 8; i++) {
        if ((set & (1u << i)) == 0)
            continue;
        probe_fill(p, b, bytes, PROBE_PATTERNS[i]);
        if (!probe_check(p, b, bytes, PROBE_PATTERNS[i]))
            return false;
    }
    return true;
}

void probe_support_lines(Probe *p)
{
    probe_newline(p);
    probe_newline(p);
    probe_write(p, "      Please call Kestrane technical support at ");
    probe_write(p, SUPPORT_TELEPHONE);
    probe_write(p, " to see how to add this");
    probe_newline(p);
    probe_write(p, "      to your KE.BAT file or the KESTRANE= environment variable.");
}

// The advice block after the EMS report, when either driver gave trouble.
static void probe_advice(Probe *p, bool xms_failed, bool ems_failed)
{
    probe_newline(p);
    probe_write(p, "Because of the above errors, PLEASE USE KESTRANE THIS WAY:");
    probe_newline(p);
    probe_newline(p);
    if (xms_failed && ems_failed)
        probe_write(p, "     KE ADDIN IS (-KEXMS,-KEEMS)");
    else if (xms_failed)
        probe_write(p, "     KE ADDIN IS -KEXMS");
    else
        probe_write(p, "     KE ADDIN IS -KEEMS");
    probe_support_lines(p);
}

void probe_run(const Machine *m, const ProbeOut *out)
{
    Probe probe{};
    Probe *p = &probe;
    p->m = m;
    p->out = out;
    p->memory_good = true;
    p->xms_trouble = false;
    bool no_xms = false;
    bool xms_failed = false;
    uint32_t counted = 0;   // bytes of extra memory for schedule data

    if (xms_detect(p)) {
        probe_write(p, "XMS Driver specification rev: ");
        write_bcd_version(p, p->xms_version);
        probe_write(p, ", driver version : ");
        write_bcd_version(p, p->xms_revision);
        counted += hma_report(p);
        counted += umb_report(p);
        emb_report(p);
        xms_failed = p->xms_trouble || !p->memory_good;
    } else {
        probe_write(p, "No XMS Driver detected.");
        no_xms = true;
    }
    probe_newline(p);
    bool ems_failed = !ems_report(p);
    if (xms_failed || ems_failed)
        probe_advice(p, xms_failed, ems_failed);
    xms_release(p);
    counted += video_report(p, no_xms, xms_failed || ems_failed) * 1024;
    probe_newline(p);
    probe_newline(p);
    probe_write(p, "Total available extra schedule data   : ");
    write_kb(p, kb_text(counted / 1024.0));
    probe_write(p, " KB.");
    probe_newline(p);
}
