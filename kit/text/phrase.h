// The phrases file: every user-visible text, addressed by section and phrase
// number in a file of CRC-checked 1024-byte blocks. Owns the one open phrases
// file, its index, a one-block cache and the shared message buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include "kit/text/format.h"

constexpr int PHRASE_BLOCK_SIZE = 1024;    // every block of the file
constexpr int PHRASE_TEXT_SIZE = 256;      // message_text's phrase buffer
constexpr int PHRASE_MESSAGE_SIZE = 512;   // message_text's result, plus NUL
constexpr int FATAL_MESSAGE_SIZE = 160;    // fatal_message's result, plus NUL

// Why the phrases file cannot be used.
enum class PhraseFault : uint8_t {
    None,
    Unreadable,   // the system refused to open or read it (error)
    Empty,        // the file holds no byte
    Cut,          // the file ends inside block (it holds bytes)
    Missing,      // block, which the index names, lies past the file's blocks
    Damaged,      // block's number or check value is wrong, or its entries leave it
    Tables,       // the section table does not fit its block (block 1) or names
                  // index positions the index does not have
    NoMemory,     // no memory for the section table or the index
    Version,      // phrase 9999 of section 4 is not the version text
};

struct PhraseProblem {
    PhraseFault fault = PhraseFault::None;
    int error = 0;        // Unreadable: errno
    int32_t block = 0;    // the block at fault, from 1
    int32_t blocks = 0;   // Missing: the whole blocks the file holds
    int64_t bytes = 0;    // Cut: the file's length
};

// Opens the phrases file read-only and loads header, section table and index;
// a file already open is closed first. False leaves the file closed, with
// the reason in *problem when given.
bool phrase_open(const char *path, PhraseProblem *problem = nullptr);
void phrase_close();
// Checks the open file whole: every block it holds (number and check value,
// a message block's entries inside it), that it ends after a whole block,
// that every block its index names is there and that the sections name
// positions of the index. A fault of None when all is well.
PhraseProblem phrase_check_file();
// What is wrong with the phrases file at path, on standard error before the
// phrases can be used: the fixed message (the file cannot be opened, when
// it or its first block is at fault; invalid, for a later block, the tables
// or the version; no memory), then a line with the path and the reason.
void phrase_report(const char *path, const PhraseProblem &problem);

// The raw text of phrase number of section into buf (at most size - 1
// characters and a NUL), or null; buf[0] is NUL in any case.
char *phrase_get(uint16_t number, uint16_t section, char *buf, int size);

// True when phrase 9999 of section 4 reads "KGRDDK1.02".
bool phrase_check_version();

// The phrase formatted with args in the shared message buffer (valid until
// the next call), or null when the phrase cannot be read.
const char *message_text_v(int section, int number, FmtArgs args);
// message_text_v's result written to standard error (nothing when null).
void message_print_v(int section, int number, FmtArgs args);
// Fixed message index (0..3) formatted with args, written to standard error.
void fatal_message_v(int index, FmtArgs args);

template <class... A>
const char *message_text(int section, int number, const A &...a)
{
    const FmtArg list[sizeof...(A) + 1] = {farg(a)..., FmtArg{}};
    return message_text_v(section, number, FmtArgs(list, sizeof...(A)));
}

template <class... A>
void message_print(int section, int number, const A &...a)
{
    const FmtArg list[sizeof...(A) + 1] = {farg(a)..., FmtArg{}};
    message_print_v(section, number, FmtArgs(list, sizeof...(A)));
}

template <class... A>
void fatal_message(int index, const A &...a)
{
    const FmtArg list[sizeof...(A) + 1] = {farg(a)..., FmtArg{}};
    fatal_message_v(index, FmtArgs(list, sizeof...(A)));
}
