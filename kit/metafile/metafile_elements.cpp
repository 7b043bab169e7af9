// The element tables of the metafile interpreter (standard and extension),
// their class index, and the handler of every element: delimiters,
// descriptors, control, primitives, attributes, MESSAGE and the private
// extension elements reached through ESCAPE.
#include <cstdio>
#include <cstring>

#include "kgr_config.h"
#include "kit/metafile/metafile_int.h"
#include "kit/metafile/shell.h"

// ---- helpers -----------------------------------------------------------

// Skips what a handler left of its declared length (whatever the skip meets:
// the next element header notices the end of the data).
static void skip_rest(MetafileReader *r, int32_t length, int32_t read) { metafile_skip(r, length - read); }

// An element whose colour is not visible: its whole length skipped. The end
// of the data inside it ends the run as END METAFILE.
static RunStatus skip_element(MetafileReader *r, int32_t length)
{
    return metafile_skip(r, length) == ReadResult::Done ? RunStatus::Go : RunStatus::EndMetafile;
}

static ColourEntry colour_of(const MetafileReader *r, int16_t index) { return r->colours[index]; }

// A primitive marks the colour it is drawn in as used, as a colour attribute
// element selecting it does: so a colour the picture draws in without
// selecting it (the default colour of BEGIN PICTURE) takes part in pen
// sorting. Marked whether or not the colour is visible in this run (the scan
// pass sees colour 0 alone), and only inside the table.
static void mark_used(MetafileReader *r, int16_t index)
{
    if (index >= 0 && index < r->colour_count)
        r->used[index] = 1;
}

static int16_t low16(int32_t v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v)));
}

// Puts the standard table back in force (first step of every extension handler).
static void standard_table(MetafileReader *r) { r->state.table = metafile_standard_table(); }

// Bytes of one VDC value and one integer as the precision fields count them.
static int32_t vdc_bytes(const MetafileReader *r) { return r->state.vdc_precision; }

static int32_t int_bytes(const MetafileReader *r) { return r->state.integer_precision; }

// ---- skip handlers -------------------------------------------------------

static RunStatus el_skip(MetafileReader *r, int32_t length)
{
    metafile_skip(r, length);
    return RunStatus::Go;
}

static RunStatus el_x_skip(MetafileReader *r, int32_t length)
{
    standard_table(r);
    metafile_skip(r, length);
    return RunStatus::Go;
}

// ---- class 0: delimiters --------------------------------------------------

static RunStatus el_begmf(MetafileReader *r, int32_t length)
{
    int32_t used = 0;
    const char *name = metafile_read_string(r, &used);
    skip_rest(r, length, used);
    constexpr size_t size = sizeof KGR_METAFILE_IDENTITY - 1;
    if (static_cast<size_t>(used - 1) != size || std::memcmp(name, KGR_METAFILE_IDENTITY, size) != 0)
        return metafile_fail(r, RunStatus::Foreign, MetafileFault::Foreign, name);
    r->state.integer_precision = 2;
    r->state.index_precision = 2;
    r->state.colour_precision = 2;
    r->state.colour_index_precision = 2;
    return RunStatus::Go;
}

static RunStatus el_endmf(MetafileReader *r, int32_t length)
{
    metafile_skip(r, length);
    if (r->state.picture_open)
        return metafile_fail(r, RunStatus::Truncated, MetafileFault::OpenPicture);
    r->end_read = true;
    return RunStatus::EndMetafile;
}

void metafile_reset_picture(MetafileReader *r)
{
    MetafileState &s = r->state;
    s.vdc_precision = 2;
    s.vdc_extent[0] = s.vdc_extent[1] = 0;
    s.vdc_extent[2] = s.vdc_extent[3] = 32767;
    s.clip_on = false;
    s.clip_rect[0] = s.clip_rect[1] = 0;
    s.clip_rect[2] = s.clip_rect[3] = 32767;
    s.line_colour = s.fill_colour = s.text_colour = s.edge_colour = 2;
    s.line_type = 1;
    s.hatch_index = 0;
    s.interior_style = 1;
    s.edge_visible = true;
    s.edge_width = 1;
    s.text_font = 1;
    s.char_height = 100;
    s.text_spacing = 1;
    s.arc_held = false;
    s.box_pending = false;
}

