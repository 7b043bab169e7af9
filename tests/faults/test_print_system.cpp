// The README's printing example end to end: a private print scheduler with a
// raw queue (tests/faults/printrig.h), a driver whose PRN is
// "|lp -d QUEUE -o raw", and the bytes that reach the queue compared with the
// driver's numbered-file output of the same chart. Skipped, saying why, when
// not run as root or without cupsd and lp. A driver that prints on a raster
// or page printer joins by adding its name to the list at the end.
#include <gtest/gtest.h>

#include <string>

#include "faultrig.h"
#include "printrig.h"

using namespace faultrig;

namespace {

const char *const QUEUE = "kgrtest";

// The driver's output with its sample definition: to a numbered file, or
// (on PRN) through env; the exit code and standard error in *r.
std::string render(const std::string &driver, bool to_prn, const std::vector<std::string> &env, RunResult *r)
{
    Tree tree(driver, false);
    std::string d = sample_definition(driver);
    write_file(tree.root / "device.def", to_prn ? as_device_port(d) : d);
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {sample_chart().string(), (tree.root / "device.def").string()};
    plan.cwd = tree.work;
    plan.env = env;
    plan.input_null = true;
    plan.limit_seconds = 60;
    *r = run(plan);
    return tree.output();
}

class PrintSystem : public ::testing::TestWithParam<const char *> {};

TEST_P(PrintSystem, TheQueueGetsTheDriversBytes)
{
    printrig::PrintScheduler scheduler(QUEUE);
    if (!scheduler.running())
        GTEST_SKIP() << scheduler.why_not;
    const std::string driver = GetParam();
    RunResult r;
    const std::string file = render(driver, false, {}, &r);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_GT(file.size(), 1000u);

    std::vector<std::string> env = scheduler.env();
    env.push_back(std::string("KGRS=PRN IS |lp -d ") + QUEUE + " -o raw");
    std::string left = render(driver, true, env, &r);
    EXPECT_FALSE(r.timed_out);
    ASSERT_EQ(r.code, 0) << r.err << scheduler.log();
    EXPECT_TRUE(left.empty()) << "a file was written instead";
    // lp says its job number on its standard output, which is the driver's
    // standard error.
    int id = printrig::request_id(r.err, QUEUE);
    ASSERT_GT(id, 0) << r.err;
    std::string job;
    ASSERT_TRUE(scheduler.job(id, 60, &job)) << scheduler.log();
    EXPECT_TRUE(job == file) << first_difference(job, file);

    // A queue that does not exist: lp says so on the driver's standard
    // error, and its status ends the output (met by a write or at the
    // close, as lp's early end comes).
    env.back() = "KGRS=PRN IS |lp -d no-such-queue -o raw";
    left = render(driver, true, env, &r);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
    EXPECT_EQ(count_of(r.err, "Error on the output port!\nThe print command \"lp -d no-such-queue -o raw\""),
              1u)
        << r.err;
    EXPECT_NE(r.err.find("\"lp -d no-such-queue -o raw\" ended with status 1."), std::string::npos) << r.err;
    EXPECT_FALSE(scheduler.job(id + 1, 2, &job)) << "a job reached the queue";
}

INSTANTIATE_TEST_SUITE_P(Drivers, PrintSystem, ::testing::Values("jetprint", "pageplot"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

}   // namespace
