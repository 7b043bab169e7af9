// Tests of the phrases file: opening and why it fails, the index and its
// continuation blocks, lookup, damaged blocks and offsets, the file checked
// whole, the version check, message_text, message_print, fatal_message and
// the report of a phrases file that cannot be used. Every fixture is made by phrasebuild.
#include <gtest/gtest.h>

#include "kit/text/crc16.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/text/phrase.h"
#include "tools/phrasec/phrasebuild.h"

namespace {

constexpr int B = PHRASE_BLOCK_SIZE;

// A scratch directory of this test process (other builds may run the same
// tests at the same time), removed at exit.
const std::filesystem::path &scratch_dir()
{
    // kept alive to the end, so that the clean-up at exit still sees it
    static const std::filesystem::path *dir = [] {
        auto *d = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("kgr_test_phrase_" + std::to_string(std::random_device{}())));
        std::filesystem::create_directories(*d);
        return d;
    }();
    static const bool cleanup = std::atexit([] {
                                    std::error_code ec;
                                    std::filesystem::remove_all(*dir, ec);
                                }) == 0;
    (void)cleanup;
    return *dir;
}

std::string fixture_path(const std::string &name) { return (scratch_dir() / (name + ".dat")).string(); }

void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

uint16_t word_at(const std::vector<uint8_t> &image, size_t at)
{
    return static_cast<uint16_t>(image[at] | (image[at + 1] << 8));
}

void set_word(std::vector<uint8_t> &image, size_t at, uint16_t v)
{
    image[at] = static_cast<uint8_t>(v & 0xFF);
    image[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Writes image and opens it as the phrases file.
bool open_image(const std::string &name, const std::vector<uint8_t> &image)
{
    const std::string path = fixture_path(name);
    write_file(path, image);
    return phrase_open(path.c_str());
}

// The phrase as a string, or "<null>" when phrase_get fails (buf[0] must
// then be NUL).
std::string get(uint16_t number, uint16_t section, int size = 256)
{
    std::vector<char> buf(static_cast<size_t>(size), 'X');
    const char *r = phrase_get(number, section, buf.data(), size);
    EXPECT_EQ(buf[0] == '\0', r == nullptr || r[0] == '\0');
    if (r == nullptr) {
        EXPECT_EQ(buf[0], '\0');
        return "<null>";
    }
    EXPECT_EQ(r, buf.data());
    return r;
}

// Three small sections; section 2 holds 10, which section 1's numbers lie below.
std::vector<PhraseSection> small_sections()
{
    return {
        {"ONE", {{1, "one"}, {2, "two"}, {3, ""}, {7, "twenty characters.."}}},
        {"TWO", {{10, "ten"}, {1, "one of two"}}},
        {"", {}},
        {"DRIVERS", {{9999, "KGRDDK1.02"}, {101, "%d-%s"}, {65535, "last"}}},
    };
}

class PhraseTest : public testing::Test {
protected:
    void TearDown() override { phrase_close(); }
};

TEST(PhraseCrc, CheckValueOfTheStandardString)
{
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc16(text, sizeof text), 0xBB3D);
    EXPECT_EQ(crc16(text, 0), 0);
}

TEST_F(PhraseTest, LookupAcrossSections)
{
    ASSERT_TRUE(open_image("small", phrasebuild_image(small_sections())));
    const struct {
        uint16_t number, section;
        const char *expect;
    } cases[] = {
        {1, 1, "one"},        {2, 1, "two"},     {7, 1, "twenty characters.."},
        {3, 1, ""},                                // empty phrase: empty text, not null
        {1, 2, "one of two"},                      // same number, other section
        {10, 2, "ten"},       {10, 1, "<null>"},   // above every entry of section 1, though section 2 holds it
        {5, 1, "<null>"},                          // between entries
        {0, 1, "<null>"},                          // below every entry
        {1, 0, "<null>"},                          // section 0
        {1, 3, "<null>"},                          // a section without blocks
        {1, 5, "<null>"},                          // section S + 1
        {65535, 4, "last"},   {101, 4, "%d-%s"},   // raw, unformatted
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.number);
        EXPECT_EQ(get(c.number, c.section), c.expect);
    }
}