// Keeps the string of BEGIN PICTURE as the picture's name. It consumes the
// declared length exactly as a skip does (also a count byte that promises more
// than the length holds, or the end of data inside it), so every later byte
// and the consumed count stay where they were.
static void read_picture_name(MetafileReader *r, int32_t length)
{
    int32_t used = 0;
    const char *name = metafile_read_string_within(r, length, &used);
    std::snprintf(r->picture_name, sizeof r->picture_name, "%s", name);
    metafile_skip(r, length - used);
}

const char *metafile_picture_name(const MetafileReader *r) { return r->picture_name; }

// A picture that gives itself an empty VDC extent before it draws anything
// is refused here, before the shell starts it: nothing of it reaches the
// device.
static RunStatus el_begpic(MetafileReader *r, int32_t length)
{
    read_picture_name(r, length);
    if (r->state.picture_open)
        return metafile_fail(r, RunStatus::OutOfOrder, MetafileFault::OutOfOrder, "BEGPIC");
    metafile_reset_picture(r);
    r->state.picture_open = true;
    const RunStatus ahead = metafile_look_ahead(r);
    if (ahead != RunStatus::Go)
        return ahead;
    return shell_begin_picture(&r->shell);
}

// Records the body position, and with it the state a repeated pass starts from.
static RunStatus el_begpicbody(MetafileReader *r, int32_t length)
{
    metafile_skip(r, length);
    if (!r->state.picture_open)
        return metafile_fail(r, RunStatus::OutOfOrder, MetafileFault::OutOfOrder, "BEGPICBODY");
    if ((r->mode & METAFILE_SEEK_BODY) == 0) {
        r->body_position = metafile_seek(r, 0, SEEK_CUR);
        r->body_state = r->state;
        r->body_saved = true;
    }
    metafile_restart_consumed(r);
    return RunStatus::Go;
}

static RunStatus el_endpic(MetafileReader *r, int32_t length)
{
    metafile_skip(r, length);
    if (!r->state.picture_open)
        return metafile_fail(r, RunStatus::OutOfOrder, MetafileFault::OutOfOrder, "ENDPIC");
    r->state.picture_open = false;
    return RunStatus::PictureEnded;
}

// ---- classes 1 to 3: descriptors and control ------------------------------

// A precision element: bits at the integer precision in force (taken as a
// signed 16-bit number), stored as bytes, truncated toward zero. A value that
// gives no positive byte count (0 to 7 bits, 0x8000 and up, negative) cannot
// be read with: the element named is a fault and the precision stays.
static RunStatus read_precision(MetafileReader *r, int32_t length, int16_t *field, const char *name)
{
    int32_t read = int_bytes(r);
    int32_t bits = metafile_read_enum(r);
    metafile_skip(r, length - read);
    const int16_t bytes = static_cast<int16_t>(low16(bits) / 8);
    if (bytes <= 0) {
        RunStatus status = metafile_fail(r, RunStatus::BadValue, MetafileFault::BadPrecision, name);
        r->fault_value = low16(bits);
        return status;
    }
    *field = bytes;
    return RunStatus::Go;
}

static RunStatus el_integerprec(MetafileReader *r, int32_t length)
{
    return read_precision(r, length, &r->state.integer_precision, "INTEGERPREC");
}

static RunStatus el_indexprec(MetafileReader *r, int32_t length)
{
    return read_precision(r, length, &r->state.index_precision, "INDEXPREC");
}

static RunStatus el_colrprec(MetafileReader *r, int32_t length)
{
    return read_precision(r, length, &r->state.colour_precision, "COLRPREC");
}

static RunStatus el_colrindexprec(MetafileReader *r, int32_t length)
{
    return read_precision(r, length, &r->state.colour_index_precision, "COLRINDEXPREC");
}

static RunStatus el_vdcintegerprec(MetafileReader *r, int32_t length)
{
    return read_precision(r, length, &r->state.vdc_precision, "VDCINTEGERPREC");
}

