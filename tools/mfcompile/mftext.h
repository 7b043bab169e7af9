// The clear-text form of a metafile: one element per statement ended by ';',
// the element's name, then its parameters (integers, points, quoted strings);
// comments between '%' signs. Compiles to the binary form and dumps it back.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Clear text to metafile bytes; false with "line L, column C: ..." in error.
bool mftext_compile(std::string_view text, std::vector<uint8_t> &out, std::string &error);
// Metafile bytes to clear text that compiles back to the same bytes.
bool mftext_dump(std::span<const uint8_t> in, std::string &out, std::string &error);
// Compiles the file in_path into out_path; no output file unless it succeeds.
bool mftext_compile_file(const std::string &in_path, const std::string &out_path, std::string &error);
