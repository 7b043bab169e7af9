// The host machine under the memory checker: what this Linux system really
// offers in DOS terms. No XMS driver, no EMS driver and no video BIOS answer;
// DOS memory blocks are real heap memory. Owns those blocks.
#pragma once
#include "memprobe/machine.h"

struct HostPc;

HostPc *host_create();             // null when memory is short
void host_destroy(HostPc *host);   // accepts null; frees the DOS blocks
const Machine *host_machine(HostPc *host);
