// The metafile writer: the element layout table and the encoder of elements,
// headers and parameters at the precisions in force.
#include "tools/mfcompile/mfwriter.h"

// Element layouts in the order of the interpreter's tables.
static constexpr MfLayout layouts[] = {
    // class 0: delimiters
    {"BEGMF", 0, 1, false, "S", MfPrec::None},
    {"ENDMF", 0, 2, false, "", MfPrec::None},
    {"BEGPIC", 0, 3, false, "S*", MfPrec::None},
    {"BEGPICBODY", 0, 4, false, "", MfPrec::None},
    {"ENDPIC", 0, 5, false, "", MfPrec::None},
    // class 1: metafile descriptor
    {"MFVERSION", 1, 1, false, "I*", MfPrec::None},
    {"MFDESC", 1, 2, false, "S*", MfPrec::None},
    {"VDCTYPE", 1, 3, false, "I*", MfPrec::None},
    {"INTEGERPREC", 1, 4, false, "B", MfPrec::Integer},
    {"REALPREC", 1, 5, false, "I*", MfPrec::None},
    {"INDEXPREC", 1, 6, false, "B", MfPrec::Index},
    {"COLRPREC", 1, 7, false, "B", MfPrec::Colour},
    {"COLRINDEXPREC", 1, 8, false, "B", MfPrec::ColourIndex},
    {"MAXCOLRINDEX", 1, 9, false, "I*", MfPrec::None},
    {"COLRVALUEEXT", 1, 10, false, "I*", MfPrec::None},
    {"MFELEMLIST", 1, 11, false, "I*", MfPrec::None},
    {"BEGMFDEFAULTS", 1, 12, false, "I*", MfPrec::None},
    {"FONTLIST", 1, 13, false, "S*", MfPrec::None},
    {"CHARSETLIST", 1, 14, false, "I*", MfPrec::None},
    {"CHARCODING", 1, 15, false, "I*", MfPrec::None},
    // class 2: picture descriptor
    {"SCALEMODE", 2, 1, false, "I*", MfPrec::None},
    {"COLRMODE", 2, 2, false, "I", MfPrec::None},
    {"LINEWIDTHMODE", 2, 3, false, "I*", MfPrec::None},
    {"MARKERSIZEMODE", 2, 4, false, "I*", MfPrec::None},
    {"EDGEWIDTHMODE", 2, 5, false, "I*", MfPrec::None},
    {"VDCEXT", 2, 6, false, "PP", MfPrec::None},
    {"BACKCOLR", 2, 7, false, "I*", MfPrec::None},
    // class 3: control
    {"VDCINTEGERPREC", 3, 1, false, "B", MfPrec::Vdc},
    {"VDCREALPREC", 3, 2, false, "I*", MfPrec::None},
    {"AUXCOLR", 3, 3, false, "I*", MfPrec::None},
    {"TRANSPARENCY", 3, 4, false, "I*", MfPrec::None},
    {"CLIPRECT", 3, 5, false, "PP", MfPrec::None},
    {"CLIP", 3, 6, false, "I", MfPrec::None},
    // class 4: graphical primitives
    {"LINE", 4, 1, false, "P*", MfPrec::None},
    {"DISJTLINE", 4, 2, false, "I*", MfPrec::None},
    {"MARKER", 4, 3, false, "I*", MfPrec::None},
    {"TEXT", 4, 4, false, "PIS", MfPrec::None},
    {"RESTRTEXT", 4, 5, false, "I*", MfPrec::None},
    {"APNDTEXT", 4, 6, false, "I*", MfPrec::None},
    {"POLYGON", 4, 7, false, "I*", MfPrec::None},
    {"POLYGONSET", 4, 8, false, "I*", MfPrec::None},
    {"CELLARRAY", 4, 9, false, "I*", MfPrec::None},
    {"GDP", 4, 10, false, "I*", MfPrec::None},
    {"RECT", 4, 11, false, "PP", MfPrec::None},
    {"CIRCLE", 4, 12, false, "PV", MfPrec::None},
    {"ARC3PT", 4, 13, false, "I*", MfPrec::None},
    {"ARC3PTCLOSE", 4, 14, false, "I*", MfPrec::None},
    {"ARCCTR", 4, 15, false, "PPPV", MfPrec::None},
    {"ARCCTRCLOSE", 4, 16, false, "I*", MfPrec::None},
    {"ELLIPSE", 4, 17, false, "I*", MfPrec::None},
    {"ELLIPARC", 4, 18, false, "I*", MfPrec::None},
    {"ELLIPARCCLOSE", 4, 19, false, "I*", MfPrec::None},
    // class 5: attributes
    {"LINEBUNDLEINDEX", 5, 1, false, "I*", MfPrec::None},
    {"LINETYPE", 5, 2, false, "I", MfPrec::None},
    {"LINEWIDTH", 5, 3, false, "I*", MfPrec::None},
    {"LINECOLR", 5, 4, false, "C", MfPrec::None},
    {"MARKERBUNDLEINDEX", 5, 5, false, "I*", MfPrec::None},
    {"MARKERTYPE", 5, 6, false, "I*", MfPrec::None},
    {"MARKERSIZE", 5, 7, false, "I*", MfPrec::None},
    {"MARKERCOLR", 5, 8, false, "I*", MfPrec::None},
    {"TEXTBUNDLEINDEX", 5, 9, false, "I*", MfPrec::None},
    {"TEXTFONTINDEX", 5, 10, false, "I", MfPrec::None},
    {"TEXTPREC", 5, 11, false, "I*", MfPrec::None},
    {"CHAREXPAN", 5, 12, false, "I*", MfPrec::None},
    {"CHARSPACE", 5, 13, false, "I*", MfPrec::None},
    {"TEXTCOLR", 5, 14, false, "C", MfPrec::None},
    {"CHARHEIGHT", 5, 15, false, "V", MfPrec::None},
    {"CHARORI", 5, 16, false, "I*", MfPrec::None},
    {"TEXTPATH", 5, 17, false, "I*", MfPrec::None},
    {"TEXTALIGN", 5, 18, false, "I*", MfPrec::None},
    {"CHARSETINDEX", 5, 19, false, "I*", MfPrec::None},
    {"ALTCHARSETINDEX", 5, 20, false, "I*", MfPrec::None},
    {"FILLBUNDLEINDEX", 5, 21, false, "I*", MfPrec::None},
    {"INTSTYLE", 5, 22, false, "I", MfPrec::None},
    {"FILLCOLR", 5, 23, false, "C", MfPrec::None},
    {"HATCHINDEX", 5, 24, false, "I", MfPrec::None},
    {"PATINDEX", 5, 25, false, "I", MfPrec::None},
    {"EDGEBUNDLEINDEX", 5, 26, false, "I*", MfPrec::None},
    {"EDGETYPE", 5, 27, false, "I*", MfPrec::None},
    {"EDGEWIDTH", 5, 28, false, "V", MfPrec::None},
    {"EDGECOLR", 5, 29, false, "C", MfPrec::None},
    {"EDGEVIS", 5, 30, false, "I", MfPrec::None},
    {"FILLREFPT", 5, 31, false, "I*", MfPrec::None},
    {"PATTABLE", 5, 32, false, "I*", MfPrec::None},
    {"PATSIZE", 5, 33, false, "I*", MfPrec::None},
    {"COLRTABLE", 5, 34, false, "I*", MfPrec::None},
    {"ASF", 5, 35, false, "I*", MfPrec::None},
    // class 6: escape (a bare header; its declared length is the one parameter)
    {"ESCAPE", 6, 1, false, "", MfPrec::None},
    // class 7: external
    {"MESSAGE", 7, 1, false, "IS", MfPrec::None},
    {"APPLDATA", 7, 2, false, "I*", MfPrec::None},
    // private elements
    {"X_BOXTEXT", 0, 1, true, "PPII", MfPrec::None},
    {"X_TEXTSPIND", 0, 2, true, "I", MfPrec::None},
    {"X_BNDBACKGD", 1, 1, true, "PP", MfPrec::None},
    {"X_RADCRNR", 1, 2, true, "PPI", MfPrec::None},
    {"X_ARC90", 1, 3, true, "PPIVV", MfPrec::None},
    {"X_NOEJECT", 2, 1, true, "I*", MfPrec::None},
    {"X_BGCOLOR", 2, 2, true, "I*", MfPrec::None},
    {"X_PICTSIZE", 3, 1, true, "L", MfPrec::None},
};

