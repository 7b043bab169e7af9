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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/sysinfo.h"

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

// The file's length in bytes, -1 when it cannot be told.
int64_t phrase_file_size()
{
    if (std::fseek(phrases.file, 0, SEEK_END) != 0)
        return -1;
    return std::ftell(phrases.file);
}

// Why block n could not be read: the system's reason, a file that ends
// before or inside it, or (it was read whole) its number or check value.
PhraseProblem phrase_block_problem(int32_t n)
{
    PhraseProblem p;
    p.block = n;
    uint8_t buf[PHRASE_BLOCK_SIZE];
    const long offset = static_cast<long>(n - 1) * PHRASE_BLOCK_SIZE;
    std::clearerr(phrases.file);
    errno = 0;
    size_t got = 0;
    if (std::fseek(phrases.file, offset, SEEK_SET) == 0)
        got = std::fread(buf, 1, PHRASE_BLOCK_SIZE, phrases.file);
    const int64_t size = got == PHRASE_BLOCK_SIZE ? 0 : phrase_file_size();
    if (errno != 0 || std::ferror(phrases.file) || size < 0) {
        p.fault = PhraseFault::Unreadable;
        p.error = errno != 0 ? errno : EIO;
    } else if (got == PHRASE_BLOCK_SIZE) {
        p.fault = PhraseFault::Damaged;
    } else if (size == 0) {
        p.fault = PhraseFault::Empty;
    } else if (size > offset) {
        p.fault = PhraseFault::Cut;
        p.bytes = size;
    } else {
        p.fault = PhraseFault::Missing;
        p.blocks = static_cast<int32_t>(size / PHRASE_BLOCK_SIZE);
    }
    return p;
}

// Copies the section table out of the header; a problem when it does not
// fit the word area or memory is short.
PhraseProblem phrase_load_sections()
{
    PhraseProblem p;
    const int count = phrase_header_word(0);
    if (1 + SECTION_RECORD_WORDS * count > HDR_WORD_COUNT) {
        p.fault = PhraseFault::Tables;
        p.block = 1;
        return p;
    }
    phrases.sections = new (std::nothrow) PhraseSectionRecord[count > 0 ? count : 1];
    if (phrases.sections == nullptr) {
        p.fault = PhraseFault::NoMemory;
        return p;
    }
    for (int k = 0; k < count; k++) {
        const int w = 1 + SECTION_RECORD_WORDS * k;
        phrases.sections[k] = {phrase_header_word(w), phrase_header_word(w + 1)};
    }
    phrases.section_count = static_cast<uint16_t>(count);
    return p;
}

// Loads the index: the header's words from index start to 501, then the
// continuation blocks. Every block read adds at least one entry, so the chain
// ends after at most N / 501 + 1 blocks even when it runs in a circle.
// Entries the chain does not supply stay 0. A problem when memory is short or
// a continuation block cannot be read.
PhraseProblem phrase_load_index()
{
    PhraseProblem p;
    const int length = phrase_word(phrases.header, HDR_INDEX_LENGTH);
    phrases.index = new (std::nothrow) uint16_t[length > 0 ? length : 1]();
    if (phrases.index == nullptr) {
        p.fault = PhraseFault::NoMemory;
        return p;
    }
    phrases.index_length = static_cast<uint16_t>(length);
    int copied = 0;
    for (int w = phrase_word(phrases.header, HDR_INDEX_START); w < HDR_WORD_COUNT && copied < length; w++)
        phrases.index[copied++] = phrase_header_word(w);
    uint16_t next = phrase_word(phrases.header, HDR_NEXT_INDEX);
    uint8_t cont[PHRASE_BLOCK_SIZE];
    while (next != 0 && copied < length) {
        if (!phrase_read_block(next, cont))
            return phrase_block_problem(next);
        for (int k = 0; k < CONT_ENTRY_COUNT && copied < length; k++)
            phrases.index[copied++] = phrase_word(cont, CONT_ENTRIES + 2 * k);
        next = phrase_word(cont, CONT_NEXT_INDEX);
    }
    return p;
}

