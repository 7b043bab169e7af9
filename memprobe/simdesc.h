// The machine description of a simulated PC: one setting per line, read
// into a plain record that the simulation is built from. Owns nothing but
// the record; every malformed line is refused with its number.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memprobe/machine.h"

enum class SimHma : uint8_t { None, Free, Taken };
enum class SimRegion : uint8_t { Hma, Umb, Emb, Ems };

// A memory cell whose bit is stuck: region (with its block, handle or page)
// and the byte offset in it.
struct SimBadCell {
    SimRegion region;
    uint32_t index;    // UMB block (from 1), EMB handle, EMS logical page (from 0)
    uint32_t offset;   // byte in the region
    uint8_t bit;       // 0..7
    uint8_t level;     // 0 or 1: the value the bit always holds
    int line;
};

constexpr int SIM_XMS_FUNCTIONS = 0x12;   // functions 00h..11h
constexpr int SIM_EMS_FUNCTIONS = 0x60;   // functions 40h..5Fh by AH
constexpr uint16_t SIM_EMS_MAX_PAGES = 2048;
constexpr uint16_t SIM_DOS_FIRST_SEGMENT = 0x1000;
constexpr uint16_t SIM_DOS_MAX_PARAGRAPHS = 0x9000;
constexpr uint16_t SIM_EMS_DRIVER_SEGMENT = 0x0C00;   // holds the device name
constexpr uint32_t EMS_WINDOW_BYTES = 16384;

struct SimDescription {
    bool xms = false;
    uint16_t xms_version = 0;    // BCD
    uint16_t xms_revision = 0;   // BCD
    SimHma hma = SimHma::None;
    int hma_line = 0;
    uint8_t xms_errors[SIM_XMS_FUNCTIONS] = {};   // forced error per function, 0 = none
    std::vector<uint16_t> umb_sizes;              // free UMBs in paragraphs
    int umb_line = 0;
    uint16_t umb_segment = 0xC800;   // where the first UMB starts
    int umb_segment_line = 0;
    uint8_t umb_end = 0xB1;   // error when no UMB is left
    uint16_t emb_total = 0;   // free extended memory, KB
    uint16_t emb_largest = 0;
    uint16_t handles = 32;   // free EMB handles

    bool ems = false;
    uint8_t ems_version = 0;   // BCD byte
    uint16_t ems_total = 0;    // 16 KB pages
    uint16_t ems_free = 0;
    int ems_pages_line = 0;
    bool ems_frame_present = true;
    uint16_t ems_frame = 0xD000;
    int ems_frame_line = 0;
    bool ems_map_given = false;         // else the four pages of the page frame
    std::vector<EmsPagePair> ems_map;   // empty when given = function 5800h fails
    int ems_map_line = 0;
    std::vector<uint8_t> ems_status = {0};   // answers of function 40h; the last repeats
    uint8_t ems_errors[SIM_EMS_FUNCTIONS] = {};
    std::string ems_name = "EMMXXXX0";

    bool video_1a = false;   // function 1Ah supported
    uint8_t video_1a_code = 0;
    bool video_12 = false;   // function 12h/BL=10h supported
    uint8_t video_12_bl = 0;
    uint8_t video_12_bh = 0;
    uint16_t equipment = 0;
    bool cell_a000 = true;   // the cell at A000:1F2A answers
    int cell_a000_line = 0;
    bool cell_b000 = true;
    int cell_b000_line = 0;
    uint16_t dos_paragraphs = 0x2000;   // free conventional memory
    int dos_line = 0;

    std::vector<SimBadCell> bad;
};

// Reads the description text; false and "line N: ..." in error when malformed.
bool simdesc_parse(std::string_view text, SimDescription *d, std::string *error);
