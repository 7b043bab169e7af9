// A port failure given up inside an element that calls the shell many times:
// each vector driver plots one long dashed polyline with its sample
// definition (a numbered output file) while the channel fault hook fails a
// byte in the middle of the plot. Giving up ends the polyline and the run
// there: one retry box, exit code 2, and no further box for each of the
// segments after the failed one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faultrig.h"
#include "kgr_config.h"
#include "tools/mfcompile/mftext.h"

using namespace faultrig;

namespace {

// One picture with a polyline of 400 segments in the dashed line type 1.
std::string long_polyline()
{
    std::string text = std::string("BEGMF \"") + KGR_METAFILE_IDENTITY +
                       "\"; BEGPIC; VDCEXT (0,0) (32000,20000); BEGPICBODY; LINECOLR 1; LINETYPE 1; LINE";
    for (int i = 0; i <= 400; i++)
        text += " (" + std::to_string(i * 75 + 500) + "," + std::to_string(i % 2 * 15000 + 2000) + ")";
    text += "; ENDPIC; ENDMF;";
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(mftext_compile(text, bytes, error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

class LongPolyline : public ::testing::TestWithParam<const char *> {};

TEST_P(LongPolyline, AGiveUpInTheMiddleShowsOneBox)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    write_file(tree.root / "device.def", sample_definition(driver));
    write_file(tree.root / "LONG.MTF", long_polyline());
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {"META=" + (tree.root / "LONG.MTF").string(), "V=" + (tree.root / "device.def").string()};
    plan.cwd = tree.work;
    plan.input_null = true;
    plan.limit_seconds = 60;
    RunResult whole = run(plan);
    ASSERT_EQ(whole.code, 0) << whole.err;
    const size_t size = tree.output().size();
    ASSERT_GT(size, 4096u);

    tree.clear_work();
    plan.input_null = false;
    plan.env = {"KGR_FAULT=" + std::to_string(size / 2) + ":10"};
    plan.answers = {{RETRY_BUTTONS, "g"}};
    RunResult r = run(plan);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(count_of(r.err, RETRY_BUTTONS), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, "Error on the output port!"), 0u) << r.err.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Drivers, LongPolyline, ::testing::Values("penplot", "filmrec", "blockplot"));

}   // namespace
