// The phrase compiler's library. The source is line based:
//   # comment
//   [section 4 DRIVERS]
//   101 = "text"            (a line holding only "more text" continues it)
// Inside the quotes \xHH stands for byte HH; every other backslash pair is
// kept as it stands for the formatter (\r \n \101 \\ \% \"), and so is
// every '%' directive.
// The image is block 1 (section table, start of the index), the message
// blocks from block 2 on (one index position each), then the index
// continuation blocks.
#include "tools/phrasec/phrasebuild.h"

#include "kit/text/crc16.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "tools/common/outfile.h"

namespace {

// The HDR_, CONT_ and MSG_ positions are byte offsets inside a block, while the names ending in
// COUNT or WORDS that size a table count 16-bit words. The header's word area begins at byte 20
// and its 502 words end exactly at byte 1024.
constexpr int BLOCK = 1024;
constexpr int HDR_NEXT_INDEX = 14;
constexpr int HDR_INDEX_START = 16;
constexpr int HDR_INDEX_LENGTH = 18;
constexpr int HDR_WORDS = 20;
constexpr int HDR_WORD_COUNT = 502;
// Two words for the first and last index position, then 10 bytes for the name: its length and up
// to 9 characters.
constexpr int SECTION_RECORD_WORDS = 7;
constexpr int CONT_NEXT_INDEX = 4;
constexpr int CONT_ENTRIES = 6;
constexpr int CONT_ENTRY_COUNT = 501;
constexpr int MSG_ENTRIES = 6;
// Block numbers are stored in 16-bit words, and 0 in a next-block field ends the chain.
constexpr int MAX_BLOCKS = 65535;

using Phrase = std::pair<uint16_t, std::string>;

// Stores the low 16 bits, low byte first: 0x1234 becomes 34 12. Higher bits are dropped, so
// callers keep their values within 65535.
void put_word(std::vector<uint8_t> &image, size_t at, uint32_t value)
{
    image[at] = static_cast<uint8_t>(value & 0xFF);
    image[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// One message block in the making: its phrases, in ascending order.
struct BlockPlan {
    std::vector<const Phrase *> phrases;
    int used = MSG_ENTRIES;   // bytes taken: block header and count, entries, texts
};

// Text as stored: at most 255 bytes.
size_t text_length(const std::string &text) { return std::min<size_t>(text.size(), PHRASEBUILD_MAX_TEXT); }

// Packs one section's phrases (sorted by number) into blocks: a new block
// when the next entry and text would not fit.
void plan_section(const std::vector<const Phrase *> &sorted, std::vector<BlockPlan> &blocks)
{
    // Starts false for each section, so that its first phrase opens a new block even if the
    // previous section's last block has room. Blocks are thus not shared, and a section can be
    // described by a first and a last index position.
    bool open = false;
    for (const Phrase *p : sorted) {
        // 4 bytes of entry (number and offset), 1 length byte and the text. A 255-byte text needs
        // 260: three of them bring a block to 6 + 780 = 786, and a fourth would reach 1046 and
        // opens the next block. One phrase alone fits in an empty block.
        const int need = 4 + 1 + static_cast<int>(text_length(p->second));
        if (!open || blocks.back().used + need > BLOCK) {
            blocks.emplace_back();
            open = true;
        }
        blocks.back().phrases.push_back(p);
        blocks.back().used += need;
    }
}

// Writes message block number n (its phrases) at its place in image.
void write_message_block(std::vector<uint8_t> &image, int n, const BlockPlan &plan)
{
    const size_t base = static_cast<size_t>(n - 1) * BLOCK;
    const int count = static_cast<int>(plan.phrases.size());
    put_word(image, base + 4, static_cast<uint32_t>(count));
    size_t text_at = MSG_ENTRIES + 4 * static_cast<size_t>(count);   // length byte, then text
    for (int k = 0; k < count; k++) {
        const Phrase *p = plan.phrases[k];
        const size_t length = text_length(p->second);
        put_word(image, base + MSG_ENTRIES + 4 * k, p->first);
        // The stored offset counts from the start of the entries and points past the length byte.
        // With two phrases the first length byte is at 6 + 8 = 14, its text at 15, and the offset
        // is 9.
        put_word(image, base + MSG_ENTRIES + 4 * k + 2, static_cast<uint32_t>(text_at + 1 - MSG_ENTRIES));
        image[base + text_at] = static_cast<uint8_t>(length);
        std::copy_n(p->second.begin(), length, image.begin() + static_cast<long>(base + text_at + 1));
        text_at += 1 + length;
    }
}

// --- source parsing -------------------------------------------------------

struct Parser {
    std::vector<PhraseSection> &sections;
    std::string &error;
    int line = 0;
    int section = 0;                    // current section number, 0 = none yet
    std::string *last_text = nullptr;   // phrase a continuation line extends
    uint16_t last_number = 0;

    // Returns false so that a caller can report and leave in one statement.
    bool fail(const std::string &message)
    {
        error = "line " + std::to_string(line) + ": " + message;
        return false;
    }
};

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string_view skip_space(std::string_view s)
{
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    return s;
}

// Reads a decimal number of at most max; false when there is none.
bool read_number(std::string_view &s, uint32_t max, uint32_t &value)
{
    if (s.empty() || !is_digit(s.front()))
        return false;
    value = 0;
    while (!s.empty() && is_digit(s.front())) {
        value = value * 10 + static_cast<uint32_t>(s.front() - '0');
        if (value > max)
            return false;
        s.remove_prefix(1);
    }
    return true;
}

// Nothing but blanks and an optional comment may follow a text.
bool rest_is_empty(std::string_view s)
{
    s = skip_space(s);
    return s.empty() || s.front() == '#';
}

// Reads a quoted text at s (which starts with '"') and appends its bytes.
bool read_quoted(Parser &ps, std::string_view &s, std::string &out)
{
    s.remove_prefix(1);
    while (true) {
        if (s.empty())
            return ps.fail("the text has no closing quote");
        const char c = s.front();
        // Compared as unsigned, since a plain char may be negative from 0x80 up and the printed
        // hexadecimal value would be wrong.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            s.remove_prefix(1);
            return true;
        }
        if (byte < 0x20 || byte >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            return ps.fail(std::string("character ") + hex + " in a text: write it as \\xHH");
        }
        if (c != '\\') {
            out.push_back(c);
            s.remove_prefix(1);
            continue;
        }
        if (s.size() < 2)
            return ps.fail("a backslash ends the line");
        if (s[1] == 'x') {
            // Missing digits count as -1, so a line that ends inside the escape gets the same
            // message as a wrong digit. "\x41" gives 4 * 16 + 1 = 65 and adds one byte.
            const int hi = s.size() > 2 ? hex_value(s[2]) : -1;
            const int lo = s.size() > 3 ? hex_value(s[3]) : -1;
            if (hi < 0 || lo < 0)
                return ps.fail("\\x needs two hexadecimal digits");
            if (hi == 0 && lo == 0)
                return ps.fail("\\x00 would end the phrase");
            out.push_back(static_cast<char>(hi * 16 + lo));
            s.remove_prefix(4);
            continue;
        }
        // Both characters are taken together, so the quote in \" does not end the text, and in
        // \\x41 the second backslash does not begin a byte escape.
        out.append(s.substr(0, 2));   // the formatter's own escape, kept
        s.remove_prefix(2);
    }
}

// Reads one or more quoted texts, then the end of the line.
bool read_texts(Parser &ps, std::string_view s, std::string &out)
{
    s = skip_space(s);
    if (s.empty() || s.front() != '"')
        return ps.fail("a text in double quotes expected");
    // Texts side by side are joined with nothing between them: "ab" "cd" gives abcd.
    while (!s.empty() && s.front() == '"') {
        if (!read_quoted(ps, s, out))
            return false;
        s = skip_space(s);
    }
    if (!rest_is_empty(s))
        return ps.fail("unexpected characters after the text");
    return true;
}

// [section N NAME]
bool parse_section(Parser &ps, std::string_view s)
{
    s.remove_prefix(1);
    s = skip_space(s);
    if (s.substr(0, 7) != "section")
        return ps.fail("section header expected: [section N NAME]");
    s.remove_prefix(7);
    s = skip_space(s);
    uint32_t number = 0;
    if (!read_number(s, PHRASEBUILD_MAX_SECTIONS, number) || number == 0)
        return ps.fail("section number 1 to " + std::to_string(PHRASEBUILD_MAX_SECTIONS) + " expected");
    s = skip_space(s);
    const size_t close = s.find(']');
    if (close == std::string_view::npos)
        return ps.fail("section header without ']'");
    std::string_view name = s.substr(0, close);
    // Blanks before the ']' are trimmed, so a blank found by the check below lies inside the name.
    while (!name.empty() && is_space(name.back()))
        name.remove_suffix(1);
    if (name.size() > PHRASEBUILD_MAX_NAME)
        return ps.fail("section name longer than 9 characters");
    for (char c : name)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return ps.fail("section name with a blank or an unprintable character");
    if (!rest_is_empty(s.substr(close + 1)))
        return ps.fail("unexpected characters after the section header");
    // Section numbers are positions in the vector, so a first header for section 4 also creates 1
    // to 3, empty and without names. Resizing may move the sections, hence the pointer cleared at
    // the end.
    if (ps.sections.size() < number)
        ps.sections.resize(number);
    PhraseSection &sec = ps.sections[number - 1];
    if (!sec.name.empty() && !name.empty() && sec.name != name)
        return ps.fail("section " + std::to_string(number) + " was named " + sec.name + " before");
    if (sec.name.empty())
        sec.name = std::string(name);
    ps.section = static_cast<int>(number);
    ps.last_text = nullptr;
    return true;
}

// NUMBER = "text"
bool parse_phrase(Parser &ps, std::string_view s)
{
    uint32_t number = 0;
    if (!read_number(s, 65535, number))
        return ps.fail("phrase number 0 to 65535 expected");
    s = skip_space(s);
    if (s.empty() || s.front() != '=')
        return ps.fail("'=' expected after the phrase number");
    if (ps.section == 0)
        return ps.fail("phrase before the first section header");
    std::string text;
    // The text is read into a local string first, so a bad line adds no phrase.
    if (!read_texts(ps, s.substr(1), text))
        return false;
    PhraseSection &sec = ps.sections[ps.section - 1];
    // Numbers must differ within a section; another section may use the same ones.
    for (const auto &p : sec.phrases)
        if (p.first == number)
            return ps.fail("phrase " + std::to_string(number) + " of section " + std::to_string(ps.section) +
                           " is defined twice");
    sec.phrases.emplace_back(static_cast<uint16_t>(number), std::move(text));
    // Taken after the insertion, which may have moved the older phrases and their strings.
    ps.last_text = &sec.phrases.back().second;
    ps.last_number = static_cast<uint16_t>(number);
    return true;
}

// Checks the length of the phrase the last line added to or extended.
bool check_last_length(Parser &ps)
{
    if (ps.last_text == nullptr || ps.last_text->size() <= PHRASEBUILD_MAX_TEXT)
        return true;
    return ps.fail("phrase " + std::to_string(ps.last_number) + " is " +
                   std::to_string(ps.last_text->size()) + " bytes long, at most 255 fit");
}

// The first character that is not a blank decides what the line is. Blank and comment lines leave
// last_text alone, so a phrase can be continued after them.
bool parse_line(Parser &ps, std::string_view s)
{
    // Must go first: a carriage return left by CRLF line ends would count as an unexpected
    // character after a text.
    if (!s.empty() && s.back() == '\r')
        s.remove_suffix(1);
    s = skip_space(s);
    if (s.empty() || s.front() == '#')
        return true;
    if (s.front() == '[')
        return parse_section(ps, s);
    if (s.front() == '"') {
        if (ps.last_text == nullptr)
            return ps.fail("a continued text without a phrase before it");
        return read_texts(ps, s, *ps.last_text) && check_last_length(ps);
    }
    if (is_digit(s.front()))
        return parse_phrase(ps, s) && check_last_length(ps);
    return ps.fail("a phrase (NUMBER = \"text\"), a section header or a comment expected");
}

}   // namespace

// The checksum covers bytes 4 to 1023 of each block and is stored in its first two, so it does not
// include itself or the block number. Any later change to those bytes requires sealing again.
void phrasebuild_seal(std::vector<uint8_t> &image)
{
    for (size_t base = 0; base + BLOCK <= image.size(); base += BLOCK)
        put_word(image, base, crc16(image.data() + base + 4, BLOCK - 4));
}

// Plans all blocks first, since the index size and the place of each block depend on their number,
// then fills a zeroed image. An empty result means too many sections or blocks; no sections at all
// still gives the one header block.
std::vector<uint8_t> phrasebuild_image(const std::vector<PhraseSection> &sections)
{
    const int section_count = static_cast<int>(sections.size());
    if (section_count > PHRASEBUILD_MAX_SECTIONS)
        return {};

    // Message blocks in section order, each section's phrases ascending.
    std::vector<BlockPlan> blocks;
    std::vector<std::pair<int, int>> ranges;   // first, last index position per section
    for (const PhraseSection &sec : sections) {
        std::vector<const Phrase *> sorted;
        for (const Phrase &p : sec.phrases)
            sorted.push_back(&p);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Phrase *a, const Phrase *b) { return a->first < b->first; });
        // Index positions count from 1. If section 1 fills two blocks, section 2 is empty and
        // section 3 fills one, the ranges are 1 to 2, 3 to 2 and 3 to 3.
        const int first = static_cast<int>(blocks.size()) + 1;
        plan_section(sorted, blocks);
        ranges.emplace_back(first, static_cast<int>(blocks.size()));   // empty: last = first - 1
    }

    const int n = static_cast<int>(blocks.size());
    const int index_start = 1 + SECTION_RECORD_WORDS * section_count;
    // The index shares the header's word area with the section table. Three sections put
    // index_start at 22 and leave 480 entries; 71 sections put it at 498 and leave 4. The section
    // limit tested above keeps this room from becoming negative.
    const int in_header = std::min(n, HDR_WORD_COUNT - index_start);
    const int rest = n - in_header;
    // Rounds up: with 600 blocks and 480 entries in the header, 120 remain and (120 + 500) / 501
    // gives one continuation block; with nothing left over it gives none.
    const int continuation = (rest + CONT_ENTRY_COUNT - 1) / CONT_ENTRY_COUNT;
    const int total = 1 + n + continuation;
    if (total > MAX_BLOCKS)
        return {};
    std::vector<uint8_t> image(static_cast<size_t>(total) * BLOCK, 0);

    // Header: section table and the first index entries.
    put_word(image, HDR_INDEX_START, static_cast<uint32_t>(index_start));
    put_word(image, HDR_INDEX_LENGTH, static_cast<uint32_t>(n));
    put_word(image, HDR_NEXT_INDEX, continuation > 0 ? static_cast<uint32_t>(n + 2) : 0);
    put_word(image, HDR_WORDS, static_cast<uint32_t>(section_count));
    for (int k = 0; k < section_count; k++) {
        // Word 0 is the section count, so the records start at byte 22 and follow each other every
        // 14 bytes.
        const size_t at = HDR_WORDS + 2 * (1 + SECTION_RECORD_WORDS * static_cast<size_t>(k));
        put_word(image, at, static_cast<uint32_t>(ranges[k].first));
        put_word(image, at + 2, static_cast<uint32_t>(ranges[k].second));
        const std::string &name = sections[k].name;
        const size_t length = std::min<size_t>(name.size(), PHRASEBUILD_MAX_NAME);
        image[at + 4] = static_cast<uint8_t>(length);
        std::copy_n(name.begin(), length, image.begin() + static_cast<long>(at + 5));
    }
    // The phrases in a block ascend, so the last one has the highest number. back() is valid
    // because plan_section puts a phrase into each block it opens.
    auto highest = [&](int pos) { return static_cast<uint32_t>(blocks[pos - 1].phrases.back()->first); };
    for (int p = 1; p <= in_header; p++)
        put_word(image, HDR_WORDS + 2 * static_cast<size_t>(index_start + p - 1), highest(p));

    // Index continuation blocks after the message blocks, chained in order.
    for (int c = 0; c < continuation; c++) {
        // Block 1 is the header and blocks 2 to n + 1 hold messages, so the first continuation
        // block is n + 2, the number the header's link names.
        const int number = n + 2 + c;
        const size_t base = static_cast<size_t>(number - 1) * BLOCK;
        put_word(image, base + CONT_NEXT_INDEX, c + 1 < continuation ? static_cast<uint32_t>(number + 1) : 0);
        for (int k = 0; k < CONT_ENTRY_COUNT; k++) {
            // Carries on from the header's last position: with 480 entries there, the first entry
            // here belongs to position 481.
            const int p = in_header + c * CONT_ENTRY_COUNT + k + 1;
            if (p > n)
                break;
            put_word(image, base + CONT_ENTRIES + 2 * static_cast<size_t>(k), highest(p));
        }
    }

    // Index position p and message block p + 1 belong together; the index stores no block numbers,
    // so this order must hold.
    for (int p = 1; p <= n; p++)
        write_message_block(image, p + 1, blocks[p - 1]);
    for (int b = 1; b <= total; b++)
        put_word(image, static_cast<size_t>(b - 1) * BLOCK + 2, static_cast<uint32_t>(b));
    // Has to come after all block contents are in place, as the checksums are taken over them.
    phrasebuild_seal(image);
    return image;
}