TEST_F(PhraseTest, CopyIsCutToSizeMinusOne)
{
    ASSERT_TRUE(open_image("cut", phrasebuild_image(small_sections())));
    EXPECT_EQ(get(7, 1, 16), "twenty characte");   // 15 of 20
    EXPECT_EQ(get(7, 1, 1), "");
    EXPECT_EQ(get(7, 1, 20), "twenty characters..");
    char buf[4] = "abc";
    EXPECT_EQ(phrase_get(1, 1, buf, 0), nullptr);   // no room even for the NUL
    EXPECT_EQ(phrase_get(1, 1, nullptr, 10), nullptr);
}

TEST_F(PhraseTest, ClosedFileFindsNothing)
{
    ASSERT_TRUE(open_image("closed", phrasebuild_image(small_sections())));
    EXPECT_EQ(get(1, 1), "one");
    phrase_close();
    EXPECT_EQ(get(1, 1), "<null>");
    EXPECT_EQ(message_text(1, 1), nullptr);
    phrase_close();   // twice is harmless
}

TEST_F(PhraseTest, OpenReplacesTheOpenFile)
{
    ASSERT_TRUE(open_image("first", phrasebuild_image(small_sections())));
    ASSERT_TRUE(open_image("second", phrasebuild_image({{"X", {{1, "other"}}}})));
    EXPECT_EQ(get(1, 1), "other");
    EXPECT_EQ(get(1, 2), "<null>");
    EXPECT_FALSE(phrase_open(fixture_path("does_not_exist").c_str()));
    EXPECT_EQ(get(1, 1), "<null>");   // the failed open closed the old file first
}

std::string big_text(int k)
{
    std::string text(255, static_cast<char>('a' + k % 26));
    return text.replace(0, std::to_string(k).size(), std::to_string(k));
}

// Sections whose texts fill 3 phrases per block: section 2 gets that many
// phrases (even numbers), enough to push the index into continuation blocks.
std::vector<PhraseSection> big_sections(int phrases)
{
    std::vector<PhraseSection> secs(4);
    secs[0] = {"A", {{5, "five"}}};
    for (int k = 0; k < phrases; k++)
        secs[1].phrases.emplace_back(static_cast<uint16_t>(2 * k), big_text(k));
    secs[3] = {"D", {{9999, "KGRDDK1.02"}}};
    return secs;
}

TEST_F(PhraseTest, IndexContinuesInContinuationBlocks)
{
    // 3000 phrases of 255 bytes: 1000 blocks in section 2, 1002 in all; the
    // header holds 502 - 29 = 473 entries, two continuation blocks the rest.
    const std::vector<uint8_t> image = phrasebuild_image(big_sections(3000));
    ASSERT_EQ(word_at(image, 18), 1002);
    ASSERT_NE(word_at(image, 14), 0);
    ASSERT_TRUE(open_image("big", image));
    for (int k = 0; k < 3000; k += 7)
        ASSERT_EQ(get(static_cast<uint16_t>(2 * k), 2), big_text(k)) << k;
    EXPECT_EQ(get(2 * 2999, 2), big_text(2999));   // last entry of the last continuation block
    EXPECT_EQ(get(2 * 2999 + 1, 2), "<null>");
    EXPECT_EQ(get(1, 2), "<null>");   // odd numbers are not there
    EXPECT_EQ(get(5, 1), "five");
    EXPECT_EQ(get(9999, 4), "KGRDDK1.02");
    EXPECT_TRUE(phrase_check_version());
}

TEST_F(PhraseTest, DamagedContinuationBlockFailsOpen)
{
    std::vector<uint8_t> image = phrasebuild_image(big_sections(3000));
    const size_t cont = static_cast<size_t>(word_at(image, 14) - 1) * B;
    image[cont + 100] ^= 1;
    EXPECT_FALSE(open_image("badcont", image));
    EXPECT_EQ(get(5, 1), "<null>");
}

