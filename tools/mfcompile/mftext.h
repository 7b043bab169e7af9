// The clear-text form of a metafile: one element per statement ended by ';',
// the element's name, then its parameters (integers, points, quoted strings);
// comments between '%' signs. The clear text is UTF-8 (a byte order mark at
// its start is skipped); the metafile's strings are in one of the PC code
// pages. Compiles to the binary form and dumps it back.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The code page of the metafile's strings unless one is named.
constexpr int MFTEXT_CODE_PAGE = 437;
// The code pages the strings can be written in (those of the drivers' code
// page tables), as the tools' messages name them.
inline constexpr char MFTEXT_CODE_PAGES[] = "437, 850, 860, 863 or 865";

// Clear text to metafile bytes, its strings in code_page; false with "line L,
// column C: ..." in error (a column counts characters), also for a character
// of a string that is not UTF-8 or not in the code page.
bool mftext_compile(std::string_view text, std::vector<uint8_t> &out, std::string &error,
                    int code_page = MFTEXT_CODE_PAGE);
// Metafile bytes to clear text, its strings read in code_page and written as
// UTF-8, that compiles back (in the same code page) to the same bytes; false
// with "offset N: ..." in error, "offset 0: not a metafile: ..." when the
// first element cannot be read and is not BEGMF. A file that begins with
// BEGMF and has no ENDMF (cut between elements) fails with "offset N: the
// file ends without END METAFILE", N its size, and out then holds the clear
// text of every element it has; otherwise out is set only on success.
bool mftext_dump(std::span<const uint8_t> in, std::string &out, std::string &error,
                 int code_page = MFTEXT_CODE_PAGE);
// Compiles the file in_path into out_path; no output file unless it succeeds,
// a text without elements ("IN: no elements") fails, and so does an out_path
// that is the file in_path.
bool mftext_compile_file(const std::string &in_path, const std::string &out_path, std::string &error,
                         int code_page = MFTEXT_CODE_PAGE);

// A code page as the command line of mfcompile and mfdump names it ("850"):
// true with *code_page set when it is one the strings can be written in.
bool mftext_code_page_arg(std::string_view text, int *code_page);
