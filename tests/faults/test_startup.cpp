// The start-up met by the programs' processes: memory short for any object
// of a driver's start-up ends it with exit code 4 and a message in both
// shells, with nothing sent and nothing left behind; a program started
// without a standard descriptor runs as with /dev/null in its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "faultrig.h"

using namespace faultrig;

namespace {

// Every allocation of the start-up that may fail (the definition's, the
// phrases file's, the reader's, the port's, the transform's, the device's,
// the band's ...) fails in turn, in a driver built with an allocator that
// fails the one KGR_FAIL_ALLOCATION names (tests/faults/startup_driver.cpp).
// The metafile is empty, so that a run past the start-up allocates nothing
// and ends on the metafile fault: the first run whose failure came too late
// to be met ends the walk.
class StartupMemory : public ::testing::TestWithParam<const char *> {};

TEST_P(StartupMemory, EveryAllocationThatFailsIsExitCodeFour)
{
    const std::string driver = GetParam();
    Tree tree(driver);
    fs::copy_file(KGR_STARTUP_DRIVER, tree.program(), fs::copy_options::overwrite_existing);
    const fs::path metafile = tree.root / "EMPTY.MTF", def = tree.root / "sample.def";
    write_file(metafile, "");
    write_file(def, sample_definition(driver));
    std::string shown;   // every message the failures gave
    for (int n = 1; n <= 500; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        RunPlan plan;
        plan.program = tree.program();
        plan.args = {metafile.string(), def.string()};
        plan.cwd = tree.work;
        plan.env = {"KGR_FAIL_ALLOCATION=" + std::to_string(n)};
        plan.input_null = true;
        const RunResult r = run(plan);
        ASSERT_FALSE(r.timed_out);
        ASSERT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_TRUE(tree.work_files().empty());
        const std::string marker = "[allocation " + std::to_string(n) + " failed]\n";
        const size_t at = r.err.find(marker);
        if (at == std::string::npos) {
            EXPECT_EQ(r.code, 3) << r.err;   // the empty metafile, named after a whole start-up
            break;
        }
        EXPECT_EQ(r.code, 4) << r.err;
        // The failure is shown: a message follows the allocation's.
        EXPECT_GT(r.err.size(), at + marker.size()) << r.err;
        shown += r.err;
    }
    // The walk met the objects every driver makes: the phrases file's
    // tables, the reader and its colour table, the port, the transform.
    for (const char *message :
         {"The driver could not be initialized (insufficient free memory)!",
          "The metafile could not be opened for processing", "The output port could not be created",
          "Not enough memory to set up the device!"})
        EXPECT_NE(shown.find(message), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Drivers, StartupMemory,
                         ::testing::Values("penplot", "filmrec", "blockplot", "jetprint"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

// A program started without some of its standard descriptors (penplot ...
// <&-, memprobe >&-) runs as with /dev/null in their place: the same exit
// code, output file and messages as a run with them on /dev/null (where a
// closed input was read before: the first file the driver opened, the
// phrases file, taken for key presses that stopped it).
TEST(StandardDescriptors, AClosedOneIsDevNull)
{
    const struct {
        const char *what;
        std::string program;   // a driver, or a program's path in the product tree
        std::vector<int> closed;
    } cases[] = {
        {"penplot <&-", "penplot", {0}},
        {"jetprint <&-", "jetprint", {0}},
        {"penplot <&- >&- 2>&-", "penplot", {0, 1, 2}},
        {"memprobe >&-", "DRIVERS/memprobe", {1}},
        {"mfdump CHART.MTF >&-", "TOOLS/mfdump", {1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const bool driver = c.program.find('/') == std::string::npos;
        Tree tree(driver ? c.program : "penplot", false);
        RunPlan plan;
        plan.program = driver ? tree.program() : dist() / c.program;
        if (driver)
            plan.args = {sample_chart().string(),
                         (fs::path(KGR_SOURCE_DIR) / "data" / "devices" / (c.program + ".def")).string()};
        else if (c.program == "TOOLS/mfdump")
            plan.args = {sample_chart().string()};
        plan.cwd = tree.work;
        plan.input_null = true;
        const RunResult with_null = run(plan);
        const std::string output = tree.output();
        tree.clear_work();
        plan.closed = c.closed;
        const RunResult r = run(plan);
        const auto closed = [&](int fd) { return std::count(c.closed.begin(), c.closed.end(), fd) != 0; };
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(with_null.code, 0) << with_null.err;
        EXPECT_EQ(r.code, with_null.code) << r.err;
        EXPECT_TRUE(tree.output() == output) << first_difference(tree.output(), output);
        if (!closed(2)) {
            EXPECT_EQ(r.err, with_null.err);
        }
        if (!closed(1) && driver) {
            EXPECT_EQ(r.out, with_null.out);
        }
    }
}

}   // namespace
