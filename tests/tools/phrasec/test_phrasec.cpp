// Tests of the phrase compiler: the source format and its errors, the block
// layout of the image, the phrasec program, and the delivered phrases file
// with every phrase the drivers use, formatted with the values they pass.
#include <gtest/gtest.h>

#include "kit/text/crc16.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/text/phrase.h"
#include "tools/phrasec/phrasebuild.h"

namespace {

// Size in bytes of one block of the image. Byte offsets below are written as block index times B
// plus a position in the block, with the header at index 0, while the number stored in byte 2 of a
// block counts from 1.
constexpr size_t B = 1024;

// Reads a 16-bit word with the low byte first: F2 01 gives 0x01F2 = 498. The position is in bytes,
// not words, and is not checked, so a test must make sure of the image size before it reads far
// into it.
uint16_t word_at(const std::vector<uint8_t> &image, size_t at)
{
    return static_cast<uint16_t>(image[at] | (image[at + 1] << 8));
}

// Parses into a fresh list, so an earlier source cannot influence the result. EXPECT_FALSE does
// not leave the function: if the source parses after all, the failure is recorded and the error
// text is still returned for the caller's own comparison.
std::string parse_error(const std::string &source)
{
    std::vector<PhraseSection> secs;
    std::string error;
    EXPECT_FALSE(phrasebuild_parse(source, secs, error)) << source;
    return error;
}

// A scratch directory of this test process (other builds may run the same
// tests at the same time), removed at exit.
const std::filesystem::path &scratch_dir()
{
    // kept alive to the end, so that the clean-up at exit still sees it
    static const std::filesystem::path *dir = [] {
        // The random suffix keeps processes that run at the same time apart. The object is never
        // deleted; only the pointer is static, and it has no destructor that could run before the
        // exit handler reads it.
        auto *d = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("kgr_test_phrasec_" + std::to_string(std::random_device{}())));
        std::filesystem::create_directories(*d);
        return d;
    }();
    // The static initialiser registers the handler once, on the first call, however often the
    // directory is asked for. The error_code form of remove_all reports a file system failure in
    // ec instead of throwing it out of an exit handler.
    static const bool cleanup = std::atexit([] {
                                    std::error_code ec;
                                    std::filesystem::remove_all(*dir, ec);
                                }) == 0;
    (void)cleanup;
    return *dir;
}

// --- source format ------------------------------------------------------

TEST(PhraseSource, SectionsPhrasesAndComments)
{
    // One source mixes CR LF and LF line ends, blanks around '=' and none, and named and unnamed
    // sections. The hexadecimal escape of the byte order mark ends by itself at '#', so this
    // literal needs no split.
    const std::string source = "\xEF\xBB\xBF# header comment after a byte order mark\r\n"
                               "\n"
                               "[section 2 SECOND]\r\n"
                               "  7 = \"seven\"   # trailing comment\r\n"
                               "[section 4]\n"
                               "101 = \"  blanks kept  \"\n"
                               "65535 = \"\"\n"
                               "0=\"zero\"\n";
    std::vector<PhraseSection> secs;
    std::string error;
    ASSERT_TRUE(phrasebuild_parse(source, secs, error)) << error;
    // Section N is stored at index N - 1, and naming section 4 creates the ones below it. The
    // assertion also guards the fixed indexes that follow.
    ASSERT_EQ(secs.size(), 4u);   // sections 1 and 3 exist, empty
    EXPECT_EQ(secs[0].name, "");
    EXPECT_TRUE(secs[0].phrases.empty());
    EXPECT_EQ(secs[1].name, "SECOND");
    ASSERT_EQ(secs[1].phrases.size(), 1u);
    EXPECT_EQ(secs[1].phrases[0], std::make_pair(uint16_t{7}, std::string("seven")));
    EXPECT_TRUE(secs[2].phrases.empty());
    // The parser keeps phrases in source order (101, 65535, 0). Ascending order is made only when
    // the image is built.
    ASSERT_EQ(secs[3].phrases.size(), 3u);
    EXPECT_EQ(secs[3].phrases[0].second, "  blanks kept  ");
    EXPECT_EQ(secs[3].phrases[1], std::make_pair(uint16_t{65535}, std::string()));
    EXPECT_EQ(secs[3].phrases[2], std::make_pair(uint16_t{0}, std::string("zero")));
}