TEST_F(PhraseTest, CyclicContinuationChainEnds)
{
    // The last continuation block points back at the first and N claims the
    // most entries there can be: the chain is read until N entries are in.
    std::vector<uint8_t> image = phrasebuild_image(big_sections(3000));
    const uint16_t first_cont = word_at(image, 14);
    const size_t second =
        static_cast<size_t>(word_at(image, static_cast<size_t>(first_cont - 1) * B + 4) - 1) * B;
    set_word(image, second + 4, first_cont);
    set_word(image, 18, 65535);
    phrasebuild_seal(image);
    ASSERT_TRUE(open_image("cycle", image));
    EXPECT_EQ(get(2 * 2999, 2), big_text(2999));
    EXPECT_EQ(get(5, 1), "five");
}

TEST_F(PhraseTest, IndexShorterThanN)
{
    // N far beyond what the file supplies: the missing entries are 0 and the
    // sections' own positions still work.
    std::vector<uint8_t> image = phrasebuild_image(small_sections());
    set_word(image, 18, 60000);
    phrasebuild_seal(image);
    ASSERT_TRUE(open_image("longn", image));
    EXPECT_EQ(get(10, 2), "ten");
    EXPECT_EQ(get(9999, 4), "KGRDDK1.02");
}

TEST_F(PhraseTest, DamagedHeaderFailsOpen)
{
    const std::vector<uint8_t> good = phrasebuild_image(small_sections());
    ASSERT_EQ(good.size(), 4u * B);   // the header and three message blocks
    struct Damage {
        const char *name;
        void (*apply)(std::vector<uint8_t> &);
        PhraseFault fault;   // what phrase_open says
        int32_t block;
    };
    const Damage damages[] = {
        {"crc", [](std::vector<uint8_t> &im) { im[500] ^= 0x40; }, PhraseFault::Damaged, 1},
        {"check_value", [](std::vector<uint8_t> &im) { im[0] ^= 1; }, PhraseFault::Damaged, 1},
        {"block_number",
         [](std::vector<uint8_t> &im) {
             set_word(im, 2, 2);
             phrasebuild_seal(im);
         },
         PhraseFault::Damaged, 1},
        {"short", [](std::vector<uint8_t> &im) { im.resize(1023); }, PhraseFault::Cut, 1},
        {"empty", [](std::vector<uint8_t> &im) { im.clear(); }, PhraseFault::Empty, 1},
        {"sections_beyond_word_area",   // 72 records do not fit 502 words
         [](std::vector<uint8_t> &im) {
             set_word(im, 20, 72);
             phrasebuild_seal(im);
         },
         PhraseFault::Tables, 1},
        {"absurd_section_count",
         [](std::vector<uint8_t> &im) {
             set_word(im, 20, 65535);
             phrasebuild_seal(im);
         },
         PhraseFault::Tables, 1},
        {"continuation_past_end",   // the file has 4 blocks
         [](std::vector<uint8_t> &im) {
             set_word(im, 14, 40000);
             set_word(im, 18, 1000);
             phrasebuild_seal(im);
         },
         PhraseFault::Missing, 40000},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> image = good;
        d.apply(image);
        const std::string path = fixture_path(d.name);
        write_file(path, image);
        PhraseProblem problem;
        EXPECT_FALSE(phrase_open(path.c_str(), &problem));
        EXPECT_EQ(problem.fault, d.fault);
        EXPECT_EQ(problem.block, d.block);
        EXPECT_EQ(get(1, 1), "<null>");
    }
    EXPECT_TRUE(open_image("undamaged", good));
}

// A file the system refuses is named with its reason.
TEST_F(PhraseTest, AFileThatCannotBeReadGivesTheSystemsReason)
{
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {fixture_path("does_not_exist"), ENOENT},
        {scratch_dir().string(), EISDIR},   // opens, but cannot be read
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        PhraseProblem problem;
        EXPECT_FALSE(phrase_open(c.path.c_str(), &problem));
        EXPECT_EQ(problem.fault, PhraseFault::Unreadable);
        EXPECT_EQ(problem.error, c.error);
    }
}