static RunStatus el_colrmode(MetafileReader *r, int32_t length)
{
    int32_t v = metafile_read_enum(r);
    skip_rest(r, length, int_bytes(r));
    // Indexed colour (0) is the only mode there is: another ends the run.
    if (v != 0)
        return metafile_fail(r, RunStatus::DirectColour, MetafileFault::DirectColour);
    return RunStatus::Go;
}

// Four VDC values x1, y1, x2, y2 as written.
static void read_box(MetafileReader *r, int32_t v[4])
{
    for (int i = 0; i < 4; i++)
        v[i] = metafile_read_vdc(r);
}

// An extent of no width or no height maps the picture onto nothing: a fault.
static RunStatus el_vdcext(MetafileReader *r, int32_t length)
{
    int32_t v[4];
    read_box(r, v);
    skip_rest(r, length, 4 * vdc_bytes(r));
    if (v[0] == v[2] || v[1] == v[3]) {
        char extent[METAFILE_FAULT_TEXT];
        std::snprintf(extent, sizeof extent, "(%ld,%ld) (%ld,%ld)", static_cast<long>(v[0]),
                      static_cast<long>(v[1]), static_cast<long>(v[2]), static_cast<long>(v[3]));
        return metafile_fail(r, RunStatus::BadValue, MetafileFault::EmptyExtent, extent);
    }
    for (int i = 0; i < 4; i++)
        r->state.vdc_extent[i] = r->state.clip_rect[i] = v[i];
    if (r->looking_ahead)
        return RunStatus::Go;
    return shell_vdc_extent(&r->shell, v[0], v[1], v[2], v[3]);
}

// Stores x1, y1, x2, y2 ordered as x min, y min, x max, y max.
static void order_box(const int32_t v[4], int32_t out[4])
{
    out[0] = v[0] < v[2] ? v[0] : v[2];
    out[1] = v[1] < v[3] ? v[1] : v[3];
    out[2] = v[0] < v[2] ? v[2] : v[0];
    out[3] = v[1] < v[3] ? v[3] : v[1];
}

static RunStatus el_cliprect(MetafileReader *r, int32_t length)
{
    int32_t v[4];
    read_box(r, v);
    skip_rest(r, length, 4 * vdc_bytes(r));
    order_box(v, r->state.clip_rect);
    return RunStatus::Go;
}

static RunStatus el_clip(MetafileReader *r, int32_t length)
{
    int32_t v = metafile_read_enum(r);
    skip_rest(r, length, int_bytes(r));
    r->state.clip_on = v != 0;
    return RunStatus::Go;
}

// ---- class 4: graphical primitives -----------------------------------------

// A polyline whose parameters lie whole in the buffer with 2-byte VDC (what
// the host writes): the points are decoded straight from the buffer, the
// same bytes taken as the general loop below takes them. The first segment
// the shell does not go on with ends the polyline: its status is the
// element's, and the rest of the element is passed over.
static RunStatus buffered_line(MetafileReader *r, int32_t length, ShellLine &segment)
{
    const uint8_t *p = r->next;
    const uint8_t *const stop = p + length;           // what is left of the length goes too
    const uint8_t *const whole = p + (length & ~3);   // after the last whole point
    uint32_t point = metafile_be32(p);                // x in the high half, y in the low
    segment.x1 = static_cast<int16_t>(point >> 16);
    segment.y1 = static_cast<int16_t>(point & 0xFFFFu);
    p += 4;
    RunStatus status = RunStatus::Go;
    while (p < whole && status == RunStatus::Go) {
        point = metafile_be32(p);
        segment.x2 = static_cast<int16_t>(point >> 16);
        segment.y2 = static_cast<int16_t>(point & 0xFFFFu);
        p += 4;
        r->next = p;
        status = shell_line(&r->shell, segment);
        segment.x1 = segment.x2;
        segment.y1 = segment.y2;
    }
    r->next = stop;
    return status;
}

