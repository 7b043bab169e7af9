// The memory checker: probes the XMS driver, the EMS driver and the video
// adapter of one machine, tests every block it obtains with bit patterns and
// writes the report with its advice. Owns the state of one run (Probe).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "memprobe/machine.h"

// Where the report goes: text of n bytes at a time.
struct ProbeOut {
    void (*write)(void *ctx, const char *text, size_t n);
    void *ctx;
};

// Test patterns 1 to 8 (index 0 unused); a pattern set has bit i for pattern i.
constexpr uint16_t PROBE_PATTERNS[9] = {
    0x0000, 0x5555, 0xAAAA, 0xFFFF, 0x0000, 0xFF00, 0x00FF, 0xF0F0, 0x0F0F,
};
constexpr uint16_t PROBE_ALL_PATTERNS = 0x1FE;
constexpr uint16_t PROBE_EMS_PATTERNS = 0x84;   // 0xAAAA and 0xF0F0

constexpr uint16_t UMB_CHUNK_PARAGRAPHS = 1024;
constexpr int UMB_MAX_CHUNKS = 98;
constexpr int EMB_MAX_BLOCKS = 30;
constexpr uint32_t EMS_PAGE_BYTES = 16384;
constexpr int EMS_MAX_FRAMES = 4;
constexpr uint32_t EMB_UNIT_BYTES = 1024;
constexpr uint16_t DOS_BLOCK_PARAGRAPHS = 1024;
constexpr uint16_t HMA_SEGMENT = 0xFFFF;
constexpr uint16_t HMA_OFFSET = 0x0010;
constexpr uint32_t HMA_BYTES = 65520;   // 0x0FFF paragraphs

// Memory the checker addresses directly.
struct MemBlock {
    uint16_t segment;
    uint16_t offset;
};

struct Probe {
    const Machine *m;
    const ProbeOut *out;
    bool memory_good;   // no pattern check has failed
    bool xms_trouble;   // the XMS driver gave a serious error
    // XMS interface state
    bool xms_initialised;
    bool xms_present;
    bool xms_result;   // first result of xms_detect
    uint32_t xms_entry;
    uint16_t xms_version;    // BCD
    uint16_t xms_revision;   // BCD
    bool umb_usable;
    bool hma_usable;
    bool emb_usable;
    uint8_t hma_error;
    uint8_t a20_error;
    XmsMove move;
    // The DOS transfer block of the EMB test (left to DOS at the end)
    bool dos_block;
    uint16_t dos_segment;
};

// Runs the whole check on machine m and writes the report to out.
void probe_run(const Machine *m, const ProbeOut *out);

// Output routines (report.cpp).
void probe_write(Probe *p, const char *text);
void probe_newline(Probe *p);
void write_card(Probe *p, uint32_t n, int width);   // right-aligned decimal, never cut
void write_hex(Probe *p, uint32_t n, int width);    // four upper-case digits
void write_version(Probe *p, uint32_t v, uint32_t base);
std::string kb_text(double x);                      // integer part, "0" below 1
void write_kb(Probe *p, const std::string &text);   // right-aligned in 5 columns
void write_bcd_version(Probe *p, uint16_t v);       // an XMS BCD word as 3.00

// Memory tests (probe.cpp); a failed check clears memory_good.
void probe_fill(Probe *p, MemBlock b, uint32_t bytes, uint16_t pattern);
bool probe_check(Probe *p, MemBlock b, uint32_t bytes, uint16_t pattern);
bool probe_test_patterns(Probe *p, MemBlock b, uint32_t bytes, uint16_t set);

// XMS driver access and reports (xms.cpp); codes are 0 or the driver's error.
bool xms_detect(Probe *p);
void xms_release(Probe *p);
uint8_t umb_request(Probe *p, uint16_t *segment, uint16_t *size);
uint8_t umb_release(Probe *p, uint16_t segment);
uint8_t xms_query_free(Probe *p, uint16_t *largest, uint16_t *total);
uint8_t emb_allocate(Probe *p, uint16_t kb, uint16_t *handle);
uint8_t emb_free(Probe *p, uint16_t handle);
uint8_t emb_copy_in(Probe *p, uint32_t length, uint16_t handle, uint32_t offset, MemBlock source);
uint8_t emb_copy_out(Probe *p, uint32_t length, uint16_t handle, uint32_t offset, MemBlock dest);
void xms_error(Probe *p, uint8_t code);
uint32_t hma_report(Probe *p);   // bytes counted
uint32_t umb_report(Probe *p);   // bytes counted
void emb_report(Probe *p);

// EMS report (ems.cpp): true when the EMS driver gave no trouble.
bool ems_report(Probe *p);

// Video report (video.cpp): the spare video memory in KB.
uint32_t video_report(Probe *p, bool no_xms, bool trouble);

// The support lines that close the advice.
void probe_support_lines(Probe *p);