// Section 1 spread over three blocks: 0..2 in block 2, 3..5 in block 3, 6..8 in block 4.
std::vector<uint8_t> three_block_image()
{
    PhraseSection sec{"S", {}};
    for (int k = 0; k < 9; k++)
        sec.phrases.emplace_back(static_cast<uint16_t>(k), std::string(250, static_cast<char>('0' + k)));
    return phrasebuild_image({sec});
}

TEST_F(PhraseTest, DamagedMessageBlockLeavesOtherBlocksReadable)
{
    std::vector<uint8_t> image = three_block_image();
    ASSERT_EQ(word_at(image, 18), 3);
    image[2 * B + 700] ^= 0x10;   // block 3: its CRC no longer matches
    ASSERT_TRUE(open_image("badblock", image));
    EXPECT_EQ(get(1, 1), std::string(250, '1'));
    for (int k = 3; k <= 5; k++)
        EXPECT_EQ(get(static_cast<uint16_t>(k), 1), "<null>") << k;
    EXPECT_EQ(get(7, 1), std::string(250, '7'));
    EXPECT_EQ(get(0, 1), std::string(250, '0'));
}

TEST_F(PhraseTest, BlockWithWrongNumberIsUnreadable)
{
    std::vector<uint8_t> image = three_block_image();
    set_word(image, 3 * B + 2, 3);   // block 4 claims to be block 3
    phrasebuild_seal(image);
    ASSERT_TRUE(open_image("wrongnumber", image));
    EXPECT_EQ(get(7, 1), "<null>");
    EXPECT_EQ(get(4, 1), std::string(250, '4'));
}

TEST_F(PhraseTest, CacheHoldsTheLastBlockAndEmptiesAfterAFailedRead)
{
    std::vector<uint8_t> image = three_block_image();
    image[2 * B + 700] ^= 0x10;   // block 3 damaged
    const std::string path = fixture_path("cache");
    write_file(path, image);
    ASSERT_TRUE(phrase_open(path.c_str()));
    EXPECT_EQ(get(0, 1), std::string(250, '0'));   // block 2 cached

    // Damage block 2 on disk behind the reader's back.
    std::FILE *f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, B + 600, SEEK_SET);
    std::fputc(image[B + 600] ^ 0x01, f);
    std::fclose(f);

    EXPECT_EQ(get(1, 1), std::string(250, '1'));   // still served from the cache
    EXPECT_EQ(get(4, 1), "<null>");                // block 3 fails: cache emptied
    EXPECT_EQ(get(1, 1), "<null>");                // block 2 is read again, now damaged
    EXPECT_EQ(get(8, 1), std::string(250, '8'));
}

