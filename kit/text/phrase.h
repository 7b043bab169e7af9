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

// Opens the phrases file read-only and loads header, section table and index;
// a file already open is closed first. False leaves the file closed.
bool phrase_open(const char *path);
void phrase_close();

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