// The span points at a table with static storage, so it and the layout pointers returned by the
// lookups below stay valid for the whole run.
std::span<const MfLayout> mf_layouts() { return layouts; }

// Folds ASCII a to z in a and leaves b as it is, so b must already be upper case, as the table's
// names are. "x_arc90" matches "X_ARC90" because digits and the underscore compare unchanged, and
// the result does not depend on the locale.
static bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// Searches the table from the top and returns a pointer into it, or null for an unknown name, the
// empty one included. A table name with a lower-case letter could not be found here, because the
// lookup folds just the name asked for.
const MfLayout *mf_layout_by_name(std::string_view name)
{
    for (const MfLayout &e : layouts)
        if (same_name(name, e.name))
            return &e;
    return nullptr;
}

// The private flag is part of the key because the two tables reuse the same codes: class 1, id 1
// is MFVERSION as a standard element and X_BNDBACKGD as a private one. Returns null when no layout
// has the code.
const MfLayout *mf_layout_by_code(int cls, int id, bool private_)
{
    for (const MfLayout &e : layouts)
        if (e.cls == cls && e.id == id && e.private_ == private_)
            return &e;
    return nullptr;
}

// Lets mfw_element single out the bare header, whose parameter is a declared length and not data
// to encode.
bool mf_is_escape(const MfLayout &e)
{
    return !e.private_ && e.cls == MF_ESCAPE_CLASS && e.id == MF_ESCAPE_ID;
}

