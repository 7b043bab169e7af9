// Character sets: the PC code pages to and from UTF-8, and to the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/charset.h"

namespace {

struct RoundTrip {
    int code_page;
    const char *utf8;
    const char *bytes;   // the code page's bytes for the same text
};

// Letters whose positions differ between the pages: ü is 0x81 in all of
// them; ß is 0xE1 in 437 and 850; Ø is 0x9D in 850 and 865; € is in none.
constexpr RoundTrip ROUND_TRIPS[] = {
    {437, "Gr\u00f6\u00dfe",
     "Gr\x94\xe1"
     "e"},
    {850, "Gr\u00f6\u00dfe",
     "Gr\x94\xe1"
     "e"},
    {850, "\u00d8l", "\x9dl"},
    {865, "\u00d8l", "\x9dl"},
    {860, "\u00c3o", "\x8eo"},
    {863, "\u00c0 bient\u00f4t", "\x8e bient\x93t"},
    {437, "\u2554\u2550\u2557\u2591", "\xc9\xcd\xbb\xb0"},
    {437, "", ""},
};

TEST(Charset, CodePagesRoundTripThroughUtf8)
{
    for (const RoundTrip &c : ROUND_TRIPS) {
        SCOPED_TRACE(std::string(c.utf8) + " in " + std::to_string(c.code_page));
        std::string bytes, back;
        size_t bad = 99;
        ASSERT_TRUE(charset_from_utf8(c.code_page, c.utf8, &bytes, &bad));
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(bad, 0u);
        ASSERT_TRUE(charset_to_utf8(c.code_page, bytes, &back));
        EXPECT_EQ(back, c.utf8);
    }
}

TEST(Charset, NamesTheFirstCharacterTheCodePageLacks)
{
    struct Case {
        int code_page;
        const char *utf8;
        size_t bad;
    };
    const Case cases[] = {
        {850, "Gr\u00f6\u00dfe 5\u20ac", 9},   // € after 2 two-byte letters
        {437, "ab\xff", 2},                    // not UTF-8 at all
        {437, "\u00d8", 0},                    // Ø is not in 437
        {1252, "abc", 3},                      // unknown code page
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string out;
        size_t bad = 99;
        EXPECT_FALSE(charset_from_utf8(c.code_page, c.utf8, &out, &bad));
        EXPECT_EQ(bad, c.bad);
    }
    EXPECT_FALSE(charset_known(1252));
    EXPECT_TRUE(charset_known(863));
}

TEST(Charset, ConvertsInPlace)
{
    std::string s = "\x81"
                    "ber";
    ASSERT_TRUE(charset_to_utf8(437, s, &s));
    EXPECT_EQ(s, "\u00fcber");
}

TEST(Charset, LocaleShowsWhatItCanAndMarksTheRest)
{
    const std::string frame = "\xc9\xcd\xbb ab\x81";
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    EXPECT_EQ(charset_to_locale(437, frame), "\u2554\u2550\u2557 ab\u00fc");
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(charset_to_locale(437, frame), "??? ab?");
    EXPECT_EQ(charset_to_locale(1252, frame), frame);   // unknown page: as it is
}

}   // namespace
