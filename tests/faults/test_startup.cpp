// The drivers' start-up met by driver processes: memory short for any
// object of the start-up ends it with exit code 4 and a message in both
// shells, with nothing sent and nothing left behind.
#include <gtest/gtest.h>

#include <string>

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
         {"The phrases file", "The metafile could not be opened for processing",
          "The output port could not be created", "Not enough memory to set up the device!"})
        EXPECT_NE(shown.find(message), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Drivers, StartupMemory,
                         ::testing::Values("penplot", "filmrec", "blockplot", "jetprint"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

}   // namespace
