// The KGRS environment variable: a private copy of its first 255 characters,
// split into ";"-separated entries of a key and an optional value.
#include "kit/config/env.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

static char env_copy[256];   // the copy the returned values point into

// True when a and b are equal without regard to case.
static bool same_word(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

// The value of entry when its key equals key, null otherwise. The entry is
// NUL-terminated inside env_copy; it is cut at the first space after its key.
// Blanks before the key (after the ";" that ends the entry before it) are
// not part of the key.
static const char *entry_value(char *entry, const char *key)
{
    while (*entry == ' ')
        ++entry;
    char *space = std::strchr(entry, ' ');
    if (!space)   // a key alone: its value is empty (the entry's own NUL)
        return same_word(entry, key) ? entry + std::strlen(entry) : nullptr;
    *space = '\0';
    if (!same_word(entry, key))
        return nullptr;
    char *rest = space + 1;
    while (*rest == ' ')
        ++rest;
    if (std::strlen(rest) >= 3 && std::toupper(static_cast<unsigned char>(rest[0])) == 'I' &&
        std::toupper(static_cast<unsigned char>(rest[1])) == 'S' && rest[2] == ' ') {
        rest += 3;
        while (*rest == ' ')
            ++rest;
    }
    return rest;   // may be empty; trailing spaces are kept
}

const char *env_lookup(const char *key)
{
    const char *value = std::getenv("KGRS");
    if (!value || !key)
        return nullptr;
    std::strncpy(env_copy, value, sizeof env_copy - 1);
    env_copy[sizeof env_copy - 1] = '\0';
    char *entry = env_copy;
    while (*entry) {
        char *end = std::strchr(entry, ';');
        char *next = end ? end + 1 : entry + std::strlen(entry);
        if (end)
            *end = '\0';
        if (*entry) {   // empty entries are skipped
            const char *found = entry_value(entry, key);
            if (found)
                return found;
        }
        entry = next;
    }
    return nullptr;
}

bool env_is(const char *key, const char *word)
{
    const char *value = env_lookup(key);
    return value && word && same_word(value, word);
}
