// Character set conversions through iconv. The PC code pages go by their
// iconv names; the locale's character set is the one nl_langinfo names.
#include "platform/charset.h"

#include <cerrno>
#include <utility>
#include <iconv.h>
#include <langinfo.h>

namespace {

const char *codepage_name(int code_page)
{
    switch (code_page) {
    case 437: return "CP437";
    case 850: return "CP850";
    case 860: return "CP860";
    case 863: return "CP863";
    case 865: return "CP865";
    default: return nullptr;
    }
}

// One iconv converter, closed when it goes out of scope.
struct Converter {
    iconv_t cd;
    Converter(const char *to, const char *from) : cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (ok())
            iconv_close(cd);
    }
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Converts in into *out (which may hold the input: the result is built
// apart). Where the input is bad or the target lacks a character, *bad_at is
// the offset of the first such input byte (npos when everything converted);
// replacement (when non-empty) then stands in for that character, one UTF-8
// sequence or one code page byte as utf8_input says, and the conversion goes
// on; otherwise it stops there.
bool convert(Converter &c, std::string_view in, bool utf8_input, std::string *result, size_t *bad_at,
             std::string_view replacement)
{
    std::string built;
    std::string *out = &built;
    *bad_at = std::string_view::npos;
    char *src = const_cast<char *>(in.data());
    size_t left = in.size();
    char buffer[256];
    while (left > 0) {
        char *dst = buffer;
        size_t room = sizeof buffer;
        size_t r = iconv(c.cd, &src, &left, &dst, &room);
        out->append(buffer, static_cast<size_t>(dst - buffer));
        if (r != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: a character the input or the target cannot take.
        const size_t at = in.size() - left;
        if (*bad_at == std::string_view::npos)
            *bad_at = at;
        if (replacement.empty())
            break;
        out->append(replacement);
        // Skip the whole UTF-8 sequence, or the one code page byte.
        size_t skip = 1;
        while (utf8_input && skip < left && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80)
            ++skip;
        src += skip;
        left -= skip;
        iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    }
    char *dst = buffer;
    size_t room = sizeof buffer;
    iconv(c.cd, nullptr, nullptr, &dst, &room);
    out->append(buffer, static_cast<size_t>(dst - buffer));
    *result = std::move(built);
    return *bad_at == std::string_view::npos;
}

}   // namespace

bool charset_known(int code_page) { return codepage_name(code_page) != nullptr; }

bool charset_to_utf8(int code_page, std::string_view bytes, std::string *out)
{
    const char *name = codepage_name(code_page);
    if (!name)
        return false;
    Converter c("UTF-8", name);
    size_t bad = 0;
    return c.ok() && convert(c, bytes, false, out, &bad, "?");
}

bool charset_from_utf8(int code_page, std::string_view utf8, std::string *out, size_t *bad)
{
    size_t at = utf8.size();
    const char *name = codepage_name(code_page);
    bool ok = false;
    if (name) {
        Converter c(name, "UTF-8");
        ok = c.ok() && convert(c, utf8, true, out, &at, "");
    }
    if (bad)
        *bad = ok ? 0 : at;
    return ok;
}

std::string charset_to_locale(int code_page, std::string_view bytes)
{
    const char *name = codepage_name(code_page);
    if (!name)
        return std::string(bytes);
    Converter c(nl_langinfo(CODESET), name);
    std::string out;
    size_t bad = 0;
    if (!c.ok())
        return std::string(bytes);
    convert(c, bytes, false, &out, &bad, "?");
    return out;
}
