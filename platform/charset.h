// Character sets: text in the PC code pages the system knows (437, 850, 860,
// 863, 865) to and from Unicode (UTF-8), and to the character set of the
// user's locale. Holds no state; every conversion opens its own converter.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// True for a code page this module converts.
bool charset_known(int code_page);

// Code page bytes as UTF-8 into *out; false when the code page is unknown.
bool charset_to_utf8(int code_page, std::string_view bytes, std::string *out);

// UTF-8 text as code page bytes into *out. False when the code page is
// unknown, the text is not valid UTF-8 or holds a character the code page
// lacks; *bad (may be null) is then the byte offset in utf8 of the first
// character that could not be converted (utf8.size() for an unknown page).
bool charset_from_utf8(int code_page, std::string_view utf8, std::string *out, size_t *bad);

// Code page bytes in the character set of the current locale (LC_CTYPE, as
// set by setlocale), each character the locale cannot show as '?'. An unknown
// code page passes the bytes through.
std::string charset_to_locale(int code_page, std::string_view bytes);