// A polyline read value by value at any precision, across refills and the
// end of the data; it ends at the first segment the shell does not go on
// with, as above.
[[gnu::noinline]] static RunStatus read_line(MetafileReader *r, int32_t length, ShellLine &segment)
{
    // A point of a VDC precision below one byte still takes 8 bytes to read:
    // counting it as such keeps the loop moving.
    int32_t point = 2 * vdc_bytes(r);
    if (point <= 0)
        point = 8;
    segment.x1 = metafile_read_vdc(r);
    segment.y1 = metafile_read_vdc(r);
    int32_t left = length - point;
    RunStatus status = RunStatus::Go;
    while (left >= point && status == RunStatus::Go) {
        segment.x2 = metafile_read_vdc(r);
        segment.y2 = metafile_read_vdc(r);
        status = shell_line(&r->shell, segment);
        segment.x1 = segment.x2;
        segment.y1 = segment.y2;
        left -= point;
    }
    metafile_skip(r, left);
    return status;
}

static RunStatus el_line(MetafileReader *r, int32_t length)
{
    mark_used(r, r->state.line_colour);
    if (!metafile_visible(r, r->state.line_colour))
        return skip_element(r, length);
    ShellLine segment;
    segment.colour = colour_of(r, r->state.line_colour);
    segment.line_type = r->state.line_type;
    if (r->state.vdc_precision == 2 && length >= 4 && length <= metafile_buffered(r))
        return buffered_line(r, length, segment);
    return read_line(r, length, segment);
}

// A text whose point, final flag and string lie within its declared length
// in the buffer, with 2-byte VDC and integers (what the host writes): read
// straight from the buffer, the same bytes taken as the general path takes
// them. False (nothing read) otherwise.
static bool buffered_text(MetafileReader *r, int32_t length, ShellTextRun &run)
{
    const MetafileState &s = r->state;
    if (s.vdc_precision != 2 || s.integer_precision != 2 || length < 7 || length > metafile_buffered(r))
        return false;
    const uint8_t *p = r->next;
    const int32_t n = p[6];   // the string's count, after x, y and the flag
    if (7 + n > length || r->string == nullptr || n > r->string_capacity)
        return false;
    const uint32_t point = metafile_be32(p);
    run.x = static_cast<int16_t>(point >> 16);
    run.y = static_cast<int16_t>(point & 0xFFFFu);
    std::memcpy(r->string, p + 7, static_cast<size_t>(n));
    r->string[n] = 0;
    run.text = r->string;
    r->next = p + length;   // and what is left of the length
    return true;
}

static RunStatus el_text(MetafileReader *r, int32_t length)
{
    MetafileState &s = r->state;
    mark_used(r, s.text_colour);
    if (!metafile_visible(r, s.text_colour)) {
        s.box_pending = false;
        return skip_element(r, length);
    }
    ShellTextRun run;
    if (!buffered_text(r, length, run)) {
        run.x = metafile_read_vdc(r);
        run.y = metafile_read_vdc(r);
        metafile_read_enum(r);   // final flag, not used
        int32_t used = 0;
        run.text = metafile_read_string(r, &used);
        skip_rest(r, length, 2 * vdc_bytes(r) + int_bytes(r) + used);
    }
    run.height = s.char_height;
    run.colour = colour_of(r, s.text_colour);
    run.spacing = s.text_spacing;
    if (s.box_pending) {
        s.box_pending = false;
        return shell_box_text(&r->shell, run, s.box);
    }
    return shell_text(&r->shell, run);
}

static RunStatus el_rect(MetafileReader *r, int32_t length)
{
    mark_used(r, r->state.fill_colour);
    if (!metafile_visible(r, r->state.fill_colour))
        return skip_element(r, length);
    int32_t v[4];
    read_box(r, v);
    skip_rest(r, length, 4 * vdc_bytes(r));
    return shell_rect(&r->shell, ShellBox{v[0], v[1], v[2], v[3], colour_of(r, r->state.fill_colour)},
                      r->state.hatch_index);
}