// Packs the class from bit 12 up, the id from bit 5 up and the length into the low 5 bits, high
// byte first. Class 4, id 4, length 11 gives 0x4000 + 0x80 + 0x0B = 0x408B. Nothing is masked or
// checked here, so callers must pass values that fit their fields and a length from 0 to 32767.
void mfw_header(std::vector<uint8_t> &out, int cls, int id, int32_t length)
{
    // 31 in the length field marks the long form, so a real length of 31 has to use the long form
    // too.
    int short_len = length <= 30 ? static_cast<int>(length) : 31;
    unsigned word = (static_cast<unsigned>(cls) << 12) | (static_cast<unsigned>(id) << 5) |
                    static_cast<unsigned>(short_len);
    out.push_back(static_cast<uint8_t>(word >> 8));
    out.push_back(static_cast<uint8_t>(word));
    // In the long form the true length follows as a big-endian word: class 4, id 4, length 300 is
    // written 40 9F 01 2C. The header takes 2 or 4 bytes, an even number either way.
    if (short_len == 31) {
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length));
    }
}

// Appends v as a big-endian integer of `bytes` bytes; false when it does not fit.
static bool put_integer(std::vector<uint8_t> &out, int32_t v, int bytes, std::string &error)
{
    // The limits are 64-bit so that one comparison serves all widths; at 4 bytes they span the
    // whole int32_t range and the test cannot fail. At 1 byte, 300 is refused with "value 300 does
    // not fit 8 bits".
    int64_t lo = bytes == 1 ? -128 : bytes == 2 ? -32768 : INT32_MIN;
    int64_t hi = bytes == 1 ? 127 : bytes == 2 ? 32767 : INT32_MAX;
    if (v < lo || v > hi) {
        error = "value " + std::to_string(v) + " does not fit " + std::to_string(bytes * 8) + " bits";
        return false;
    }
    // The conversion to unsigned gives the two's complement bits, so -2 in 2 bytes is written FF
    // FE.
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = bytes - 1; i >= 0; i--)
        out.push_back(static_cast<uint8_t>(u >> (8 * i)));
    return true;
}

