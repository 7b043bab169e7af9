// Two vector devices in one process, each with its own shell and state: the
// same drawing calls, interleaved one by one between a DM/PL plotter and a
// block-protocol plotter, give each device exactly the bytes it gets when it
// draws alone. Dashed chains and stroke-font text carry state from call to
// call (dash position, pen position, the block buffer), so any state shared
// between the two would show.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "devices/blockproto.h"
#include "devices/dmpl.h"
#include "kit/config/devdef.h"
#include "kit/text/phrase.h"
#include "kit/config/xform.h"
#include "platform/keys.h"
#include "tests/devices/devtest.h"
#include "vector/stroke.h"
#include "vector/vdev.h"
#include "vector/vshell.h"

namespace {

// One device with its state, shell, definition and capture port.
struct Plotter {
    DmplState dmpl{};
    BlockState block{};
    VectorDevice device{};
    VectorShell vs;
    DeviceDefinition *def = devdef_create();
    Transform *xform = xform_create();
    CapturePort cap;

    explicit Plotter(bool block_protocol)
    {
        device = block_protocol ? block_device(&block) : dmpl_device(&dmpl);
        def->device_values[3] = 0x20;   // the block plotter's base character
        def->device_values[4] = 95;     // and radix
        vshell_init(&vs, &device);
        xform->a = 0.5;   // dash lengths: 80 VDC units are 40 device units
        xform->d = 0.5;
        vs.xform = xform;
        vs.clip = {0, 0, 100000, 100000};
        EXPECT_TRUE(vdev_init(&vs, def));
        EXPECT_GT(stroke_font_load(&vs.font, KGR_DIST "/GRAPHICS/SIMSTD.FNT"), 0);
    }
    ~Plotter()
    {
        vdev_terminate(&vs);
        stroke_font_free(&vs.font);
        xform_destroy(xform);
        devdef_destroy(def);
    }
};

using Step = std::function<bool(Plotter &)>;

// A page: a dashed chain of three segments, a text, a solid line, a second
// pen, a dotted chain.
std::vector<Step> page()
{
    return {
        [](Plotter &p) {
            return vdev_begin_picture(&p.vs, p.cap.port) && vdev_begin_page(&p.vs, p.cap.port, 1);
        },
        [](Plotter &p) {
            return vdev_select_pen(&p.vs, p.cap.port, 1, ColourEntry{1, 1, 0, 0, 0});
        },
        [](Plotter &p) {
            return vdev_line(&p.vs, p.cap.port, {0, 0, 70, 0, 1});
        },
        [](Plotter &p) {
            return vdev_line(&p.vs, p.cap.port, {70, 0, 70, 55, 1});
        },
        [](Plotter &p) {
            return vdev_line(&p.vs, p.cap.port, {70, 55, 300, 55, 1});
        },
        [](Plotter &p) {
            return vdev_text(&p.vs, p.cap.port, {500, 500, "Plan", 200, 1, false});
        },
        [](Plotter &p) {
            return vdev_line(&p.vs, p.cap.port, {10, 10, 900, 400, 0});
        },
        [](Plotter &p) {
            return vdev_select_pen(&p.vs, p.cap.port, 2, ColourEntry{2, 1, 0, 0, 0});
        },
        [](Plotter &p) {
            return vdev_line(&p.vs, p.cap.port, {0, 900, 33, 900, 2});
        },
        [](Plotter &p) {
            return vdev_line(&p.vs, p.cap.port, {33, 900, 61, 930, 2});
        },
        [](Plotter &p) {
            return vdev_pen_park(&p.vs, p.cap.port) && vdev_end_page(&p.vs, p.cap.port, 1) &&
                   vdev_end_picture(&p.vs, p.cap.port);
        },
    };
}

TEST(TwoDevices, InterleavedCallsGiveEachItsOwnBytes)
{
    ASSERT_TRUE(phrase_open(KGR_DIST "/TEXT/DAZOREV5.DAT"));
    keys_script("");   // no port error box may wait
    const std::vector<Step> steps = page();
    Bytes alone[2];
    for (int k = 0; k < 2; k++) {
        Plotter p(k == 1);
        for (const Step &step : steps)
            ASSERT_TRUE(step(p));
        alone[k] = p.cap.bytes();
        EXPECT_FALSE(alone[k].empty());
    }
    Plotter dmpl(false), block(true);
    for (const Step &step : steps) {
        ASSERT_TRUE(step(dmpl));
        ASSERT_TRUE(step(block));
    }
    EXPECT_EQ(dmpl.cap.bytes(), alone[0]) << hex(alone[0]);
    EXPECT_EQ(block.cap.bytes(), alone[1]);
    EXPECT_NE(alone[0], alone[1]);
    keys_reset();
    phrase_close();
}

}   // namespace
