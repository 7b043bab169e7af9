// What a run leaves in its output files, through the real drivers: a DOS
// device bound to a regular file holds the run's whole job and nothing
// older; a numbered file is whole or gone: the one a signal, a stop or a
// metafile fault breaks off is removed (the stop and the fault say so), and
// the complete ones before it stay as they are.
#include <gtest/gtest.h>

#include <signal.h>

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

// The numbered files of a fault-free run of the rig's metafile, by name.
std::vector<std::pair<std::string, std::string>> numbered_files(const FilesRig &rig)
{
    RunResult r = run(rig.plan(rig.file_def));
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string &name : rig.tree.work_files())
        files.emplace_back(name, read_file(rig.tree.work / name));
    rig.tree.clear_work();
    return files;
}

// After a run that broke off the second picture: the first picture's file
// is there as a fault-free run wrote it, and nothing else.
void expect_only_the_first(const FilesRig &rig, const std::vector<std::pair<std::string, std::string>> &ref)
{
    EXPECT_EQ(rig.tree.work_files(), std::vector<std::string>{ref[0].first});
    const std::string first = read_file(rig.tree.work / ref[0].first);
    EXPECT_TRUE(first == ref[0].second) << first_difference(first, ref[0].second);
}

// SIGTERM or SIGHUP while the second picture's file is written (the driver
// waits in the retry box of a port error in its middle): the driver ends by
// that signal and the file it had begun is removed.
TEST_P(OutputFiles, ASignalRemovesTheFileItBreaksOff)
{
    const std::string driver = GetParam();
    FilesRig rig(driver, compiled(BEGIN + picture(1) + picture(2) + "ENDMF;"));
    const auto ref = numbered_files(rig);
    ASSERT_EQ(ref.size(), 2u);
    const size_t nth = ref[0].second.size() + ref[1].second.size() / 2;
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        RunPlan plan = rig.plan(rig.file_def);
        plan.input_null = false;
        plan.env = {"KGR_FAULT=" + std::to_string(nth) + ":10"};
        bool sent = false;
        plan.on_tick = [&](Running &running) {
            if (!sent && count_of(running.err, RETRY_BUTTONS) > 0)
                sent = kill(running.pid, sig) == 0;
        };
        RunResult r = run(plan);
        EXPECT_TRUE(sent);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, sig) << r.err;
        expect_only_the_first(rig, ref);
        rig.tree.clear_work();
    }
}

// A stop confirmed inside the second picture (asked before each picture:
// "go on", and Esc right after it): the file begun for it is removed and the
// message says so; exit code 1.
TEST_P(OutputFiles, AStopInsideAPictureRemovesItsFile)
{
    const std::string driver = GetParam();
    FilesRig rig(driver, compiled(BEGIN + picture(1) + picture(2) + "ENDMF;"));
    const auto ref = numbered_files(rig);
    ASSERT_EQ(ref.size(), 2u);
    RunPlan plan = rig.plan(rig.file_def);
    plan.args.push_back("-p");
    plan.input_null = false;
    const char *ready = "Stop before it starts?";
    // The space closes the message after the stop.
    plan.answers = {{ready, "n"}, {ready, "n\x1b"}, {ABORT_QUESTION, "y "}};
    RunResult r = run(plan);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(count_of(r.err, "The incomplete output file " + ref[1].first + " was removed."), 1u) << r.err;
    expect_only_the_first(rig, ref);
}

// A metafile fault inside the second picture (an element outside the
// tables after its first line): the file begun for it is removed and the
// message says so after the fault's; jetprint meets the fault while it
// renders the page's first band, before any file of the page.
TEST_P(OutputFiles, AMetafileFaultInsideAPictureRemovesItsFile)
{
    const std::string driver = GetParam();
    std::string second = picture(2);
    second.insert(second.find("LINECOLR 2;"), "X_NOEJECT; ");   // a marker where the fault goes
    const std::string marked = compiled(BEGIN + picture(1) + second + "ENDMF;");
    const std::string marker = compiled("X_NOEJECT;");
    FilesRig rig(driver, compiled(BEGIN + picture(1) + picture(2) + "ENDMF;"));
    const auto ref = numbered_files(rig);
    ASSERT_EQ(ref.size(), 2u);
    ASSERT_FALSE(marker.empty());
    std::string faulty = marked;
    faulty.replace(faulty.find(marker), marker.size(), std::string("\x70\x60", 2));   // class 7 id 3
    write_file(rig.meta, faulty);
    RunResult r = run(rig.plan(rig.file_def));
    EXPECT_EQ(r.code, 3) << r.err;
    const size_t fault = r.err.find("unknown element class 7 id 3");
    EXPECT_NE(fault, std::string::npos) << r.err;
    const std::string removed = "The incomplete output file " + ref[1].first + " was removed.";
    if (driver == "jetprint")
        EXPECT_EQ(count_of(r.err, "The incomplete output file"), 0u) << r.err;
    else
        EXPECT_GT(r.err.find(removed), fault) << r.err;
    expect_only_the_first(rig, ref);
}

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

// pageplot makes each page in a child process: started with SIGCHLD ignored
// (a disposition a parent can leave over exec, under which an ended child is
// reaped at once) it still learns how each page ended, and the files are
// those of a run without.
TEST(PageFiles, PagesAreMadeWithSigchldIgnoredToo)
{
    FilesRig rig("pageplot", compiled(BEGIN + picture(1) + picture(2) + "ENDMF;"));
    const auto ref = numbered_files(rig);
    ASSERT_EQ(ref.size(), 2u);
    RunPlan plan = rig.plan(rig.file_def);
    plan.sigchld_ignored = true;
    RunResult r = run(plan);
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(rig.tree.work_files().size(), 2u);
    for (const auto &[name, bytes] : ref)
        EXPECT_TRUE(read_file(rig.tree.work / name) == bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(Drivers, OutputFiles, ::testing::ValuesIn(DRIVERS),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

}   // namespace
