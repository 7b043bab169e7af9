// The terminal view's rules that need no terminal. The stand-in tables are
// laid out like the code page: sixteen rows of sixteen characters, row 0x00
// first.
#include "platform/termview.h"

#include "platform/video.h"

// Alternate character set letters; a blank where no letter stands in.
constexpr char ACS_LETTERS[] = "    `  ~        "    // 00  diamond, bullet
                               "+,      -.+,m -."    // 10  arrows, right angle
                               "                "    // 20
                               "                "    // 30
                               "                "    // 40
                               "                "    // 50
                               "                "    // 60
                               "                "    // 70
                               "                "    // 80
                               "            }   "    // 90  pound sign
                               "                "    // A0
                               "aaaxuuukkuxkjjjk"    // B0  shades, lines
                               "mvwtqnttmlvwtqnv"    // C0  lines
                               "vwwmmllnnjl00000"    // D0  lines, blocks
                               "   {            "    // E0  pi
                               " gzy    f~~   0 ";   // F0  plus-minus, >=, <=, degree, dots, square
static_assert(sizeof ACS_LETTERS == 257);

// Plain ASCII stand-ins ("\?" is a question mark written so that two of
// them never read as a trigraph).
constexpr char ASCII_STAND_INS[] = " ??****.#o#????*"     // 00
                                   "><|!?\?-|^v><+-^v"    // 10
                                   " !\"#$%&'()*+,-./"    // 20
                                   "0123456789:;<=>?"     // 30
                                   "@ABCDEFGHIJKLMNO"     // 40
                                   "PQRSTUVWXYZ[\\]^_"    // 50
                                   "`abcdefghijklmno"     // 60
                                   "pqrstuvwxyz{|}~?"     // 70
                                   "CueaaaaceeeiiiAA"     // 80
                                   "EaAooouuyOUcLYPf"     // 90
                                   "aiounNao?--?\?!<>"    // A0
                                   ":##|++++++|+++++"     // B0
                                   "++++-++++++++=++"     // C0
                                   "+++++++++++#####"     // D0
                                   "?s????u?????????"     // E0
                                   "=+><?\?/~o..?n2# ";   // F0
static_assert(sizeof ASCII_STAND_INS == 257);

char termview_acs_letter(uint8_t ch)
{
    char letter = ACS_LETTERS[ch];
    return letter == ' ' ? 0 : letter;
}

char termview_ascii(uint8_t ch) { return ASCII_STAND_INS[ch]; }

bool termview_acs_has(std::string_view acsc, char letter)
{
    for (size_t i = 0; i + 1 < acsc.size(); i += 2)
        if (acsc[i] == letter)
            return true;
    return false;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The first page cell of one direction of the view: window cells of page
// cells, keeping frame (from frame_first, frame_size cells) or the outer
// rectangle around it in sight.
static int view_axis(int window, int page, int frame_first, int frame_size, int outer_first, int outer_size)
{
    if (window >= page)
        return 0;
    int first = (page - window) / 2;
    if (frame_size < 1)
        return first;
    int want_first = outer_first, want_size = outer_size;
    if (want_size > window || want_size < frame_size) {
        want_first = frame_first;
        want_size = frame_size;
    }
    if (want_size > window) {
        first = want_first + (want_size - window) / 2;
    } else if (want_first < first) {
        first = want_first;
    } else if (want_first + want_size > first + window) {
        first = want_first + want_size - window;
    }
    return clamp(first, 0, page - window);
}

ViewOrigin termview_origin(int columns, int rows, const ViewBox &box)
{
    bool boxed = box.frame.width >= 1 && box.frame.height >= 1;
    int frame_width = boxed ? box.frame.width : 0;
    int frame_height = boxed ? box.frame.height : 0;
    ViewOrigin o;
    o.column =
        view_axis(columns, VIDEO_COLUMNS, box.frame.left, frame_width, box.outer.left, box.outer.width);
    o.row = view_axis(rows, VIDEO_ROWS, box.frame.top, frame_height, box.outer.top, box.outer.height);
    return o;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the padding delay at the start of s ("$<", a number
// with at most one decimal point, any '*' and '/' flags, '>'), or 0.
static size_t padding_length(std::string_view s)
{
    if (s.size() < 4 || s[0] != '$' || s[1] != '<')
        return 0;
    size_t i = 2, digits = 0;
    while (i < s.size() && is_digit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    while (i < s.size() && (s[i] == '*' || s[i] == '/'))
        ++i;
    return i < s.size() && s[i] == '>' ? i + 1 : 0;
}

std::string termview_unpad(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        size_t n = padding_length(s.substr(i));
        if (n > 0) {
            i += n;
            continue;
        }
        out += s[i];
        ++i;
    }
    return out;
}
