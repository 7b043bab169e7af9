// The vector shell's copy of a device record: every entry the module leaves
// null is completed once, when the shell takes the record, with the shell's
// default (the plotter settings' answers and fills when the record has them,
// the chords and the stroke font, nothing sent for the framing entries); the
// entries, context and flags the module sets stay, the module's own record
// is not touched, and completing a completed record changes nothing.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "vector/plotter.h"
#include "vector/vdev.h"
#include "vector/vshell.h"

namespace {

// Every entry of a record, as a number that is 0 for a null entry.
std::vector<uintptr_t> entries(const VectorDevice &d)
{
    auto n = [](auto entry) { return std::bit_cast<uintptr_t>(entry); };
    return {
        n(d.check),       n(d.init),           n(d.terminate),      n(d.problem),     n(d.carousel_size),
        n(d.pen_sort),    n(d.default_prompt), n(d.begin_picture),  n(d.begin_page),  n(d.select_pen),
        n(d.pen_park),    n(d.end_page),       n(d.end_picture),    n(d.cut_picture), n(d.line),
        n(d.rect),        n(d.circle),         n(d.circle_outline), n(d.open_arc),    n(d.filled_box),
        n(d.rounded_box), n(d.arc90),          n(d.arc90_thick),    n(d.text),        n(d.box_text),
        n(d.text_width),
    };
}

// The lines a record's line entry got.
struct Lines {
    std::vector<VLine> got;
};

bool log_line(const VectorDevice *d, OutputPort *, const VLine &l)
{
    static_cast<Lines *>(d->context)->got.push_back(l);
    return true;
}

bool own_rect(const VectorDevice *, OutputPort *, const VBox &) { return false; }
bool own_open_arc(const VectorDevice *, OutputPort *, const VOpenArc &) { return false; }
int32_t own_text_width(const VectorDevice *, const char *, int32_t, int16_t) { return 7; }

// A shell that took record: the strokes of its defaults are clipped to a
// wide rectangle.
struct Taken {
    VectorShell vs;
    explicit Taken(const VectorDevice &record)
    {
        vshell_init(&vs, &record);
        vs.clip = {-100000, -100000, 100000, 100000};
    }
    Taken(const Taken &) = delete;
    Taken &operator=(const Taken &) = delete;
};

TEST(DeviceRecord, TheShellCompletesItsCopyAndLeavesTheModulesRecord)
{
    Lines lines;
    VectorDevice module{};
    module.context = &lines;
    module.line = log_line;
    module.rect = own_rect;
    module.text_width = own_text_width;
    module.draws_dashes = true;
    const std::vector<uintptr_t> before = entries(module);

    Taken t(module);
    const VectorDevice &d = t.vs.device;
    for (uintptr_t e : entries(d))
        EXPECT_NE(e, 0u);
    EXPECT_EQ(entries(module), before) << "the module's own record is not touched";
    EXPECT_EQ(d.context, &lines);
    EXPECT_EQ(d.shell, &t.vs);
    EXPECT_EQ(d.plotter, nullptr);
    EXPECT_TRUE(d.draws_dashes);
    // The entries the module set stay.
    EXPECT_EQ(d.line, log_line);
    EXPECT_EQ(d.rect, own_rect);
    EXPECT_EQ(d.text_width, own_text_width);
    EXPECT_FALSE(vdev_rect(&t.vs, nullptr, {0, 0, 10, 10}));
    EXPECT_EQ(vdev_text_width(&t.vs, "AB", 100, 0), 7);
    EXPECT_FALSE(vdev_draws_open_arc(&t.vs));

    // Completing the completed copy again changes nothing.
    VectorDevice again = d;
    vdev_fill_defaults(&again);
    EXPECT_EQ(entries(again), entries(d));

    // A change to the module's record after the shell took it does not reach
    // the shell; handing the record over again does.
    module.open_arc = own_open_arc;
    EXPECT_FALSE(vdev_draws_open_arc(&t.vs));
    EXPECT_TRUE(vdev_open_arc(&t.vs, nullptr, {0, 0, 10, 0.0, 1.0, 0})) << "the default draws nothing";
    vshell_take_device(&t.vs, &module);
    EXPECT_TRUE(vdev_draws_open_arc(&t.vs));
    EXPECT_EQ(t.vs.device.open_arc, own_open_arc);
    EXPECT_FALSE(vdev_open_arc(&t.vs, nullptr, {0, 0, 10, 0.0, 1.0, 0}));
}

// Without plotter settings: no carousel, no pen sorting, no prompt, framing
// that sends nothing and succeeds, areas and open arcs not drawn, circle
// outlines and quarter arcs as chords, text widths of the stroke font.
TEST(DeviceRecord, DefaultsWithoutPlotterSettings)
{
    Lines lines;
    VectorDevice module{};
    module.context = &lines;
    module.line = log_line;
    Taken t(module);
    VectorShell *vs = &t.vs;
    EXPECT_EQ(vdev_check(vs, nullptr).fault, DevdefFault::None);
    EXPECT_TRUE(vdev_init(vs, nullptr));
    EXPECT_EQ(vdev_carousel_size(vs), 0);
    EXPECT_FALSE(vdev_pen_sort(vs));
    EXPECT_FALSE(vdev_default_prompt(vs));
    DeviceProblem problem;
    EXPECT_FALSE(vs->device.problem(&vs->device, &problem));
    EXPECT_TRUE(vdev_begin_picture(vs, nullptr) && vdev_begin_page(vs, nullptr, 1) &&
                vdev_select_pen(vs, nullptr, 3, ColourEntry{3, 0, 0, 0, 0}) && vdev_pen_park(vs, nullptr) &&
                vdev_end_page(vs, nullptr, 1) && vdev_end_picture(vs, nullptr) &&
                vdev_cut_picture(vs, nullptr));
    EXPECT_TRUE(vdev_rect(vs, nullptr, {0, 0, 100, 100}));
    EXPECT_TRUE(vdev_circle(vs, nullptr, {0, 0, 100}));
    EXPECT_TRUE(vdev_arc90_thick(vs, nullptr, {0, 0, 100, 20, 0, 90}));
    EXPECT_TRUE(vdev_filled_box(vs, nullptr, {0, 0, 100, 100}));
    EXPECT_TRUE(vdev_rounded_box(vs, nullptr, {0, 0, 100, 100}));
    EXPECT_TRUE(lines.got.empty()) << "no area is drawn without plotter settings";

    struct Case {
        const char *what;
        bool (*draw)(VectorShell *);
        size_t chords;
    } cases[] = {
        {"circle outline",
         [](VectorShell *s) {
             return vdev_circle_outline(s, nullptr, {0, 0, 100}, 0);
         },
         72},
        {"quarter arc",
         [](VectorShell *s) {
             return vdev_arc90(s, nullptr, {0, 0, 100, 0, 90, 0});
         },
         18},
    };
    for (const Case &c : cases) {
        lines.got.clear();
        EXPECT_TRUE(c.draw(vs)) << c.what;
        EXPECT_EQ(lines.got.size(), c.chords) << c.what;
    }
    // Fixed spacing: trunc(2 x 100 x 0.8), with no font loaded.
    EXPECT_EQ(vdev_text_width(vs, "AB", 100, 0), 160);
}

// With plotter settings the start-up queries answer from them and the filled
// areas are strokes at their spacing (or outlines only).
TEST(DeviceRecord, DefaultsWithPlotterSettings)
{
    struct Case {
        const char *what;
        PlotterSettings settings;
        size_t rect_lines;   // a 100 x 30 rectangle: strokes along x, then the four sides
    } cases[] = {
        {"spacing 10", {5, 10, false, true, true}, 3 + 4},
        {"outline only", {12, 10, true, false, false}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Lines lines;
        VectorDevice module{};
        module.context = &lines;
        module.line = log_line;
        module.plotter = &c.settings;
        Taken t(module);
        VectorShell *vs = &t.vs;
        EXPECT_EQ(vdev_carousel_size(vs), c.settings.carousel);
        EXPECT_EQ(vdev_pen_sort(vs), c.settings.pen_sort);
        EXPECT_EQ(vdev_default_prompt(vs), c.settings.prompt);
        EXPECT_TRUE(vdev_rect(vs, nullptr, {0, 0, 100, 30}));
        EXPECT_EQ(lines.got.size(), c.rect_lines);
        lines.got.clear();
        EXPECT_TRUE(vdev_circle(vs, nullptr, {0, 0, 25}));
        EXPECT_EQ(lines.got.size(), c.settings.outline_only ? 72u : 3 * 72u);   // radii 25, 15, 5
        lines.got.clear();
        EXPECT_TRUE(vdev_arc90_thick(vs, nullptr, {0, 0, 30, 10, 0, 90}));
        // radii 20 and 30 (or the inner one alone), then the outer arc
        EXPECT_EQ(lines.got.size(), c.settings.outline_only ? 2 * 18u : 3 * 18u);
    }
}

}   // namespace