TEST_F(PhraseTest, OffsetsOutsideTheBlockMakeThePhraseUnreadable)
{
    // One block holding 1 = "a", 2 = "bb", 3 = "ccc"; entries at 6, 10, 14.
    const std::vector<uint8_t> good = phrasebuild_image({{"S", {{1, "a"}, {2, "bb"}, {3, "ccc"}}}});
    const size_t blk = B;   // block 2
    ASSERT_EQ(word_at(good, blk + 4), 3);
    struct Damage {
        const char *name;
        void (*apply)(std::vector<uint8_t> &, size_t);
        std::vector<std::string> expect;
    };
    const Damage damages[] = {
        {"text_offset_past_block",
         [](std::vector<uint8_t> &im, size_t b) { set_word(im, b + 6 + 4 + 2, 1100); },
         {"a", "<null>", "ccc"}},
        {"length_byte_is_last_byte",   // offset 1018: length byte at 1023, the text would start at 1024
         [](std::vector<uint8_t> &im, size_t b) {
             set_word(im, b + 6 + 2, 1018);
             im[b + 1023] = 0;
         },
         {"", "bb", "ccc"}},
        {"length_byte_last_with_text",
         [](std::vector<uint8_t> &im, size_t b) {
             set_word(im, b + 6 + 2, 1018);
             im[b + 1023] = 1;
         },
         {"<null>", "bb", "ccc"}},
        {"length_past_block",   // text at 1000 with length 30 would end at 1030
         [](std::vector<uint8_t> &im, size_t b) {
             set_word(im, b + 14 + 2, 994);
             im[b + 999] = 30;
         },
         {"a", "bb", "<null>"}},
        {"length_to_block_end",   // text at 1000 with length 24 ends exactly at 1024
         [](std::vector<uint8_t> &im, size_t b) {
             set_word(im, b + 14 + 2, 994);
             im[b + 999] = 24;
             for (size_t k = 1000; k < 1024; k++)
                 im[b + k] = 'z';
         },
         {"a", "bb", std::string(24, 'z')}},
        {"absurd_entry_count",   // C = 65535: the search leaves the block
         [](std::vector<uint8_t> &im, size_t b) { set_word(im, b + 4, 65535); },
         {"<null>", "<null>", "<null>"}},
        {"smaller_entry_count",   // C = 2: the third entry is not searched
         [](std::vector<uint8_t> &im, size_t b) { set_word(im, b + 4, 2); },
         {"a", "bb", "<null>"}},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> image = good;
        d.apply(image, blk);
        phrasebuild_seal(image);
        ASSERT_TRUE(open_image(d.name, image));
        for (uint16_t n = 1; n <= 3; n++)
            EXPECT_EQ(get(n, 1), d.expect[n - 1]) << n;
    }
}

TEST_F(PhraseTest, SectionPositionsOutsideTheIndexFindNothing)
{
    const std::vector<uint8_t> good = phrasebuild_image(small_sections());
    struct Damage {
        const char *name;
        uint16_t first, last;
    };
    const Damage damages[] = {
        {"last_beyond_n", 1, 60000}, {"first_zero", 0, 0}, {"both_beyond", 9000, 9001}, {"reversed", 3, 1}};
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> image = good;
        set_word(image, 22, d.first);   // section 1's record: words 1 and 2
        set_word(image, 24, d.last);
        phrasebuild_seal(image);
        ASSERT_TRUE(open_image(d.name, image));
        for (uint16_t n : {0, 1, 7, 30000, 65535})
            EXPECT_EQ(get(n, 1), "<null>") << n;
        EXPECT_EQ(get(10, 2), "ten");
    }
}

// The file checked whole after it opened: every block, where it ends, the
// blocks its index names, the sections' positions and each message block's
// entries. The three-block image: the header, blocks 2 to 4.
TEST_F(PhraseTest, FileCheckedWhole)
{
    const std::vector<uint8_t> good = three_block_image();
    ASSERT_EQ(good.size(), 4u * B);
    struct Damage {
        const char *name;
        void (*apply)(std::vector<uint8_t> &);
        PhraseFault fault;
        int32_t block;
        int32_t blocks;   // Missing: the whole blocks there are
        int64_t bytes;    // Cut: the file's length
    };
    const Damage damages[] = {
        {"undamaged", [](std::vector<uint8_t> &) {}, PhraseFault::None, 0, 0, 0},
        {"check_value_of_block_3", [](std::vector<uint8_t> &im) { im[2 * B + 700] ^= 0x10; },
         PhraseFault::Damaged, 3, 0, 0},
        {"block_4_numbered_3",
         [](std::vector<uint8_t> &im) {
             set_word(im, 3 * B + 2, 3);
             phrasebuild_seal(im);
         },
         PhraseFault::Damaged, 4, 0, 0},
        {"cut_after_block_3", [](std::vector<uint8_t> &im) { im.resize(3 * B); }, PhraseFault::Missing, 4, 3,
         0},
        {"cut_inside_block_4", [](std::vector<uint8_t> &im) { im.resize(3 * B + 100); }, PhraseFault::Cut, 4,
         0, 3 * B + 100},
        {"a_block_after_the_last", [](std::vector<uint8_t> &im) { im.resize(5 * B); }, PhraseFault::Damaged,
         5, 0, 0},
        {"entry_count_past_the_block",
         [](std::vector<uint8_t> &im) {
             set_word(im, B + 4, 300);   // 6 + 4 x 300 bytes of entries
             phrasebuild_seal(im);
         },
         PhraseFault::Damaged, 2, 0, 0},
        {"text_past_the_block",
         [](std::vector<uint8_t> &im) {
             set_word(im, 3 * B + 6 + 2, 1100);   // block 4's first text
             phrasebuild_seal(im);
         },
         PhraseFault::Damaged, 4, 0, 0},
        {"index_longer_than_the_file",
         [](std::vector<uint8_t> &im) {
             set_word(im, 18, 60000);
             phrasebuild_seal(im);
         },
         PhraseFault::Missing, 60001, 4, 0},
        {"section_beyond_the_index",
         [](std::vector<uint8_t> &im) {
             set_word(im, 24, 9);   // section 1 ends at position 9 of 3
             phrasebuild_seal(im);
         },
         PhraseFault::Tables, 0, 0, 0},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> image = good;
        d.apply(image);
        ASSERT_TRUE(open_image(d.name, image));
        const PhraseProblem problem = phrase_check_file();
        EXPECT_EQ(problem.fault, d.fault);
        EXPECT_EQ(problem.block, d.block);
        EXPECT_EQ(problem.blocks, d.blocks);
        EXPECT_EQ(problem.bytes, d.bytes);
    }
    // Index continuation blocks are checked as blocks, not as message blocks.
    ASSERT_TRUE(open_image("continued", phrasebuild_image(big_sections(3000))));
    EXPECT_EQ(phrase_check_file().fault, PhraseFault::None);
    phrase_close();
    EXPECT_EQ(phrase_check_file().fault, PhraseFault::Unreadable);
}

