// The kit's formatter: expands a format string with a counted list of typed
// arguments into a bounded buffer. Phrases, dialogs and device command strings
// all go through it, so its rules decide bytes sent to devices.
#pragma once
#include <concepts>
#include <cstdint>
#include <span>

// One argument of a format: an integer (directives d u x o c) or a string (s).
struct FmtArg {
    enum class Kind : uint8_t { Int, Str } kind;
    int64_t i;       // integer value; a directive takes its low 16 (or, with l, 32) bits
    const char *s;   // string value, null allowed (prints nothing)
};

inline FmtArg farg(int64_t v) { return {FmtArg::Kind::Int, v, nullptr}; }
template <std::integral T>
inline FmtArg farg(T v)
{
    return {FmtArg::Kind::Int, static_cast<int64_t>(v), nullptr};
}
inline FmtArg farg(const char *s) { return {FmtArg::Kind::Str, 0, s}; }
inline FmtArg farg(const FmtArg &a) { return a; }

using FmtArgs = std::span<const FmtArg>;

// Formats fmt with args into buf: at most size characters plus a NUL (buf
// holds size + 1 bytes). Returns the number of characters written.
int format_text_v(char *buf, int size, const char *fmt, FmtArgs args);

template <class... A>
int format_text(char *buf, int size, const char *fmt, const A &...a)
{
    const FmtArg list[sizeof...(A) + 1] = {farg(a)..., FmtArg{}};
    return format_text_v(buf, size, fmt, FmtArgs(list, sizeof...(A)));
}