// Takes the set of precisions to change as an argument because mfw_element passes its copy, not
// the ones it is still encoding with. A refused number of bits leaves prec untouched.
bool mfw_apply_precision(MfPrecisions &prec, const MfLayout &e, int32_t bits, std::string &error)
{
    if (bits != 8 && bits != 16 && bits != 32) {
        error = "precision must be 8, 16 or 32 bits";
        return false;
    }
    // The precisions are kept in bytes while the element carries bits, so 16 is stored as 2.
    int bytes = bits / 8;
    switch (e.sets) {
    case MfPrec::Integer: prec.integer = bytes; break;
    case MfPrec::Index: prec.index = bytes; break;
    case MfPrec::Colour: prec.colour = bytes; break;
    case MfPrec::ColourIndex: prec.colour_index = bytes; break;
    case MfPrec::Vdc: prec.vdc = bytes; break;
    // An element that sets no precision passes with no change, provided bits is one of the three
    // accepted numbers.
    case MfPrec::None: break;
    }
    return true;
}

// Private elements are left out first because they share class and id numbers with the standard
// ones: without that test X_BOXTEXT, class 0 and id 1, would reset the precisions as BEGMF does.
void mfw_apply_resets(MfPrecisions &prec, const MfLayout &e)
{
    if (e.private_)
        return;
    if (e.cls == 0 && e.id == 1)
        prec.integer = prec.index = prec.colour = prec.colour_index = 2;
    if (e.cls == 0 && e.id == 3)
        prec.vdc = 2;
}

// Encodes one parameter of kind k from params[*p] on; advances *p.
static bool put_param(std::vector<uint8_t> &body, char k, std::span<const MfParam> params, size_t *p,
                      const MfPrecisions &prec, MfPrecisions &after, const MfLayout &e, std::string &error)
{
    // A point takes two integers from params, and *p moves after each one. If x is present and y
    // is not, *p therefore names the missing y when the error is returned.
    int count = k == 'P' ? 2 : 1;
    for (int n = 0; n < count; n++) {
        if (*p >= params.size()) {
            error = "missing parameter";
            return false;
        }
        const MfParam &q = params[*p];
        // Catches both mismatches with one test: a string where a number belongs, and a number
        // where a string belongs.
        if ((k == 'S') != q.is_string) {
            error = k == 'S' ? "string expected" : "integer expected";
            return false;
        }
        bool ok = true;
        switch (k) {
        case 'S':
            // The length goes in front of the text as one byte, so 255 is the most it can state.
            if (q.text.size() > 255) {
                error = "string longer than 255 characters";
                return false;
            }
            body.push_back(static_cast<uint8_t>(q.text.size()));
            body.insert(body.end(), q.text.begin(), q.text.end());
            break;
        case 'B':
            // The value is coded at the old integer precision and the new one goes into after.
            // INTEGERPREC 32 at 2 bytes is written 00 20, and 4-byte integers begin with the next
            // element. Changing prec itself would alter the coding of the element being written.
            ok = put_integer(body, q.value, prec.integer, error) &&
                 mfw_apply_precision(after, e, q.value, error);
            break;
        case 'I': ok = put_integer(body, q.value, prec.integer, error); break;
        case 'C': ok = put_integer(body, q.value, prec.colour_index, error); break;
        case 'L': ok = put_integer(body, q.value, 4, error); break;
        default: ok = put_integer(body, q.value, prec.vdc, error); break;   // V, P
        }
        if (!ok)
            return false;
        ++*p;
    }
    return true;
}