// Repeats the parser's limits for sections that were put together in code, and stops at the first
// breach. phrasebuild_image does not report long names, long texts or duplicates itself.
bool phrasebuild_check(const std::vector<PhraseSection> &sections, std::string &error)
{
    if (sections.size() > PHRASEBUILD_MAX_SECTIONS) {
        error = std::to_string(sections.size()) + " sections, at most 71 fit the header";
        return false;
    }
    for (size_t k = 0; k < sections.size(); k++) {
        const PhraseSection &sec = sections[k];
        const std::string where = "section " + std::to_string(k + 1);
        if (sec.name.size() > PHRASEBUILD_MAX_NAME) {
            error = where + ": name longer than 9 characters";
            return false;
        }
        std::set<uint16_t> seen;
        for (const Phrase &p : sec.phrases) {
            // The set finds a repeated number wherever it stands, since the phrases need not be in
            // order.
            if (!seen.insert(p.first).second) {
                error = where + ": phrase " + std::to_string(p.first) + " is defined twice";
                return false;
            }
            if (p.second.size() > PHRASEBUILD_MAX_TEXT) {
                error = where + ": phrase " + std::to_string(p.first) + " is longer than 255 bytes";
                return false;
            }
        }
    }
    return true;
}

bool phrasebuild_write(const std::string &path, const std::vector<PhraseSection> &sections,
                       std::string &error, std::span<const std::string> inputs)
{
    if (!phrasebuild_check(sections, error))
        return false;
    const std::vector<uint8_t> image = phrasebuild_image(sections);
    // The section count has passed the check by now, so an empty image can mean just the block
    // limit.
    if (image.empty()) {
        error = "the phrases need more than 65535 blocks";
        return false;
    }
    return outfile_save(path, image, error, inputs);
}

// Adds to whatever sections already holds and stops at the first error, leaving what was read
// until then in place.
bool phrasebuild_parse(std::string_view source, std::vector<PhraseSection> &sections, std::string &error)
{
    Parser ps{sections, error};
    if (source.substr(0, 3) == "\xEF\xBB\xBF")
        source.remove_prefix(3);   // an editor's byte order mark
    // The test on the line count lets an empty source through once, as a single blank line. A
    // final newline leaves the source empty and ends the loop without an extra line.
    while (!source.empty() || ps.line == 0) {
        const size_t end = source.find('\n');
        const std::string_view line = source.substr(0, end);
        ps.line++;
        if (!parse_line(ps, line))
            return false;
        if (end == std::string_view::npos)
            break;
        source.remove_prefix(end + 1);
    }
    // Headers above the limit were refused in parse_section, so this concerns a vector that was
    // already too long when passed in.
    if (sections.size() > PHRASEBUILD_MAX_SECTIONS) {
        error = "more than 71 sections";
        return false;
    }
    return true;
}