// The raw literals hand the backslashes to the parser exactly as a source file would hold them.
// Some expected strings are split after a \xHH because a following 'b' is itself a hexadecimal
// digit and would be read as part of the C++ escape.
TEST(PhraseSource, TextEscapes)
{
    // \xHH is the compiler's; every other backslash pair and every % stays
    // for the formatter.
    const struct {
        const char *text;
        std::string expect;
    } cases[] = {
        {R"("a\xFCb")", "a\xFC"
                        "b"},
        {R"("esc \x1b")", "esc \x1B"},
        {R"("\x81ber")", "\x81"
                         "ber"},
        {R"("%d %5s %%")", "%d %5s %%"},
        {R"("\r\n")", "\\r\\n"},
        {R"("\101")", "\\101"},
        {R"("\\x41")", "\\\\x41"},   // escaped backslash, then plain x41
        {R"("say \"hi\"")", "say \\\"hi\\\""},
        {R"("\%d")", "\\%d"},
        {R"("a" "b")", "ab"},   // adjacent texts join
        {R"("|Yy|Nn\x1B")", "|Yy|Nn\x1B"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<PhraseSection> secs;
        std::string error;
        // The text becomes phrase 1 of a minimal source, so a failure concerns the text alone and
        // not the section or number syntax.
        ASSERT_TRUE(phrasebuild_parse(std::string("[section 1 X]\n1 = ") + c.text + "\n", secs, error))
            << error;
        EXPECT_EQ(secs[0].phrases.at(0).second, c.expect);
    }
}

// A line that starts with a quote continues the phrase above it. The pieces join with nothing
// between them, so the blank after "first" has to stand inside its quotes, and a comment line in
// between does not end the phrase. The next NUMBER = does.
TEST(PhraseSource, ContinuationLines)
{
    std::vector<PhraseSection> secs;
    std::string error;
    ASSERT_TRUE(phrasebuild_parse(
        "[section 1]\n1 = \"first \"\n    \"second\\xFC\"\n  # between\n  \"third\"\n2 = \"x\"\n", secs,
        error))
        << error;
    EXPECT_EQ(secs[0].phrases.at(0).second, "first second\xFCthird");
    EXPECT_EQ(secs[0].phrases.at(1).second, "x");
}