// Every entry of a message block lies inside it: the entries themselves, and
// each text with its length byte (as phrase_find_text checks at a lookup).
bool phrase_entries_inside(const uint8_t *b)
{
    const int32_t count = phrase_word(b, MSG_COUNT);
    if (MSG_ENTRIES + 4 * count > PHRASE_BLOCK_SIZE)
        return false;
    for (int32_t k = 0; k < count; k++) {
        const int32_t start = MSG_ENTRIES + phrase_word(b, MSG_ENTRIES + 4 * k + 2);
        if (start > PHRASE_BLOCK_SIZE || start + b[start - 1] > PHRASE_BLOCK_SIZE)
            return false;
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

// The reason of a problem in words (English, as the fixed messages: the
// phrases cannot be used), into buf.
void phrase_reason(const PhraseProblem &p, char *buf, size_t size)
{
    const long block = static_cast<long>(p.block);
    switch (p.fault) {
    case PhraseFault::None: std::snprintf(buf, size, "no fault"); break;
    case PhraseFault::Unreadable: std::snprintf(buf, size, "%s", sys_error_text(p.error)); break;
    case PhraseFault::Empty: std::snprintf(buf, size, "the file is empty"); break;
    case PhraseFault::Cut:
        std::snprintf(buf, size, "the file ends inside block %ld (it holds %lld bytes)", block,
                      static_cast<long long>(p.bytes));
        break;
    case PhraseFault::Missing:
        std::snprintf(buf, size, "the file ends after block %ld, but its index names blocks up to %ld",
                      static_cast<long>(p.blocks), block);
        break;
    case PhraseFault::Damaged:
        std::snprintf(buf, size, "block %ld is damaged (its number, check value or entries are wrong)",
                      block);
        break;
    case PhraseFault::Tables: std::snprintf(buf, size, "its section table or its index is damaged"); break;
    case PhraseFault::NoMemory:
        std::snprintf(buf, size, "not enough memory for its section table and index");
        break;
    case PhraseFault::Version:
        std::snprintf(buf, size, "phrase %d of section %d is not the version text %s", PHRASE_VERSION,
                      SECTION_DRIVERS, VERSION_TEXT);
        break;
    }
}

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

bool phrase_open(const char *path, PhraseProblem *problem)
{
    phrase_close();
    PhraseProblem p;
    phrases.file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (phrases.file == nullptr) {
        p.fault = PhraseFault::Unreadable;
        p.error = path != nullptr && errno != 0 ? errno : ENOENT;
    } else {
        // unbuffered: every block read goes to the file, the cache is our own
        std::setvbuf(phrases.file, nullptr, _IONBF, 0);
        if (!phrase_read_block(1, phrases.header))
            p = phrase_block_problem(1);
        if (p.fault == PhraseFault::None)
            p = phrase_load_sections();
        if (p.fault == PhraseFault::None)
            p = phrase_load_index();
    }
    if (p.fault != PhraseFault::None) {
        phrase_close();
        if (problem != nullptr)
            *problem = p;
        return false;
    }
    phrases.open = true;
    return true;
}

PhraseProblem phrase_check_file()
{
    PhraseProblem p;
    if (!phrases.open) {
        p.fault = PhraseFault::Unreadable;
        p.error = EBADF;
        return p;
    }
    const int64_t size = phrase_file_size();
    if (size < 0) {
        p.fault = PhraseFault::Unreadable;
        p.error = errno != 0 ? errno : EIO;
        return p;
    }
    // Message blocks are 2 .. N + 1, the index continuation blocks follow.
    const int64_t blocks = size / PHRASE_BLOCK_SIZE;
    const int32_t last_message = phrases.index_length + 1;
    uint8_t buf[PHRASE_BLOCK_SIZE];
    for (int32_t n = 2; n <= blocks; n++) {
        if (!phrase_read_block(n, buf))
            return phrase_block_problem(n);
        if (n <= last_message && !phrase_entries_inside(buf)) {
            p.fault = PhraseFault::Damaged;
            p.block = n;
            return p;
        }
    }
    if (size % PHRASE_BLOCK_SIZE != 0) {
        p.fault = PhraseFault::Cut;
        p.block = static_cast<int32_t>(blocks + 1);
        p.bytes = size;
        return p;
    }
    if (last_message > blocks) {
        p.fault = PhraseFault::Missing;
        p.block = last_message;
        p.blocks = static_cast<int32_t>(blocks);
        return p;
    }
    // A section's positions lie in the index; an empty one has last = first - 1.
    for (int k = 0; k < phrases.section_count; k++) {
        const PhraseSectionRecord rec = phrases.sections[k];
        if (rec.last + 1 != rec.first &&
            (rec.first < 1 || rec.last < rec.first || rec.last > phrases.index_length)) {
            p.fault = PhraseFault::Tables;
            return p;
        }
    }
    return p;
}

void phrase_report(const char *path, const PhraseProblem &problem)
{
    const char *name = path != nullptr ? path : "";
    if (problem.fault == PhraseFault::NoMemory)
        fatal_message(FATAL_NO_MEMORY);
    else if (problem.fault == PhraseFault::Unreadable || problem.fault == PhraseFault::Empty ||
             problem.block == 1)
        fatal_message(FATAL_NO_PHRASES, name);
    else
        fatal_message(FATAL_PHRASES_VERSION);
    char reason[160];
    phrase_reason(problem, reason, sizeof reason);
    std::fprintf(stderr, "%s: %s.\n", name, reason);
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
