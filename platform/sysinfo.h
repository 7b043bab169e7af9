// What DOS told a driver about its machine: the largest free memory block,
// the active code page and the program's own path; temporary files; and the
// system's words for why the last call failed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Bytes available for allocation (capped to 32 bits), or the figure a test
// injected with sys_set_free_memory or the environment variable
// KGR_FREE_MEMORY (bytes).
uint32_t sys_largest_free_block();
void sys_set_free_memory(int64_t bytes);   // negative = ask the system again

// The active code page: 437 on this platform, unless a test set another.
int sys_active_codepage();
void sys_set_codepage(int codepage);

// The program's real path (/proc/self/exe, else argv0) into out; false when
// it does not fit.
bool sys_program_path(const char *argv0, char *out, size_t size);

// The directory temporary files go in: $TMPDIR when it is set and not empty,
// else /tmp.
const char *sys_temporary_directory();
// A new temporary file in sys_temporary_directory(), open for reading and
// writing and unlinked at once, so that nothing of it is left however the
// program ends; null (errno says why) when it cannot be made.
std::FILE *sys_temporary_file();

// The system's reason for the failure of the last system or C library call
// (errno, which stays as it is), in the words of the C locale ("No such file
// or directory"), whatever the user's locale: the texts stand in English
// messages. Valid until the next call.
const char *sys_error_text();
// The same for a reason kept from an earlier call (an errno value).
const char *sys_error_text(int error);
