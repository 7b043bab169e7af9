// What a run leaves in its output files, through the real drivers: a DOS
// device bound to a regular file holds the run's whole job and nothing
// older.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faultrig.h"
#include "kgr_config.h"
#include "tools/mfcompile/mftext.h"

using namespace faultrig;

namespace {

const char *const DRIVERS[] = {"penplot", "blockplot", "filmrec", "jetprint", "pageplot"};

std::string compiled(const std::string &text)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(mftext_compile(text, bytes, error)) << error << "\n" << text;
    return std::string(bytes.begin(), bytes.end());
}

const std::string BEGIN = std::string("BEGMF \"") + KGR_METAFILE_IDENTITY + "\";";

// Picture n of a small metafile: a frame, a diagonal and a label, each
// picture different, so that pictures out of order or missing show.
std::string picture(int n)
{
    const std::string k = std::to_string(n * 100);
    return "BEGPIC \"Picture " + std::to_string(n) +
           "\"; VDCEXT (0,0) (4000,3000); BEGPICBODY; LINECOLR 1; LINE (0,0) (4000,0) (4000,3000) (0,3000) "
           "(0,0); LINECOLR 2; LINE (" +
           k + ",0) (4000," + k + "); TEXTCOLR 3; CHARHEIGHT 300; TEXT (500,1500) 1 \"Page " +
           std::to_string(n) + "\"; ENDPIC;";
}

// The sample definition with pen sorting off (a device then gets exactly
// what a file gets), as a numbered file or on the DOS device PRN.
std::string definition(const std::string &driver, bool device)
{
    std::string d = sample_definition(driver);
    if (driver == "penplot")
        replace_once(d, "$8\n(1) (0) (8)\n(2) (0) (10)\n(3) (0) (1)\n",
                     "$8\n(1) (0) (8)\n(2) (0) (10)\n(3) (0) (0)\n");
    if (driver == "blockplot")
        replace_once(d, "(4) (0) (95)\n(5) (0) (1)\n", "(4) (0) (95)\n(5) (0) (0)\n");
    return device ? as_device_port(d) : d;
}

// A driver's tree with a metafile and both definitions beside its work/.
struct FilesRig {
    Tree tree;
    fs::path meta, file_def, device_def;
    FilesRig(const std::string &driver, const std::string &metafile) : tree(driver, false)
    {
        meta = tree.root / "JOB.MTF";
        file_def = tree.root / "file.def";
        device_def = tree.root / "device.def";
        write_file(meta, metafile);
        write_file(file_def, definition(driver, false));
        write_file(device_def, definition(driver, true));
    }
    RunPlan plan(const fs::path &def) const
    {
        RunPlan p;
        p.program = tree.program();
        p.args = {meta.string(), def.string()};
        p.cwd = tree.work;
        p.input_null = true;
        p.limit_seconds = 60;
        return p;
    }
};

class OutputFiles : public ::testing::TestWithParam<const char *> {};

// KGRS binds PRN to a regular file that holds an older, longer job: after
// a run of three pictures it holds the three numbered files of a file run,
// one after the other, and nothing of before; a second run holds only its
// own job again.
TEST_P(OutputFiles, ADeviceBoundToARegularFileHoldsTheWholeJob)
{
    const std::string driver = GetParam();
    FilesRig rig(driver, compiled(BEGIN + picture(1) + picture(2) + picture(3) + "ENDMF;"));
    RunResult numbered = run(rig.plan(rig.file_def));
    ASSERT_EQ(numbered.code, 0) << numbered.err;
    const std::vector<std::string> names = rig.tree.work_files();
    ASSERT_EQ(names.size(), 3u);
    std::string job;
    for (const std::string &name : names)
        job += read_file(rig.tree.work / name);
    rig.tree.clear_work();

    const fs::path bound = rig.tree.root / "job.out";
    write_file(bound, std::string(job.size() * 3, 'o'));
    RunPlan plan = rig.plan(rig.device_def);
    plan.env = {"KGRS=PRN IS " + bound.string() + ";PENS IS READY"};
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        RunResult r = run(plan);
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string got = read_file(bound);
        EXPECT_TRUE(got == job) << first_difference(got, job);
        EXPECT_TRUE(rig.tree.work_files().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, OutputFiles, ::testing::ValuesIn(DRIVERS),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

}   // namespace