static RunStatus el_circle(MetafileReader *r, int32_t length)
{
    mark_used(r, r->state.fill_colour);
    if (!metafile_visible(r, r->state.fill_colour))
        return skip_element(r, length);
    int32_t cx = metafile_read_vdc(r);
    int32_t cy = metafile_read_vdc(r);
    int32_t radius = metafile_read_vdc(r);
    skip_rest(r, length, 3 * vdc_bytes(r));
    return shell_circle(&r->shell, ShellCircle{cx, cy, radius, colour_of(r, r->state.fill_colour)},
                        r->state.hatch_index);
}

// Draws the held arc as an arc and releases it; the shell's status.
static RunStatus draw_held_arc(MetafileReader *r)
{
    const int32_t *a = r->state.arc;
    r->state.arc_held = false;
    return shell_arc(&r->shell, ShellArc{a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                                         colour_of(r, r->state.line_colour), r->state.line_type});
}

// CIRCULAR ARC CENTRE: holds one arc so that two halves of a circle become
// one circle outline; length 0 draws and releases the held arc. The held
// arc's drawing counts as any shell call: a status other than Go ends the
// element with it (the new arc is then not held).
static RunStatus el_arcctr(MetafileReader *r, int32_t length)
{
    MetafileState &s = r->state;
    mark_used(r, s.line_colour);
    if (!metafile_visible(r, s.line_colour))
        return skip_element(r, length);
    if (length == 0)
        return s.arc_held ? draw_held_arc(r) : RunStatus::Go;
    int32_t a[7];
    for (int i = 0; i < 7; i++)
        a[i] = metafile_read_vdc(r);
    skip_rest(r, length, 7 * vdc_bytes(r));
    if (!s.arc_held) {
        std::memcpy(s.arc, a, sizeof a);
        s.arc_held = true;
        return RunStatus::Go;
    }
    const int32_t *h = s.arc;
    if (a[0] == h[0] && a[1] == h[1] && a[6] == h[6] && a[2] == h[4] && a[3] == h[5] && a[4] == h[2] &&
        a[5] == h[3]) {
        s.arc_held = false;
        return shell_circle_outline(&r->shell, ShellCircle{a[0], a[1], a[6], colour_of(r, s.line_colour)},
                                    s.line_type);
    }
    const RunStatus status = draw_held_arc(r);
    if (status != RunStatus::Go)
        return status;
    std::memcpy(s.arc, a, sizeof a);
    s.arc_held = true;
    return RunStatus::Go;
}

ElementHandler metafile_arc_handler() { return el_arcctr; }

// ---- class 5: attributes ------------------------------------------------------

// A colour index attribute: kept (and marked used) only inside the table.
static RunStatus read_colour_attr(MetafileReader *r, int32_t length, int16_t *field)
{
    int32_t index = metafile_read_colour_index(r);
    if (index >= 0 && index < r->colour_count) {
        r->used[index] = 1;
        *field = static_cast<int16_t>(index);
    }
    skip_rest(r, length, r->state.colour_index_precision);
    return RunStatus::Go;
}

// One integer-precision value stored as its low 16 bits.
static RunStatus read_int_attr(MetafileReader *r, int32_t length, int16_t *field)
{
    int32_t v = metafile_read_enum(r);
    skip_rest(r, length, int_bytes(r));
    *field = low16(v);
    return RunStatus::Go;
}

static RunStatus read_vdc_attr(MetafileReader *r, int32_t length, int32_t *field)
{
    *field = metafile_read_vdc(r);
    skip_rest(r, length, vdc_bytes(r));
    return RunStatus::Go;
}

