// The names of the port's channels: KGRS overrides of the DOS device names
// with their aliases (a value beginning with '|' is a command), and the
// numbered output file names.
#include "kit/port/portname.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "kit/config/env.h"
#include "platform/channel.h"

// Takes the KGRS value of key into out when there is one (trailing blanks
// dropped): a value beginning with '|' is a command, the blanks after the
// '|' dropped too. False when the key is absent, has no value or a value too
// long for the path.
static bool env_path(const char *key, PortPath *out)
{
    const char *value = key ? env_lookup(key) : nullptr;
    if (!value || !*value)
        return false;
    bool command = value[0] == '|';
    if (command) {
        ++value;
        while (*value == ' ')
            ++value;
    }
    size_t length = std::strlen(value);
    while (length > 0 && value[length - 1] == ' ')
        --length;
    if ((length == 0 && !command) || length >= sizeof out->path)
        return false;
    std::memcpy(out->path, value, length);
    out->path[length] = '\0';
    std::snprintf(out->key, sizeof out->key, "%s", key);
    out->command = command;
    return true;
}

PortnameEntry portname_entry(const char *key, const char **value)
{
    const char *v = env_lookup(key);
    *value = v;
    if (!v)
        return PortnameEntry::Usable;
    size_t length = std::strlen(v);
    while (length > 0 && v[length - 1] == ' ')
        --length;
    // "PRN IS" leaves the word IS as the value: the entry has none.
    if (length == 0 || (length == 2 && (v[0] == 'I' || v[0] == 'i') && (v[1] == 'S' || v[1] == 's')))
        return PortnameEntry::NoValue;
    const char *bar = static_cast<const char *>(std::memchr(v, '|', length));
    return bar && bar != v ? PortnameEntry::NotPathOrCommand : PortnameEntry::Usable;
}

// A numbered family of channels: LPT1.. with PRN for the first, COM1.. with
// AUX for the first, each with the platform's default path.
struct ChannelFamily {
    const char *prefix;
    const char *first_alias;
    void (*default_path)(int n, char *out, size_t size);
};
static constexpr ChannelFamily PRINTERS = {"LPT", "PRN", channel_printer_path};
static constexpr ChannelFamily SERIAL_PORTS = {"COM", "AUX", channel_serial_path};

// The DOS name of channel n (0 = the first) of a family.
static PortChannelName family_channel(const ChannelFamily &family, int n)
{
    PortChannelName name;
    std::snprintf(name.text, sizeof name.text, "%s%d", family.prefix, n + 1);
    return name;
}

PortChannelName portname_printer_channel(int n) { return family_channel(PRINTERS, n); }

PortChannelName portname_serial_channel(int n) { return family_channel(SERIAL_PORTS, n); }

// What channel n (0 = the first) of a family stands for: the KGRS entry of
// its DOS name, of the alias of the first one, or the platform default.
static void family_path(const ChannelFamily &family, int n, PortPath *out)
{
    if (env_path(family_channel(family, n).text, out) || (n == 0 && env_path(family.first_alias, out)))
        return;
    *out = PortPath{};
    family.default_path(n, out->path, sizeof out->path);
}

void portname_printer_path(int n, PortPath *out) { family_path(PRINTERS, n, out); }

void portname_serial_path(int n, PortPath *out) { family_path(SERIAL_PORTS, n, out); }

void portname_device_path(int d, PortPath *out)
{
    if (env_path(PORTNAME_DEVICE[d], out))
        return;
    if (d <= 3)
        portname_printer_path(d == 0 ? 0 : d - 1, out);
    else
        portname_serial_path(d == 6 ? 0 : d - 4, out);
}

// True when a and b are the same text but for the case of ASCII letters.
static bool same_but_case(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// The extension a numbered name ends in: the configured one (from its dot),
// or the one asked for, written as the configured base name is (see
// portname_pattern). Into out, dot included.
static void numbered_extension(char *out, size_t size, const char *base, const char *dot, const char *asked)
{
    if (!asked) {
        std::snprintf(out, size, "%s", dot ? dot : "");
        return;
    }
    if (dot && same_but_case(dot + 1, asked)) {
        std::snprintf(out, size, "%s", dot);
        return;
    }
    bool small = false, capital = false;
    for (const char *c = base; *c; ++c) {
        small = small || (*c >= 'a' && *c <= 'z');
        capital = capital || (*c >= 'A' && *c <= 'Z');
    }
    const bool lower = small && !capital;
    size_t n = 0;
    if (n + 1 < size)
        out[n++] = '.';
    for (const char *c = asked; *c && n + 1 < size; ++c)
        out[n++] = static_cast<char>(lower ? std::tolower(static_cast<unsigned char>(*c))
                                           : std::toupper(static_cast<unsigned char>(*c)));
    out[n] = '\0';
}

int portname_pattern(char *out, size_t size, const char *configured, const char *asked)
{
    const char *base = configured;
    for (const char *p = configured; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    const char *dot = std::strrchr(base, '.');
    size_t stem = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
    if (stem > 5)
        stem = 5;
    size_t directory = static_cast<size_t>(base - configured);
    char extension[PORTNAME_PATH_SIZE];
    numbered_extension(extension, sizeof extension, base, dot, asked);
    if (directory + stem + 3 + std::strlen(extension) >= size)
        return -1;
    std::memcpy(out, configured, directory);
    std::memcpy(out + directory, base, stem);
    std::memcpy(out + directory + stem, "000", 3);
    std::strcpy(out + directory + stem + 3, extension);
    return static_cast<int>(directory + stem);
}

void portname_number(char *digits, int n)
{
    digits[0] = static_cast<char>('0' + n / 100);
    digits[1] = static_cast<char>('0' + n / 10 % 10);
    digits[2] = static_cast<char>('0' + n % 10);
}