TEST(PhraseSource, ErrorsNameTheLine)
{
    // The longest text a phrase may have. The length is counted after escapes are decoded and over
    // all continued pieces: 255 letters and one \xFC make 256 bytes, and with a continuation the
    // error names the line of the piece that went over.
    const std::string text255(255, 'a');
    const struct {
        std::string source;
        // The whole error message, compared exactly. An empty string marks a source that must
        // parse.
        std::string expect;
    } cases[] = {
        {"1 = \"x\"\n", "line 1: phrase before the first section header"},
        {"[section 1]\n1 = \"x\"\n\n1 = \"y\"\n", "line 4: phrase 1 of section 1 is defined twice"},
        {"[section 1]\n1 = \"x\n", "line 2: the text has no closing quote"},
        {"[section 1]\n1 = \"\\xG1\"\n", "line 2: \\x needs two hexadecimal digits"},
        {"[section 1]\n1 = \"\\x4\"\n", "line 2: \\x needs two hexadecimal digits"},
        {"[section 1]\n1 = \"\\x00\"\n", "line 2: \\x00 would end the phrase"},
        {"[section 1]\n1 = \"caf\xC3\xA9\"\n", "line 2: character 0xC3 in a text: write it as \\xHH"},
        {"[section 1]\n1 = \"a\tb\"\n", "line 2: character 0x09 in a text: write it as \\xHH"},
        {"[section 1]\n1 = \"a\\", "line 2: a backslash ends the line"},
        {"[section 1 TENLETTERS]\n", "line 1: section name longer than 9 characters"},
        {"[section 1 TWO WORDS]\n", "line 1: section name with a blank or an unprintable character"},
        {"[section 0]\n", "line 1: section number 1 to 71 expected"},
        {"[section 72]\n", "line 1: section number 1 to 71 expected"},
        {"[section 3\n", "line 1: section header without ']'"},
        {"[chapter 3]\n", "line 1: section header expected: [section N NAME]"},
        {"[section 1 A]\n[section 1 B]\n", "line 2: section 1 was named A before"},
        {"[section 1]\n65536 = \"x\"\n", "line 2: phrase number 0 to 65535 expected"},
        {"[section 1]\n12 \"x\"\n", "line 2: '=' expected after the phrase number"},
        {"[section 1]\n12 = x\n", "line 2: a text in double quotes expected"},
        {"[section 1]\n12 = \"x\" y\n", "line 2: unexpected characters after the text"},
        {"[section 1]\n\"x\"\n", "line 2: a continued text without a phrase before it"},
        {"[section 1]\n1 = \"x\"\n[section 2]\n\"y\"\n",
         "line 4: a continued text without a phrase before it"},
        {"[section 1]\nhello\n",
         "line 2: a phrase (NUMBER = \"text\"), a section header or a comment expected"},
        {"[section 1]\n1 = \"" + text255 + "\"\n", ""},   // 255 bytes fit
        {"[section 1]\n1 = \"" + text255 + "\"\n  \"b\"\n",
         "line 3: phrase 1 is 256 bytes long, at most 255 fit"},
        {"[section 1]\n1 = \"" + text255 + "\\xFC\"\n",
         "line 2: phrase 1 is 256 bytes long, at most 255 fit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<PhraseSection> secs;
        std::string error;
        const bool ok = phrasebuild_parse(c.source, secs, error);
        // Both checks are needed: the first ties the result to the presence of an expected error,
        // the second also demands that a successful parse leaves the error empty.
        EXPECT_EQ(ok, c.expect.empty());
        EXPECT_EQ(error, c.expect);
    }
}

// Calls that pass the same list add to it, which is how several source files become one image.
// Section 1 is opened again without a name and keeps ONE, and the sections need not come in
// ascending order.
TEST(PhraseSource, SourcesMergeInOrder)
{
    std::vector<PhraseSection> secs;
    std::string error;
    ASSERT_TRUE(phrasebuild_parse("[section 1 ONE]\n1 = \"a\"\n", secs, error)) << error;
    ASSERT_TRUE(phrasebuild_parse("[section 3 THREE]\n1 = \"c\"\n[section 1]\n2 = \"b\"\n", secs, error))
        << error;
    ASSERT_EQ(secs.size(), 3u);
    EXPECT_EQ(secs[0].name, "ONE");
    EXPECT_EQ(secs[0].phrases.size(), 2u);
    EXPECT_EQ(secs[2].name, "THREE");
    // This helper parses into its own list, so the merged one stays as it is for the next check.
    EXPECT_EQ(parse_error("x"),
              "line 1: a phrase (NUMBER = \"text\"), a section header or a comment expected");
    // a second source may not define a phrase again
    EXPECT_FALSE(phrasebuild_parse("[section 1]\n2 = \"again\"\n", secs, error));
    // Lines are counted within the source being parsed, not over all sources merged so far; the
    // phrase it collides with came from an earlier call.
    EXPECT_EQ(error, "line 2: phrase 2 of section 1 is defined twice");
}

// These sections are built by hand and never pass the parser, so the check has to hold the same
// limits itself. The section number in a message is the position in the list plus one: the empty
// first entry puts the double phrase in section 2.
TEST(PhraseBuild, CheckFindsWhatDoesNotFit)
{
    std::string error;
    EXPECT_TRUE(phrasebuild_check({{"NINE67890", {{1, std::string(255, 'x')}}}}, error));
    EXPECT_FALSE(phrasebuild_check({{"TEN4567890", {}}}, error));
    EXPECT_EQ(error, "section 1: name longer than 9 characters");
    EXPECT_FALSE(phrasebuild_check({{}, {"", {{1, "a"}, {1, "b"}}}}, error));
    EXPECT_EQ(error, "section 2: phrase 1 is defined twice");
    EXPECT_FALSE(phrasebuild_check({{"", {{3, std::string(256, 'x')}}}}, error));
    EXPECT_EQ(error, "section 1: phrase 3 is longer than 255 bytes");
    EXPECT_TRUE(phrasebuild_check(std::vector<PhraseSection>(71), error));
    EXPECT_FALSE(phrasebuild_check(std::vector<PhraseSection>(72), error));
    // More sections than the limit give an empty image rather than a partly filled one.
    EXPECT_TRUE(phrasebuild_image(std::vector<PhraseSection>(72)).empty());
}

// --- image layout -------------------------------------------------------

TEST(PhraseBuild, HeaderAndSectionTable)
{
    // The phrases of the first section are given out of order to show that the builder sorts them.
    // Blocks are not shared between sections, so the three small phrases take two message blocks,
    // one for GRAPHICS and one for D.
    const std::vector<uint8_t> image =
        phrasebuild_image({{"GRAPHICS", {{9, "b"}, {2, "a"}}}, {"", {}}, {"D", {{1, "x"}}}});
    ASSERT_EQ(image.size(), 3 * B);   // header and two message blocks
    EXPECT_EQ(word_at(image, 2), 1);
    EXPECT_EQ(word_at(image, 14), 0);    // no continuation
    // Index positions count words from byte 20, where word 0 is the number of sections. Each
    // section record takes 7 words (first, last, a length byte and 9 name bytes = 14 bytes), so
    // the records start at bytes 22, 36 and 50 and the index at 20 + 2 * 22 = 64.
    EXPECT_EQ(word_at(image, 16), 22);   // index start: 1 + 7 * 3
    EXPECT_EQ(word_at(image, 18), 2);    // N
    EXPECT_EQ(word_at(image, 20), 3);    // S
    // section records: first, last, name length, name
    EXPECT_EQ(word_at(image, 22), 1);
    EXPECT_EQ(word_at(image, 24), 1);
    EXPECT_EQ(image[26], 8);
    EXPECT_EQ(std::string(image.begin() + 27, image.begin() + 35), "GRAPHICS");
    EXPECT_EQ(word_at(image, 36), 2);   // the empty section: first = last + 1
    // A section without phrases takes no message block, so the next one starts at the same
    // position 2. A last below first is how a reader can tell that it is empty.
    EXPECT_EQ(word_at(image, 38), 1);
    EXPECT_EQ(image[40], 0);
    EXPECT_EQ(word_at(image, 50), 2);
    EXPECT_EQ(word_at(image, 52), 2);
    // index entries: the highest number of each block
    EXPECT_EQ(word_at(image, 20 + 2 * 22), 9);
    // The index has one entry per message block, in block order across the sections: 9 for the
    // block of GRAPHICS, then 1 for the block of D. The numbers therefore rise only within a
    // section.
    EXPECT_EQ(word_at(image, 20 + 2 * 23), 1);
    // message block 2: phrases in ascending order, length byte before each text
    EXPECT_EQ(word_at(image, B + 2), 2);
    // The phrase count of the block, followed from byte 6 by pairs of words: phrase number, then
    // text offset. The second phrase's number is thus at byte 10.
    EXPECT_EQ(word_at(image, B + 4), 2);
    EXPECT_EQ(word_at(image, B + 6), 2);
    EXPECT_EQ(word_at(image, B + 10), 9);
    // The offset counts from byte 6 of the block, where the pairs start, and points at the first
    // character, so the length byte lies one before it.
    const uint16_t off = word_at(image, B + 8);
    EXPECT_EQ(image[B + 6 + off - 1], 1);
    EXPECT_EQ(image[B + 6 + off], 'a');
    // The checksum is in word 0 and covers the 1020 bytes from byte 4 on. It leaves out itself and
    // the block number, but takes in the unused tail of the block, so those bytes count too.
    for (size_t b = 0; b < 3; b++)
        EXPECT_EQ(word_at(image, b * B), crc16(&image[b * B + 4], B - 4)) << b;
}

// A phrase costs 4 bytes for its pair, 1 for its length and then its text. The two lengths lie on
// either side of the limit: 786 + 5 + 233 = 1024 stays in one block, and 786 + 5 + 234 = 1025
// starts a second.
TEST(PhraseBuild, NewBlockWhenTheNextTextDoesNotFit)
{
    // Three texts of 255 use 6 + 3 * (4 + 1 + 255) = 786 bytes; a fourth of
    // length L needs 5 + L more: 233 fits exactly into 1024, 234 does not.
    for (const int length : {233, 234}) {
        SCOPED_TRACE(length);
        PhraseSection sec{"S", {}};
        for (uint16_t k = 1; k <= 3; k++)
            sec.phrases.emplace_back(k, std::string(255, 'a'));
        sec.phrases.emplace_back(4, std::string(static_cast<size_t>(length), 'b'));
        const std::vector<uint8_t> image = phrasebuild_image({sec});
        const int blocks = length == 233 ? 1 : 2;
        EXPECT_EQ(word_at(image, 18), blocks);
        // Phrases in the first message block: all 4, or 3 when the last one has moved on.
        EXPECT_EQ(word_at(image, B + 4), 4 - (blocks - 1));
        // With one section the index starts at word 1 + 7 = 8. Its first entry is the highest
        // number in the first block, 4 or 3, and not the highest of the section.
        EXPECT_EQ(word_at(image, 20 + 2 * 8), length == 233 ? 4 : 3);
    }
}

TEST(PhraseBuild, IndexContinuationChain)
{
    // 71 sections leave 4 index words in the header (index start 498):
    // 1010 blocks need 1006 more entries, two continuation blocks of 501 and
    // a third with 4, chained after the message blocks.
    std::vector<PhraseSection> secs(71);
    // Three texts of 255 bytes fill a block so far that no fourth of that length fits, which gives
    // 3030 / 3 = 1010 message blocks, all in section 71.
    for (int k = 0; k < 3030; k++)
        secs[70].phrases.emplace_back(static_cast<uint16_t>(k), std::string(255, 'x'));
    const std::vector<uint8_t> image = phrasebuild_image(secs);
    ASSERT_EQ(word_at(image, 18), 1010);
    EXPECT_EQ(word_at(image, 16), 498);
    EXPECT_EQ(image.size(), (1 + 1010 + 3) * B);
    // The link holds a block number counted from 1: the header is 1, the message blocks are 2 to
    // 1011, and the first continuation is 1012. Its byte offset is one block less, 1011 * B.
    EXPECT_EQ(word_at(image, 14), 1012);
    const size_t c1 = 1011 * B, c2 = 1012 * B, c3 = 1013 * B;
    EXPECT_EQ(word_at(image, c1 + 2), 1012);
    EXPECT_EQ(word_at(image, c1 + 4), 1013);
    EXPECT_EQ(word_at(image, c2 + 4), 1014);
    // A link of 0 ends the chain, as it does in a header without continuation.
    EXPECT_EQ(word_at(image, c3 + 4), 0);
    EXPECT_EQ(word_at(image, c1 + 6), 14);             // position 5 = block 6 holds 12..14
    // Position p ends with phrase 3p - 1, so 1010 gives 3029. The header covers positions 1 to 4
    // and the first two continuations 5 to 505 and 506 to 1006, which leaves 1007 to 1010 for the
    // first four entries here.
    EXPECT_EQ(word_at(image, c3 + 6 + 2 * 3), 3029);   // position 1010
    EXPECT_EQ(word_at(image, c3 + 6 + 2 * 4), 0);

    // The same sections go through a file and the run-time reader, which has to follow the chain
    // that was checked byte by byte above.
    const std::string path = (scratch_dir() / "phrasec_chain.dat").string();
    std::string error;
    ASSERT_TRUE(phrasebuild_write(path, secs, error)) << error;
    ASSERT_TRUE(phrase_open(path.c_str()));
    char buf[300];
    // The numbers sit at the joints of the index: 0 and 11 are in the first and last blocks listed
    // in the header (positions 1 and 4), 12 and 1514 in the first and last of the first
    // continuation (5 and 505), and 3029 in the very last.
    for (uint16_t k : {0, 11, 12, 1514, 3029})
        EXPECT_NE(phrase_get(k, 71, buf, 300), nullptr) << k;
    // One above the highest number of the last block: the search must run off the end of the index
    // and give null.
    EXPECT_EQ(phrase_get(3030, 71, buf, 300), nullptr);
    phrase_close();
}

// --- the phrasec program ----------------------------------------------------

std::string run_phrasec(const std::string &args, int &status)
{
    // Only the error output is caught, in a file that each run overwrites, so no message of an
    // earlier run is left in it. The shell splits args at blanks, which lets a caller pass several
    // paths in one string.
    const std::string err = (scratch_dir() / "phrasec_err.txt").string();
    status = std::system((std::string(KGR_DIST) + "/TOOLS/phrasec " + args + " 2>" + err).c_str());
    std::ifstream in(err);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Phrasec, CompilesSourcesAndNamesTheFaultyLine)
{
    const std::filesystem::path &dir = scratch_dir();
    const std::string a = (dir / "phrasec_a.txt").string(), b = (dir / "phrasec_b.txt").string();
    const std::string out = (dir / "phrasec_out.dat").string();
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the program starts.
    std::ofstream(a) << "[section 1 A]\n1 = \"one\"\n";
    std::ofstream(b) << "[section 2 B]\n2 = \"two %d\"\n";
    // Removing an old output first makes sure that the file opened below comes from this run.
    std::filesystem::remove(out);
    int status = 0;
    EXPECT_EQ(run_phrasec(a + " " + b + " " + out, status), "");
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(phrase_open(out.c_str()));
    // message_text takes the section before the number, the other way round from phrase_get, and
    // then the values for the directives: 5 fills the %d.
    EXPECT_STREQ(message_text(2, 2, 5), "two 5");
    EXPECT_STREQ(message_text(1, 1), "one");
    phrase_close();

    std::ofstream(b) << "[section 2 B]\n\n2 = \"two\n";
    std::filesystem::remove(out);
    EXPECT_EQ(run_phrasec(a + " " + b + " " + out, status),
              "phrasec: " + b + ": line 3: the text has no closing quote\n");
    EXPECT_NE(status, 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    // A single argument leaves no source beside the output name, so the program must answer with
    // its usage.
    EXPECT_NE(run_phrasec(out, status).find("usage: phrasec SOURCE... OUT.DAT"), std::string::npos);
    EXPECT_NE(status, 0);
}

// --- the delivered phrases file -----------------------------------------------

class Delivered : public testing::Test {
protected:
    // A fatal failure in SetUp makes the test framework skip the test body, so no test reads
    // phrases when the file did not open. TearDown runs all the same.
    void SetUp() override { ASSERT_TRUE(phrase_open(KGR_DIST "/TEXT/DAZOREV5.DAT")); }
    void TearDown() override { phrase_close(); }
};

// Fetches a phrase as stored, before formatting. Number and section change places for phrase_get,
// and a null result becomes a visible "<missing>" that can be compared. The buffer holds the
// longest phrase, 255 bytes, and an end byte; the text is copied out while the buffer still
// exists.
std::string raw(int section, int number)
{
    char buf[256];
    const char *r = phrase_get(static_cast<uint16_t>(number), static_cast<uint16_t>(section), buf, 256);
    return r ? std::string(r) : std::string("<missing>");
}

// Lines of a formatted message (split at CR LF).
std::vector<std::string> lines_of(const std::string &text)
{
    // The result has at least one line, even for an empty text. A text that ends in CR LF gives an
    // empty last line: "a\r\nb\r\n" becomes "a", "b" and "".
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 2;
    }
}

struct Use {
    int section, number;
    std::vector<FmtArg> args;   // what the callers pass
    // Checked both ways: a phrase marked true must end in CR LF, and one marked false must not.
    bool break_at_end;          // a button line follows on its own row
};

TEST_F(Delivered, EveryPhraseFormatsWithItsCallersValues)
{
    const Use uses[] = {
        {4, 9999, {}, false},
        {4, 104, {}, false},
        {4, 106, {farg("GRAPHICS/DOTPATS.DAT"), farg("what it holds is damaged")}, false},
        {4, 107, {}, false},
        {4, 108, {}, true},
        {4, 109, {}, false},
        {4, 122, {}, false},
        {4, 123, {farg(12), farg("Light magenta")}, false},
        {4, 127, {}, false},
        {4, 110, {}, false},
        {4, 111, {}, false},
        {4, 112, {}, false},
        {4, 113, {}, false},
        {4, 114, {}, false},
        {4, 124, {}, false},
        {4, 65535, {}, false},
        {4, 115, {}, false},
        {4, 116, {}, false},
        {4, 117, {}, false},
        {4, 118, {}, false},
        {4, 120, {farg(1)}, false},
        {4, 121, {farg(2)}, false},
        {4, 125, {}, true},
        {4, 126, {}, false},
        {4, 190, {farg("jetprint")}, false},
        {4, 199, {farg(1026)}, false},
        {4, 201, {}, true},
        {4, 202, {}, true},
        {4, 203, {}, false},
        {4, 204, {}, false},
        {4, 205, {}, false},
        {4, 206, {}, false},
        {4, 402, {farg("PLOTTER.DEF"), farg(4), farg(17)}, false},
        {4, 403, {}, false},
        {4, 505, {}, false},
        {4, 566, {farg(850), farg("GRAPHICS/CODEPAGE.DAT"), farg("No such file or directory")}, false},
        {4, 567, {farg(6), farg(72), farg("GRAPHICS/ssl72.gen"), farg("the file is empty")}, false},
        {4, 570, {}, false},
        {4, 571, {farg(3000)}, false},
        {4, 572, {}, false},
        {4, 573, {farg(850)}, false},
        {4, 574, {}, false},
        {1, 9100, {farg("GRAPHICS/SIMSTD.FNT"), farg("the file is empty")}, false},
        {1, 6884, {}, false},
    };
    for (const Use &u : uses) {
        SCOPED_TRACE(testing::Message() << "section " << u.section << " phrase " << u.number);
        const char *m = message_text_v(u.section, u.number, FmtArgs(u.args.data(), u.args.size()));
        ASSERT_NE(m, nullptr);
        const std::string text(m);
        EXPECT_FALSE(text.empty());
        // No directive wrote "?": the question marks are the phrase's own.
        const std::string source = raw(u.section, u.number);
        // Phrases may hold question marks of their own, so the formatted text is compared with the
        // stored phrase by count instead of being searched for a '?'.
        const auto marks = [](const std::string &t) { return std::count(t.begin(), t.end(), '?'); };
        EXPECT_EQ(marks(text), marks(source)) << text;
        // With one value less, a directive shows "?": the phrase uses every value.
        if (!u.args.empty()) {
            // Drops the last value; the test for empty args keeps size() - 1 from wrapping.
            // Exactly one more '?' must appear, so the last value feeds one directive. For phrase
            // 402 this takes away the 17 and leaves the first two.
            const char *fewer =
                message_text_v(u.section, u.number, FmtArgs(u.args.data(), u.args.size() - 1));
            ASSERT_NE(fewer, nullptr);
            EXPECT_EQ(marks(fewer), marks(source) + 1) << fewer;
        }
        for (const std::string &line : lines_of(text))
            EXPECT_LE(line.size(), 74u) << line;   // fits a box of 78
        EXPECT_EQ(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n", u.break_at_end) << text;
    }
    EXPECT_TRUE(phrase_check_version());
    // The version text is written out here, so a change of it in the phrases file needs the same
    // change in this line.
    EXPECT_EQ(raw(4, 9999), "KGRDDK1.02");
}

TEST_F(Delivered, ProgressLabelsFitTheWindow)
{
    // These labels share a column of 10 characters, so a longer wording in the phrases file fails
    // here.
    for (int n : {110, 111, 112, 113, 114, 124, 65535}) {
        const char *m = message_text(4, n);
        ASSERT_NE(m, nullptr) << n;
        EXPECT_LE(std::string(m).size(), 10u) << n;
    }
    // As a 16-bit number -1 is 65535, so the phrase under 65535 must have the same text as 124 for
    // a caller that passes -1.
    EXPECT_EQ(raw(4, 65535), raw(4, 124));
    const std::string bar_label = message_text(4, 124);
    EXPECT_EQ(std::string(message_text(4, -1)), bar_label);   // the vector drivers' fifth label
    // values shown in the 42-column window beside a label of up to 10: 28 columns
    for (int n : {115, 116, 117, 118, 126})
        EXPECT_LE(std::string(message_text(4, n)).size(), 28u) << n;
    EXPECT_STREQ(message_text(4, 120, 1), "LPT1 printer port");
    EXPECT_STREQ(message_text(4, 121, 2), "COM2 serial port");
}

// The keys of a button phrase: the line before the first '|', then one
// string of keys per button.
std::vector<std::string> button_groups(const std::string &phrase)
{
    // Part 0 is the line shown and part n holds the keys of button n, so n buttons give n + 1
    // parts: "Go on?|Yy|Nn" becomes "Go on?", "Yy" and "Nn". A '|' always splits, so the shown
    // line cannot contain one.
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t bar = phrase.find('|', start);
        parts.push_back(phrase.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return parts;
        start = bar + 1;
    }
}

// The position of a key group decides which button its keys press, so swapping two groups in the
// phrases file would swap the answers. Escape (1B) goes on in the first question but gives up in
// the second, where Enter retries.
TEST_F(Delivered, ButtonPhrasesMapTheirKeys)
{
    const char *abort_buttons = message_text(4, 101);
    ASSERT_NE(abort_buttons, nullptr);
    const std::vector<std::string> a = button_groups(abort_buttons);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_FALSE(a[0].empty());
    EXPECT_EQ(a[1], "Yy");       // button 1: stop
    EXPECT_EQ(a[2], "Nn\x1B");   // button 2: go on
    const char *port_buttons = message_text(4, 102);
    ASSERT_NE(port_buttons, nullptr);
    const std::vector<std::string> p = button_groups(port_buttons);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1], "Gg\x1B");   // button 1: give up
    EXPECT_EQ(p[2], "Rr\r");     // button 2: retry
    // These two phrases are not in the table of uses above, so their shown lines get the same
    // width limit here.
    EXPECT_LE(a[0].size(), size_t{74});
    EXPECT_LE(p[0].size(), size_t{74});
}

