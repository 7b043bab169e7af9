// The phrases file. Block 1 holds the section table and the start of the
// index (one word per message block: the highest phrase number in it), index
// continuation blocks hold the rest. A lookup binary-searches the section's
// index entries for the block, then the block's entries for the phrase; the
// block last read stays cached. Every offset taken from the file is checked
// against the 1024-byte block it points into.
#include "kit/text/phrase.h"

#include "kit/text/crc16.h"
#include "kit/text/messages.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int HDR_NEXT_INDEX = 14;     // header: next index block
constexpr int HDR_INDEX_START = 16;    // header: first index word in the word area
constexpr int HDR_INDEX_LENGTH = 18;   // header: N, total index entries
constexpr int HDR_WORDS = 20;          // header: word area, words 0..501
constexpr int HDR_WORD_COUNT = 502;
constexpr int SECTION_RECORD_WORDS = 7;   // 14-byte section record
constexpr int CONT_NEXT_INDEX = 4;        // continuation block: next index block
constexpr int CONT_ENTRIES = 6;           // continuation block: entries
constexpr int CONT_ENTRY_COUNT = 501;
constexpr int MSG_COUNT = 4;     // message block: entry count C
constexpr int MSG_ENTRIES = 6;   // message block: {number, offset} entries; texts at 6 + offset
constexpr int VERSION_SIZE = 16;
constexpr char VERSION_TEXT[] = "KGRDDK1.02";

struct PhraseSectionRecord {
    uint16_t first;   // 1-based index position of the section's first message block
    uint16_t last;    // index position of its last message block
};

// The one phrases file of the program.
struct PhraseFile {
    bool open = false;
    std::FILE *file = nullptr;
    uint8_t header[PHRASE_BLOCK_SIZE];
    uint16_t section_count = 0;                // S
    PhraseSectionRecord *sections = nullptr;   // S records
    uint16_t index_length = 0;                 // N
    uint16_t *index = nullptr;                 // N entries, position p at index[p - 1]
    uint8_t block[PHRASE_BLOCK_SIZE];          // message block cache
    int32_t cached_block = 0;                  // 0 = none
    char text[PHRASE_TEXT_SIZE];               // message_text's phrase
    char message[PHRASE_MESSAGE_SIZE + 1];     // message_text's result
};

PhraseFile phrases;