static RunStatus el_linecolr(MetafileReader *r, int32_t n)
{
    return read_colour_attr(r, n, &r->state.line_colour);
}
static RunStatus el_fillcolr(MetafileReader *r, int32_t n)
{
    return read_colour_attr(r, n, &r->state.fill_colour);
}
static RunStatus el_textcolr(MetafileReader *r, int32_t n)
{
    return read_colour_attr(r, n, &r->state.text_colour);
}
static RunStatus el_edgecolr(MetafileReader *r, int32_t n)
{
    return read_colour_attr(r, n, &r->state.edge_colour);
}
static RunStatus el_linetype(MetafileReader *r, int32_t n)
{
    return read_int_attr(r, n, &r->state.line_type);
}
static RunStatus el_textfont(MetafileReader *r, int32_t n)
{
    return read_int_attr(r, n, &r->state.text_font);
}
static RunStatus el_hatchindex(MetafileReader *r, int32_t n)
{
    return read_int_attr(r, n, &r->state.hatch_index);
}
static RunStatus el_intstyle(MetafileReader *r, int32_t n)
{
    return read_int_attr(r, n, &r->state.interior_style);
}
static RunStatus el_charheight(MetafileReader *r, int32_t n)
{
    return read_vdc_attr(r, n, &r->state.char_height);
}
static RunStatus el_edgewidth(MetafileReader *r, int32_t n)
{
    return read_vdc_attr(r, n, &r->state.edge_width);
}

static RunStatus el_edgevis(MetafileReader *r, int32_t length)
{
    int32_t v = metafile_read_enum(r);
    skip_rest(r, length, int_bytes(r));
    r->state.edge_visible = v != 0;
    return RunStatus::Go;
}

// ---- classes 6 and 7: escape and external -----------------------------------------

// Puts the extension table in force for the next element; consumes nothing.
static RunStatus el_escape(MetafileReader *r, int32_t)
{
    r->state.table = metafile_extension_table();
    return RunStatus::Go;
}

// MESSAGE: no shell shows it. Its action flag and its string are passed over
// as they read (a string's count may run past the declared length), then what
// is left of the length.
static RunStatus el_message(MetafileReader *r, int32_t length)
{
    metafile_read_enum(r);   // action flag
    int32_t used = metafile_skip_string(r);
    skip_rest(r, length, int_bytes(r) + used);
    return RunStatus::Go;
}

// ---- extension elements -------------------------------------------------------

static RunStatus el_x_boxtext(MetafileReader *r, int32_t length)
{
    standard_table(r);
    int32_t v[4];
    read_box(r, v);
    metafile_read_enum(r);   // not used
    int32_t align = metafile_read_enum(r);
    skip_rest(r, length, 4 * vdc_bytes(r) + 2 * int_bytes(r));
    int32_t box[4];
    order_box(v, box);
    r->state.box = ShellTextBox{box[0], box[1], box[2], box[3], low16(align)};
    r->state.box_pending = true;
    return RunStatus::Go;
}

static RunStatus el_x_textspind(MetafileReader *r, int32_t length)
{
    standard_table(r);
    int32_t v = metafile_read_enum(r);
    skip_rest(r, length, int_bytes(r));
    r->state.text_spacing = v != 0 ? 1 : 0;
    return RunStatus::Go;
}

static RunStatus el_x_bndbackgd(MetafileReader *r, int32_t length)
{
    standard_table(r);
    mark_used(r, r->state.fill_colour);
    if (!metafile_visible(r, r->state.fill_colour))
        return skip_element(r, length);
    int32_t v[4];
    read_box(r, v);
    skip_rest(r, length, 4 * vdc_bytes(r));
    return shell_filled_box(&r->shell, ShellBox{v[0], v[1], v[2], v[3], colour_of(r, r->state.fill_colour)});
}

static RunStatus el_x_radcrnr(MetafileReader *r, int32_t length)
{
    standard_table(r);
    mark_used(r, r->state.fill_colour);
    if (!metafile_visible(r, r->state.fill_colour))
        return skip_element(r, length);
    int32_t v[4];
    read_box(r, v);
    int32_t corner = metafile_read_enum(r);
    skip_rest(r, length, 4 * vdc_bytes(r) + int_bytes(r));
    return shell_rounded_box(&r->shell, ShellBox{v[0], v[1], v[2], v[3], colour_of(r, r->state.fill_colour)},
                             low16(corner));
}