TEST_F(Delivered, ColourNamesAndSectionOneTexts)
{
    // Phrase 25420 + k describes colour k and starts with "k,name,". The 46 entries must have no
    // gap, and 25466 below is the first number past them.
    for (int k = 0; k <= 45; k++) {
        const std::string text = raw(1, 25420 + k);
        SCOPED_TRACE(text);
        // If the first comma is missing, c1 + 1 wraps to 0 and the second search just starts at
        // the beginning again; the assertions then stop the test before the positions are used.
        const size_t c1 = text.find(','), c2 = text.find(',', c1 + 1);
        ASSERT_NE(c1, std::string::npos);
        ASSERT_NE(c2, std::string::npos);
        EXPECT_EQ(std::atoi(text.substr(0, c1).c_str()), k);
        // Stricter than the line before: atoi would also take "07" or a leading blank for 7, while
        // this accepts only the plain digits.
        EXPECT_EQ(text.substr(0, c1), std::to_string(k));
        EXPECT_GT(c2, c1 + 1);         // a name between the commas
        EXPECT_LE(c2 - c1 - 1, 36u);   // fits a pen line of the 50-column dialog
    }
    EXPECT_EQ(raw(1, 25466), "<missing>");
    EXPECT_EQ(raw(1, 6884), "KESTRANE");
    EXPECT_NE(raw(1, 9100), "<missing>");
    EXPECT_EQ(raw(5, 1), "<missing>");   // four sections
    EXPECT_NE(raw(4, 101), "<missing>");
}

}   // namespace
