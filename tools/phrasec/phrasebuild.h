// The phrase compiler's library (host side): reads the translators' phrase
// source text into sections and lays sections out as a phrases file image of
// CRC-checked 1024-byte blocks. Tests use it to make phrases-file fixtures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One section: sections[k] of a list is section number k + 1 of the file.
struct PhraseSection {
    std::string name;                                        // at most 9 characters
    std::vector<std::pair<uint16_t, std::string>> phrases;   // number, text (<= 255 bytes)
};

constexpr int PHRASEBUILD_MAX_SECTIONS = 71;   // section table plus 1 index word fit the header
constexpr int PHRASEBUILD_MAX_NAME = 9;
constexpr int PHRASEBUILD_MAX_TEXT = 255;

// The whole file: header block, message blocks in ascending phrase order per
// section, then index continuation blocks. Names longer than 9 and texts
// longer than 255 are cut; empty when the sections cannot be laid out (more
// than 71 sections, more than 65535 blocks). Input is best checked first.
std::vector<uint8_t> phrasebuild_image(const std::vector<PhraseSection> &sections);

// Checks sections against the file's limits (count, name and text lengths,
// unique phrase numbers per section); false with a message in error.
bool phrasebuild_check(const std::vector<PhraseSection> &sections, std::string &error);

// Checks, lays out and writes the file (as tools/common/outfile.h writes every
// output file: whole or not at all, and never over one of inputs); false with
// a message in error.
bool phrasebuild_write(const std::string &path, const std::vector<PhraseSection> &sections,
                       std::string &error, std::span<const std::string> inputs = {});

// Reads phrase source text and merges it into sections (a section header
// names the section number; missing sections in between become empty ones).
// False with "line N: ..." in error.
bool phrasebuild_parse(std::string_view source, std::vector<PhraseSection> &sections, std::string &error);

// Recomputes the check value of every whole block of image (after a test
// edited a block's contents on purpose).
void phrasebuild_seal(std::vector<uint8_t> &image);