TEST_F(PhraseTest, VersionCheck)
{
    const struct {
        const char *name;
        std::vector<PhraseSection> secs;
        bool expect;
    } cases[] = {
        {"present", small_sections(), true},
        {"missing", {{"A", {}}, {"B", {}}, {"C", {}}, {"D", {{9998, "KGRDDK1.02"}}}}, false},
        {"other_text", {{"A", {}}, {"B", {}}, {"C", {}}, {"D", {{9999, "KGRDDK1.03"}}}}, false},
        {"longer", {{"A", {}}, {"B", {}}, {"C", {}}, {"D", {{9999, "KGRDDK1.02 "}}}}, false},
        // the first 15 bytes are read: "KGRDDK1.02", a NUL and four more
        {"embedded_nul_after_version",
         {{"A", {}}, {"B", {}}, {"C", {}}, {"D", {{9999, std::string("KGRDDK1.02\0abcdefgh", 19)}}}},
         true},
        {"other_section", {{"A", {}}, {"B", {}}, {"C", {{9999, "KGRDDK1.02"}}}}, false},
        {"no_section_4", {{"A", {{9999, "KGRDDK1.02"}}}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open_image(std::string("version_") + c.name, phrasebuild_image(c.secs)));
        EXPECT_EQ(phrase_check_version(), c.expect);
    }
    phrase_close();
    EXPECT_FALSE(phrase_check_version());
}

TEST_F(PhraseTest, MessageTextFormatsAndCutsAt512)
{
    const std::string long_string(600, 'q');
    ASSERT_TRUE(open_image(
        "message",
        phrasebuild_image(
            {{"A",
              {{1, "%d-%s"}, {2, "%255c%255c%255c"}, {3, "[%s]"}, {4, "plain~text"}, {65535, "top"}}}})));
    const char *m = message_text(1, 1, 42, "x");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m, "42-x");
    m = message_text(1, 2, 'a', 'b', 'c');   // 255 + 255 + 2
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m), std::string(255, 'a') + std::string(255, 'b') + "cc");
    m = message_text(1, 3, long_string.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m), "[" + std::string(511, 'q'));
    EXPECT_STREQ(message_text(1, 4), "plaintext");
    EXPECT_STREQ(message_text(1, -1), "top");   // -1 is phrase 65535
    EXPECT_STREQ(message_text(1, 1), "?-?");    // arguments missing
    EXPECT_EQ(message_text(1, 5), nullptr);
    EXPECT_EQ(message_text(2, 1), nullptr);
}