uint16_t phrase_word(const uint8_t *bytes, int offset)
{
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Word w (0..501) of the header's word area.
uint16_t phrase_header_word(int w) { return phrase_word(phrases.header, HDR_WORDS + 2 * w); }

// Reads block n into buf: the block number and the check value must match.
bool phrase_read_block(int32_t n, uint8_t *buf)
{
    if (n < 1 || phrases.file == nullptr)
        return false;
    const long offset = static_cast<long>(n - 1) * PHRASE_BLOCK_SIZE;
    if (std::fseek(phrases.file, offset, SEEK_SET) != 0)
        return false;
    if (std::fread(buf, 1, PHRASE_BLOCK_SIZE, phrases.file) != PHRASE_BLOCK_SIZE)
        return false;
    if (phrase_word(buf, 2) != n)
        return false;
    return crc16(buf + 4, PHRASE_BLOCK_SIZE - 4) == phrase_word(buf, 0);
}

// Copies the section table out of the header; false when it does not fit
// the word area or memory is short.
bool phrase_load_sections()
{
    const int count = phrase_header_word(0);
    if (1 + SECTION_RECORD_WORDS * count > HDR_WORD_COUNT)
        return false;
    phrases.sections = new (std::nothrow) PhraseSectionRecord[count > 0 ? count : 1];
    if (phrases.sections == nullptr)
        return false;
    for (int k = 0; k < count; k++) {
        const int w = 1 + SECTION_RECORD_WORDS * k;
        phrases.sections[k] = {phrase_header_word(w), phrase_header_word(w + 1)};
    }
    phrases.section_count = static_cast<uint16_t>(count);
    return true;
}

// Loads the index: the header's words from index start to 501, then the
// continuation blocks. Every block read adds at least one entry, so the chain
// ends after at most N / 501 + 1 blocks even when it runs in a circle.
// Entries the chain does not supply stay 0.
bool phrase_load_index()
{
    const int length = phrase_word(phrases.header, HDR_INDEX_LENGTH);
    phrases.index = new (std::nothrow) uint16_t[length > 0 ? length : 1]();
    if (phrases.index == nullptr)
        return false;
    phrases.index_length = static_cast<uint16_t>(length);
    int copied = 0;
    for (int w = phrase_word(phrases.header, HDR_INDEX_START); w < HDR_WORD_COUNT && copied < length; w++)
        phrases.index[copied++] = phrase_header_word(w);
    uint16_t next = phrase_word(phrases.header, HDR_NEXT_INDEX);
    uint8_t cont[PHRASE_BLOCK_SIZE];
    while (next != 0 && copied < length) {
        if (!phrase_read_block(next, cont))
            return false;
        for (int k = 0; k < CONT_ENTRY_COUNT && copied < length; k++)
            phrases.index[copied++] = phrase_word(cont, CONT_ENTRIES + 2 * k);
        next = phrase_word(cont, CONT_NEXT_INDEX);
    }
    return true;
}

// Binary search of count ascending entries (1-based, unsigned) for number:
// the position of the equal entry, else of the first greater one (count + 1
// when none is greater). entry(i, &value) fetches entry i and fails when it
// lies outside what the file holds; then the search fails (-1).
template <class Entry>
int32_t phrase_search(int32_t count, uint16_t number, Entry entry)
{
    int32_t lo = 1, hi = count;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        uint16_t value = 0;
        if (!entry(mid, value))
            return -1;
        if (value > number)
            hi = mid - 1;
        else if (value < number)
            lo = mid + 1;
        else
            return mid;
    }
    return lo;
}

// The message block that holds number of section (1..S), or 0.
int32_t phrase_find_block(uint16_t number, uint16_t section)
{
    const PhraseSectionRecord rec = phrases.sections[section - 1];
    const int32_t n = static_cast<int32_t>(rec.last) - rec.first + 1;
    const int32_t length = phrases.index_length;
    const int32_t i = phrase_search(n, number, [&](int32_t k, uint16_t &value) {
        const int32_t pos = rec.first + k - 1;
        if (pos < 1 || pos > length)
            return false;
        value = phrases.index[pos - 1];
        return true;
    });
    if (i < 1 || i > n)
        return 0;
    const int32_t pos = rec.first + i - 1;
    if (pos < 1 || pos > length)
        return 0;
    return rec.first + i;
}

// Makes block n the cached block; a failed read leaves no block cached.
bool phrase_cache_block(int32_t n)
{
    if (phrases.cached_block == n)
        return true;
    phrases.cached_block = 0;
    if (!phrase_read_block(n, phrases.block))
        return false;
    phrases.cached_block = n;
    return true;
}

// Finds number in the cached block; its text's start and length, checked to
// lie inside the block.
bool phrase_find_text(uint16_t number, int &start, int &length)
{
    const uint8_t *b = phrases.block;
    const int32_t count = phrase_word(b, MSG_COUNT);
    const int32_t j = phrase_search(count, number, [&](int32_t k, uint16_t &value) {
        const int32_t at = MSG_ENTRIES + 4 * (k - 1);
        if (at + 4 > PHRASE_BLOCK_SIZE)
            return false;
        value = phrase_word(b, at);
        return true;
    });
    if (j < 1 || j > count)
        return false;
    const int32_t at = MSG_ENTRIES + 4 * (j - 1);
    if (phrase_word(b, at) != number)
        return false;
    start = MSG_ENTRIES + phrase_word(b, at + 2);
    if (start > PHRASE_BLOCK_SIZE)
        return false;   // its length byte lies outside the block
    length = b[start - 1];
    return start + length <= PHRASE_BLOCK_SIZE;
}