// A quarter arc: an outline when the extents sum to 0, else a thick arc.
static RunStatus el_x_arc90(MetafileReader *r, int32_t length)
{
    standard_table(r);
    MetafileState &s = r->state;
    int32_t v[4];
    read_box(r, v);
    int16_t flag = low16(metafile_read_enum(r));
    int32_t w = metafile_read_vdc(r);
    int32_t h = metafile_read_vdc(r);
    skip_rest(r, length, 6 * vdc_bytes(r) + int_bytes(r));
    int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(w) + static_cast<uint32_t>(h));
    // An outline is drawn in the line colour, a ring in the fill colour.
    mark_used(r, sum == 0 ? s.line_colour : s.fill_colour);
    if (sum == 0) {
        if (!metafile_visible(r, s.line_colour))
            return RunStatus::Go;
        return shell_arc90(&r->shell, ShellQuarterArc{v[0], v[1], v[2], v[3], w, h,
                                                      colour_of(r, s.line_colour), s.line_type, flag});
    }
    if (!metafile_visible(r, s.fill_colour))
        return RunStatus::Go;
    return shell_arc90_thick(&r->shell, ShellQuarterArc{v[0], v[1], v[2], v[3], w, h,
                                                        colour_of(r, s.fill_colour), s.hatch_index, flag});
}

static RunStatus el_x_pictsize(MetafileReader *r, int32_t length)
{
    standard_table(r);
    r->picture_size = metafile_read_integer(r, 4);
    skip_rest(r, length, 4);
    return RunStatus::Go;
}

// ---- the tables ------------------------------------------------------------------

static constexpr ElementEntry standard_entries[] = {
    {nullptr, "offset 0"},
    {el_begmf, "BEGMF"},
    {el_endmf, "ENDMF"},
    {el_begpic, "BEGPIC"},
    {el_begpicbody, "BEGPICBODY"},
    {el_endpic, "ENDPIC"},
    {nullptr, "offset 1"},
    {el_skip, "MFVERSION"},
    {el_skip, "MFDESC"},
    {el_skip, "VDCTYPE"},
    {el_integerprec, "INTEGERPREC"},
    {el_skip, "REALPREC"},
    {el_indexprec, "INDEXPREC"},
    {el_colrprec, "COLRPREC"},
    {el_colrindexprec, "COLRINDEXPREC"},
    {el_skip, "MAXCOLRINDEX"},
    {el_skip, "COLRVALUEEXT"},
    {el_skip, "MFELEMLIST"},
    {el_skip, "BEGMFDEFAULTS"},
    {el_skip, "FONTLIST"},
    {el_skip, "CHARSETLIST"},
    {el_skip, "CHARCODING"},
    {nullptr, "offset 2"},
    {el_skip, "SCALEMODE"},
    {el_colrmode, "COLRMODE"},
    {el_skip, "LINEWIDTHMODE"},
    {el_skip, "MARKERSIZEMODE"},
    {el_skip, "EDGEWIDTHMODE"},
    {el_vdcext, "VDCEXT"},
    {el_skip, "BACKCOLR"},
    {nullptr, "offset 3"},
    {el_vdcintegerprec, "VDCINTEGERPREC"},
    {el_skip, "VDCREALPREC"},
    {el_skip, "AUXCOLR"},
    {el_skip, "TRANSPARENCY"},
    {el_cliprect, "CLIPRECT"},
    {el_clip, "CLIP"},
    {nullptr, "offset 4"},
    {el_line, "LINE"},
    {el_skip, "DISJTLINE"},
    {el_skip, "MARKER"},
    {el_text, "TEXT"},
    {el_skip, "RESTRTEXT"},
    {el_skip, "APNDTEXT"},
    {el_skip, "POLYGON"},
    {el_skip, "POLYGONSET"},
    {el_skip, "CELLARRAY"},
    {el_skip, "GDP"},
    {el_rect, "RECT"},
    {el_circle, "CIRCLE"},
    {el_skip, "ARC3PT"},
    {el_skip, "ARC3PTCLOSE"},
    {el_arcctr, "ARCCTR"},
    {el_skip, "ARCCTRCLOSE"},
    {el_skip, "ELLIPSE"},
    {el_skip, "ELLIPARC"},
    {el_skip, "ELLIPARCCLOSE"},
    {nullptr, "offset 5"},
    {el_skip, "LINEBUNDLEINDEX"},
    {el_linetype, "LINETYPE"},
    {el_skip, "LINEWIDTH"},
    {el_linecolr, "LINECOLR"},
    {el_skip, "MARKERBUNDLEINDEX"},
    {el_skip, "MARKERTYPE"},
    {el_skip, "MARKERSIZE"},
    {el_skip, "MARKERCOLR"},
    {el_skip, "TEXTBUNDLEINDEX"},
    {el_textfont, "TEXTFONTINDEX"},
    {el_skip, "TEXTPREC"},
    {el_skip, "CHAREXPAN"},
    {el_skip, "CHARSPACE"},
    {el_textcolr, "TEXTCOLR"},
    {el_charheight, "CHARHEIGHT"},
    {el_skip, "CHARORI"},
    {el_skip, "TEXTPATH"},
    {el_skip, "TEXTALIGN"},
    {el_skip, "CHARSETINDEX"},
    {el_skip, "ALTCHARSETINDEX"},
    {el_skip, "FILLBUNDLEINDEX"},
    {el_intstyle, "INTSTYLE"},
    {el_fillcolr, "FILLCOLR"},
    {el_hatchindex, "HATCHINDEX"},
    {el_hatchindex, "PATINDEX"},
    {el_skip, "EDGEBUNDLEINDEX"},
    {el_skip, "EDGETYPE"},
    {el_edgewidth, "EDGEWIDTH"},
    {el_edgecolr, "EDGECOLR"},
    {el_edgevis, "EDGEVIS"},
    {el_skip, "FILLREFPT"},
    {el_skip, "PATTABLE"},
    {el_skip, "PATSIZE"},
    {el_skip, "COLRTABLE"},
    {el_skip, "ASF"},
    {nullptr, "offset 6"},
    {el_escape, "ESCAPE"},
    {nullptr, "offset 7"},
    {el_message, "MESSAGE"},
    {el_skip, "APPLDATA"},
    {nullptr, nullptr},
};