TEST_F(PhraseTest, MessagePrintWritesToStandardError)
{
    ASSERT_TRUE(open_image("print", phrasebuild_image({{"A", {{1, "line %d\\n"}}}})));
    testing::internal::CaptureStderr();
    message_print(1, 1, 7);
    message_print(1, 2, 7);   // missing: nothing
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "line 7\n");
}

TEST(FatalMessage, FixedTextsWithoutTheirFiller)
{
    static const std::string long_path(200, 'p');
    const struct {
        int index;
        std::vector<FmtArg> args;
        std::string expect;
    } cases[] = {
        {0,
         {farg("/opt/app/TEXT/DAZOREV5.DAT")},
         "The phrases file /opt/app/TEXT/DAZOREV5.DAT could not be opened!\n"},
        {1, {}, "Phrases file invalid: wrong version or missing section!\n"},
        {2, {farg(1234)}, "Phrases file error, message 1234 not found!\n"},
        {3, {}, "The driver could not be initialized (insufficient free memory)!\n"},
        {4, {}, ""},
        {-1, {}, ""},
        // a long path: the result is cut at 160 characters
        {0, {farg(long_path.c_str())}, "The phrases file " + std::string(143, 'p')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        testing::internal::CaptureStderr();
        fatal_message_v(c.index, FmtArgs(c.args.data(), c.args.size()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expect);
    }
    testing::internal::CaptureStderr();
    fatal_message(2, 9);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Phrases file error, message 9 not found!\n");
}

// Before the phrases can be used: the fixed message (the file or its first
// block: "could not be opened"; what follows: "invalid"; memory), then the
// path and the reason.
TEST(FatalMessage, PhrasesProblemWithPathAndReason)
{
    const std::string p = "/opt/app/TEXT/DAZOREV5.DAT";
    const std::string opened = "The phrases file " + p + " could not be opened!\n" + p + ": ";
    const std::string invalid = "Phrases file invalid: wrong version or missing section!\n" + p + ": ";
    const struct {
        PhraseProblem problem;
        std::string expect;
    } cases[] = {
        {{PhraseFault::Unreadable, ENOENT, 0, 0, 0}, opened + "No such file or directory.\n"},
        {{PhraseFault::Unreadable, EACCES, 0, 0, 0}, opened + "Permission denied.\n"},
        {{PhraseFault::Empty, 0, 1, 0, 0}, opened + "the file is empty.\n"},
        {{PhraseFault::Cut, 0, 1, 0, 10}, opened + "the file ends inside block 1 (it holds 10 bytes).\n"},
        {{PhraseFault::Damaged, 0, 1, 0, 0},
         opened + "block 1 is damaged (its number, check value or entries are wrong).\n"},
        {{PhraseFault::Tables, 0, 1, 0, 0}, opened + "its section table or its index is damaged.\n"},
        {{PhraseFault::Cut, 0, 5, 0, 5000},
         invalid + "the file ends inside block 5 (it holds 5000 bytes).\n"},
        {{PhraseFault::Missing, 0, 13, 1, 0},
         invalid + "the file ends after block 1, but its index names blocks up to 13.\n"},
        {{PhraseFault::Damaged, 0, 3, 0, 0},
         invalid + "block 3 is damaged (its number, check value or entries are wrong).\n"},
        {{PhraseFault::Tables, 0, 0, 0, 0}, invalid + "its section table or its index is damaged.\n"},
        {{PhraseFault::Version, 0, 0, 0, 0},
         invalid + "phrase 9999 of section 4 is not the version text KGRDDK1.02.\n"},
        {{PhraseFault::NoMemory, 0, 0, 0, 0},
         "The driver could not be initialized (insufficient free memory)!\n" + p +
             ": not enough memory for its section table and index.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expect);
        testing::internal::CaptureStderr();
        phrase_report(p.c_str(), c.problem);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expect);
    }
}

}   // namespace