// The four fixed messages, each stored in a field of 128 characters: the
// text, a line feed, then '~' up to the 128th character (room for a longer
// translation; the formatter drops the '~').
constexpr int FATAL_FIELD = 128;
using FatalField = std::array<char, FATAL_FIELD + 1>;

constexpr FatalField fatal_field(const char *text)
{
    FatalField f{};
    int n = 0;
    while (text[n] != '\0') {
        f[n] = text[n];
        n++;
    }
    f[n++] = '\n';
    while (n < FATAL_FIELD)
        f[n++] = '~';
    f[FATAL_FIELD] = '\0';
    return f;
}

constexpr FatalField fatal_messages[] = {
    fatal_field("The phrases file %s could not be opened!"),
    fatal_field("Phrases file invalid: wrong version or missing section!"),
    fatal_field("Phrases file error, message %d not found!"),
    fatal_field("The driver could not be initialized (insufficient free memory)!"),
};

}   // namespace

void phrase_close()
{
    if (phrases.file != nullptr)
        std::fclose(phrases.file);
    phrases.file = nullptr;
    delete[] phrases.sections;
    delete[] phrases.index;
    phrases.sections = nullptr;
    phrases.index = nullptr;
    phrases.section_count = 0;
    phrases.index_length = 0;
    phrases.cached_block = 0;
    phrases.open = false;
}

bool phrase_open(const char *path)
{
    phrase_close();
    if (path == nullptr)
        return false;
    phrases.file = std::fopen(path, "rb");
    if (phrases.file == nullptr)
        return false;
    // unbuffered: every block read goes to the file, the cache is our own
    std::setvbuf(phrases.file, nullptr, _IONBF, 0);
    if (!phrase_read_block(1, phrases.header) || !phrase_load_sections() || !phrase_load_index()) {
        phrase_close();
        return false;
    }
    phrases.open = true;
    return true;
}

char *phrase_get(uint16_t number, uint16_t section, char *buf, int size)
{
    if (buf == nullptr || size < 1)
        return nullptr;
    buf[0] = '\0';
    if (!phrases.open || section == 0 || section > phrases.section_count)
        return nullptr;
    const int32_t block = phrase_find_block(number, section);
    if (block == 0 || !phrase_cache_block(block))
        return nullptr;
    int start = 0, length = 0;
    if (!phrase_find_text(number, start, length))
        return nullptr;
    const int n = length < size - 1 ? length : size - 1;
    std::memcpy(buf, phrases.block + start, static_cast<size_t>(n));
    buf[n] = '\0';
    return buf;
}

bool phrase_check_version()
{
    char buf[VERSION_SIZE];
    if (phrase_get(PHRASE_VERSION, SECTION_DRIVERS, buf, VERSION_SIZE) == nullptr)
        return false;
    return std::strcmp(buf, VERSION_TEXT) == 0;
}

const char *message_text_v(int section, int number, FmtArgs args)
{
    if (phrase_get(static_cast<uint16_t>(number), static_cast<uint16_t>(section), phrases.text,
                   PHRASE_TEXT_SIZE) == nullptr)
        return nullptr;
    format_text_v(phrases.message, PHRASE_MESSAGE_SIZE, phrases.text, args);
    return phrases.message;
}

void message_print_v(int section, int number, FmtArgs args)
{
    const char *text = message_text_v(section, number, args);
    if (text != nullptr)
        std::fputs(text, stderr);
}

void fatal_message_v(int index, FmtArgs args)
{
    if (index < 0 || index >= static_cast<int>(std::size(fatal_messages)))
        return;
    char buf[FATAL_MESSAGE_SIZE + 1];
    format_text_v(buf, FATAL_MESSAGE_SIZE, fatal_messages[index].data(), args);
    std::fputs(buf, stderr);
}