static constexpr ElementEntry extension_entries[] = {
    {nullptr, "x_offset 0"},  {el_x_boxtext, "X_BOXTEXT"},     {el_x_textspind, "X_TEXTSPIND"},
    {nullptr, "x_offset 1"},  {el_x_bndbackgd, "X_BNDBACKGD"}, {el_x_radcrnr, "X_RADCRNR"},
    {el_x_arc90, "X_ARC90"},  {nullptr, "x_offset 2"},         {el_x_skip, "X_NOEJECT"},
    {el_x_skip, "X_BGCOLOR"}, {nullptr, "x_offset 3"},         {el_x_pictsize, "X_PICTSIZE"},
    {nullptr, nullptr},
};

static ElementIndex standard_index = {standard_entries, METAFILE_STANDARD_CLASSES, {}, {}, {}};
static ElementIndex extension_index = {extension_entries, METAFILE_EXTENSION_CLASSES, {}, {}, {}};

// Walks a table: a label entry starts a class with count 0, any other entry
// adds one element to the current class. Then each class's ids 1 .. count
// get their entry's position by header code; every other code none.
static void index_table(ElementIndex *x)
{
    int cls = -1;
    for (int i = 0; x->table[i].handler != nullptr || x->table[i].name != nullptr; i++) {
        if (x->table[i].handler == nullptr) {
            if (++cls >= x->classes)
                break;
            x->first[cls] = static_cast<int16_t>(i);
            x->count[cls] = 0;
        } else if (cls >= 0) {
            x->count[cls]++;
        }
    }
    for (int16_t &entry : x->entry_of)
        entry = 0;
    for (int c = 0; c <= cls && c < x->classes; c++)
        for (int id = 1; id <= x->count[c]; id++)
            x->entry_of[c * 128 + id] = static_cast<int16_t>(x->first[c] + id);
}

void metafile_index_tables()
{
    index_table(&standard_index);
    index_table(&extension_index);
}

const ElementIndex *metafile_standard_table() { return &standard_index; }

const ElementIndex *metafile_extension_table() { return &extension_index; }
