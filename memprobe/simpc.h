// A simulated PC under the memory checker, built from a machine description:
// an XMS driver with HMA, UMBs and extended memory, an EMS driver with its
// page frames, a video BIOS, and real memory behind every block, in which
// bad cells keep their stuck bit. Owns all of that memory.
#pragma once
#include <string>
#include <string_view>

#include "memprobe/machine.h"

struct SimPc;

// What the program still holds at a moment (tests look after a run).
struct SimHeld {
    bool hma;          // the HMA is allocated
    int a20_enabled;   // local A20 enables not undone
    int umb_chunks;
    int emb_blocks;
    int ems_handles;
    int dos_blocks;
};

// Builds the PC from a description file or text; null and a message naming
// the file and line when it is malformed.
SimPc *simpc_load(const char *path, std::string *error);
SimPc *simpc_parse(std::string_view text, const char *name, std::string *error);
void simpc_destroy(SimPc *pc);   // accepts null
const Machine *simpc_machine(SimPc *pc);
SimHeld simpc_held(const SimPc *pc);
