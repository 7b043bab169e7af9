// The pen-sort tables of one picture: which colours the scan pass found in
// use, their pen numbers and names from the phrases file, and the stable
// order by pen in which the colour passes draw them.
#include "vector/pensort.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/metafile/metafile.h"
#include "kit/text/messages.h"
#include "kit/text/phrase.h"

void pensort_free(PenSort *ps)
{
    if (ps->name)
        for (int i = 0; i < ps->n; ++i)
            std::free(ps->name[i]);
    std::free(ps->colour);
    std::free(ps->order);
    std::free(ps->key);
    std::free(ps->name);
    *ps = PenSort{};
}

static bool pensort_alloc(PenSort *ps, int n)
{
    ps->n = n;
    size_t count = n > 0 ? static_cast<size_t>(n) : 1;
    ps->colour = static_cast<int16_t *>(std::calloc(count, sizeof(int16_t)));
    ps->order = static_cast<int16_t *>(std::calloc(count, sizeof(int16_t)));
    ps->key = static_cast<int16_t *>(std::calloc(count, sizeof(int16_t)));
    ps->name = static_cast<char **>(std::calloc(count, sizeof(char *)));
    return ps->colour && ps->order && ps->key && ps->name;
}

static char *copy_text(const char *begin, size_t length)
{
    char *copy = static_cast<char *>(std::malloc(length + 1));
    if (copy) {
        std::memcpy(copy, begin, length);
        copy[length] = '\0';
    }
    return copy;
}

char *pensort_colour_name(int index)
{
    char text[PHRASE_TEXT_SIZE];
    for (int k = 0; k < COLOUR_NAME_PHRASES; ++k) {
        if (!phrase_get(static_cast<uint16_t>(PHRASE_COLOUR_NAMES + k), SECTION_GRAPHICS, text, sizeof text))
            continue;   // a missing phrase names no colour
        if (std::atoi(text) != index)
            continue;
        const char *first = std::strchr(text, ',');
        const char *second = first ? std::strchr(first + 1, ',') : nullptr;
        char *name = second ? copy_text(first + 1, static_cast<size_t>(second - first - 1)) : nullptr;
        return name ? name : copy_text("?", 1);
    }
    return nullptr;
}

// Bubble passes by pen number until one swaps nothing; equal pen numbers keep
// their colour index order.
static void pensort_sort(PenSort *ps)
{
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int j = 0; j + 1 < ps->n; ++j) {
            if (ps->key[ps->order[j + 1]] < ps->key[ps->order[j]]) {
                int16_t t = ps->order[j];
                ps->order[j] = ps->order[j + 1];
                ps->order[j + 1] = t;
                swapped = true;
            }
        }
    }
}

bool pensort_build(PenSort *ps, MetafileReader *reader)
{
    *ps = PenSort{};
    int count = 0, used = 0;
    metafile_colour_usage(reader, &count, &used);
    std::vector<int16_t> taking;
    ColourEntry e;
    for (int i = 0; i < count; ++i)
        if (metafile_colour_info(reader, i, &e) && e.pattern != 0)
            taking.push_back(static_cast<int16_t>(i));
    if (!pensort_alloc(ps, static_cast<int>(taking.size()))) {
        pensort_free(ps);
        return false;
    }
    for (int j = 0; j < ps->n; ++j) {
        metafile_colour_info(reader, taking[j], &e);
        ps->colour[j] = taking[j];
        ps->order[j] = static_cast<int16_t>(j);
        ps->key[j] = e.colour;
        ps->name[j] = pensort_colour_name(taking[j]);
    }
    pensort_sort(ps);
    return true;
}