// Builds the parameters in a local buffer and the new precisions in a copy, and touches w only
// when every check has passed. After a failure the writer is as it was, so nothing half written
// has to be undone.
bool mfw_element(MfWriter &w, const MfLayout &e, std::span<const MfParam> params, std::string &error,
                 size_t *bad_param)
{
    size_t p = 0;
    if (bad_param != nullptr)
        *bad_param = 0;
    // ESCAPE must leave before the general path: its layout lists no kinds, so its one integer
    // would be refused there as a surplus parameter.
    if (mf_is_escape(e)) {
        if (params.size() > 1 || (params.size() == 1 && params[0].is_string)) {
            error = "ESCAPE takes one integer, its declared length";
            // With several parameters the second is the first surplus one, hence index 1;
            // otherwise the fault is the string at index 0.
            if (bad_param != nullptr)
                *bad_param = params.size() > 1 ? 1 : 0;
            return false;
        }
        return mfw_escape(w, params.empty() ? 0 : params[0].value, error);
    }
    std::vector<uint8_t> body;
    MfPrecisions after = w.prec;
    for (const char *k = e.kinds; *k != 0; k++) {
        // Reading k[1] is within the string because *k is not the terminator.
        bool repeat = k[1] == '*';
        // A repeated kind runs until the parameters are used up, and none at all is accepted. For
        // "P*" with three integers the second round finds an x without a y and fails with index 3,
        // the size of params.
        while (repeat ? p < params.size() : true) {
            if (!put_param(body, *k, params, &p, w.prec, after, e, error)) {
                if (bad_param != nullptr)
                    *bad_param = p;
                return false;
            }
            if (!repeat)
                break;
        }
        // Steps over the '*', which would otherwise be taken for a kind of its own.
        if (repeat)
            k++;
    }
    // Reached with parameters left when the layout has no repeated kind: RECT takes 4 integers, so
    // a fifth is reported at index 4.
    if (p < params.size()) {
        error = "too many parameters";
        if (bad_param != nullptr)
            *bad_param = p;
        return false;
    }
    // 32768 would set the top bit of the long form's length word. The limit applies to the whole
    // element, so no single parameter is named and *bad_param stays 0.
    if (body.size() > 32767) {
        error = "element longer than 32767 bytes";
        return false;
    }
    int32_t length = static_cast<int32_t>(body.size());
    // After a bare ESCAPE the header is already in the output, and a second one would come between
    // it and the element. Otherwise X_BOXTEXT at 2-byte precisions starts 60 20 for the escape,
    // then 00 2C for its own 12 bytes.
    if (e.private_ && !w.escaped)
        mfw_header(w.bytes, MF_ESCAPE_CLASS, MF_ESCAPE_ID, 0);
    mfw_header(w.bytes, e.cls, e.id, length);
    w.bytes.insert(w.bytes.end(), body.begin(), body.end());
    // Headers are of even size, so one pad byte after an odd body keeps the next element on an
    // even offset.
    if (length & 1)
        w.bytes.push_back(0);   // pad; the declared length stays odd
    // The resets come after the element's own precision change and before the copy is put in
    // force, so they count from the following element.
    mfw_apply_resets(after, e);
    w.prec = after;
    // The escape covers one element; leaving the flag set would drop the ESCAPE header of a later
    // private element.
    w.escaped = false;
    return true;
}

// A refused length leaves w unchanged. A declared length of 40 is written 60 3F 00 28, with no 40
// bytes after it; the flag then tells mfw_element that a private element needs no ESCAPE of its
// own.
bool mfw_escape(MfWriter &w, int32_t declared, std::string &error)
{
    if (declared < 0 || declared > 32767) {
        error = "ESCAPE length must be 0 to 32767";
        return false;
    }
    mfw_header(w.bytes, MF_ESCAPE_CLASS, MF_ESCAPE_ID, declared);
    w.escaped = true;
    return true;
}
