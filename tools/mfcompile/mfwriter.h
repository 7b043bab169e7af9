// The host-side metafile writer: encodes elements in the binary form the
// interpreter reads, with the precisions in force at each point, and holds the
// table of element layouts that the clear-text compiler and dumper share.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The precision an element sets (its one parameter is a number of bits).
enum class MfPrec : uint8_t { None, Integer, Index, Colour, ColourIndex, Vdc };

// Parameter kinds, one letter each, in binary-encoding order; '*' after a
// kind repeats it zero or more times to the end of the element:
//   I integer / index / enumerated (integer precision)   C colour index
//   V VDC value   P point (two VDC values)   S string   L 4-byte integer
//   B precision in bits (integer precision; sets the precision named by sets)
struct MfLayout {
    const char *name;   // clear-text name, as the interpreter's element table spells it
    uint8_t cls;
    uint8_t id;
    bool private_;   // extension element, written after an ESCAPE header
    const char *kinds;
    MfPrec sets;
};

constexpr int MF_ESCAPE_CLASS = 6;
constexpr int MF_ESCAPE_ID = 1;

std::span<const MfLayout> mf_layouts();
const MfLayout *mf_layout_by_name(std::string_view name);   // case-insensitive
const MfLayout *mf_layout_by_code(int cls, int id, bool private_);
bool mf_is_escape(const MfLayout &e);

// Bytes per value of each precision, as the interpreter reads them.
struct MfPrecisions {
    int integer = 2, index = 2, colour = 2, colour_index = 2, vdc = 2;
};

// A parameter: an integer (points are two) or a string.
struct MfParam {
    bool is_string = false;
    int32_t value = 0;
    std::string text;
};

struct MfWriter {
    std::vector<uint8_t> bytes;   // the metafile so far
    MfPrecisions prec;            // precisions in force for the next element
    bool escaped = false;         // the last element was a bare ESCAPE header
};

// Appends an element header: short form up to length 30, long form above.
void mfw_header(std::vector<uint8_t> &out, int cls, int id, int32_t length);

// Encodes one element (a private one with an ESCAPE header of declared
// length 0 in front, unless it follows a bare ESCAPE); false with error and
// the index of the offending parameter (params.size() when one is missing).
bool mfw_element(MfWriter &w, const MfLayout &e, std::span<const MfParam> params, std::string &error,
                 size_t *bad_param = nullptr);

// A bare ESCAPE header declaring length `declared` and followed by nothing:
// the next element is read from the extension table.
bool mfw_escape(MfWriter &w, int32_t declared, std::string &error);

// The precision a precision element sets from its bits (after the element
// itself was coded with the old ones); false when bits is not 8, 16 or 32.
bool mfw_apply_precision(MfPrecisions &prec, const MfLayout &e, int32_t bits, std::string &error);
// BEGMF resets the integer, index, colour and colour index precisions, BEGPIC the VDC one.
void mfw_apply_resets(MfPrecisions &prec, const MfLayout &e);
