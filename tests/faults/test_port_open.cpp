// Output ports that cannot be opened, met by the real drivers (a vector and
// the raster driver): exit code 2 and one message box that says what the port
// tried (the numbered file, the 999 names, the DOS device and where its path
// came from) and the system's reason, under the port's own first line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "faultrig.h"

using namespace faultrig;

namespace {

const char *const OPEN_FAILED = "The output port could not be created or opened!\n";

// The sample's numbered file name with 001 and 999 (every sample name has
// at most five characters before its dot).
std::string numbered(const std::string &driver, const char *digits)
{
    std::string d = sample_definition(driver);
    size_t at = d.find("(11) (0) (") + 10;
    std::string name = d.substr(at, d.find(')', at) - at);
    return name.substr(0, name.find('.')) + digits + name.substr(name.find('.'));
}

// The sample definition with its port section's file name replaced.
std::string with_file(const std::string &driver, const std::string &name)
{
    std::string d = sample_definition(driver);
    size_t at = d.find("(11) (0) (") + 10;
    return d.replace(at, d.find(')', at) - at, name);
}

struct OpenCase {
    const char *what;
    // Prepares the tree; sets the definition and the KGRS value; returns the
    // detail line the message must hold, "" to skip the case on this machine.
    std::function<std::string(const Tree &, const std::string &driver, std::string &def, std::string &kgrs)>
        make;
    bool needs_non_root = false;   // root may write into a read-only directory
};

const OpenCase cases[] = {
    {"a missing directory",
     [](const Tree &, const std::string &driver, std::string &def, std::string &) {
         def = with_file(driver, "nodir/" + numbered(driver, ""));
         return "The output file nodir/" + numbered(driver, "001") +
                " could not be created: No such file or directory.";
     }},
    {"a read-only directory",
     [](const Tree &tree, const std::string &driver, std::string &def, std::string &) {
         fs::create_directory(tree.work / "ro");
         fs::permissions(tree.work / "ro", fs::perms::owner_read | fs::perms::owner_exec);
         def = with_file(driver, "ro/" + numbered(driver, ""));
         return "The output file ro/" + numbered(driver, "001") + " could not be created: Permission denied.";
     },
     true},
    {"all 999 names taken",
     [](const Tree &tree, const std::string &driver, std::string &def, std::string &) {
         def = sample_definition(driver);
         for (int i = 1; i <= 999; ++i) {
             char digits[4];
             std::snprintf(digits, sizeof digits, "%03d", i);
             write_file(tree.work / numbered(driver, digits), "");
         }
         return "Every output file name from " + numbered(driver, "001") + " to " + numbered(driver, "999") +
                " is taken.";
     }},
    {"a missing device",
     [](const Tree &tree, const std::string &driver, std::string &def, std::string &kgrs) {
         def = as_device_port(sample_definition(driver));
         kgrs = "LPT1 IS " + (tree.root / "usb" / "lp7").string();
         return "PRN is " + (tree.root / "usb" / "lp7").string() +
                " (KGRS entry LPT1), which could not be opened: No such file or directory.";
     }},
    {"a mistyped KGRS value",
     [](const Tree &, const std::string &driver, std::string &def, std::string &kgrs) {
         def = as_device_port(sample_definition(driver));
         kgrs = "PRN IS dev/null";   // the leading '/' left out: a path in the working directory
         return std::string(
             "PRN is dev/null (KGRS entry PRN), which could not be opened: No such file or directory.");
     }},
    {"a mistyped KGRS key",
     [](const Tree &, const std::string &driver, std::string &def, std::string &kgrs) {
         def = as_device_port(sample_definition(driver));
         kgrs = "PRM IS /dev/null";
         // PRN then stands for the first printer's default device.
         for (const char *path : {"/dev/usb/lp0", "/dev/lp0"})
             if (fs::exists(path))
                 return std::string();   // a real printer: never sent to by a test
         return std::string("PRN is /dev/lp0 (no KGRS entry names it), which could not be opened: No such "
                            "file or directory.");
     }},
    {"a directory as device",
     [](const Tree &tree, const std::string &driver, std::string &def, std::string &kgrs) {
         def = as_device_port(sample_definition(driver));
         kgrs = "PRN IS " + tree.root.string();
         return "PRN is " + tree.root.string() +
                " (KGRS entry PRN), which could not be opened: Is a directory.";
     }},
    {"a '|' without a command",
     [](const Tree &, const std::string &driver, std::string &def, std::string &kgrs) {
         def = as_device_port(sample_definition(driver));
         kgrs = "PRN IS | ";
         return std::string("The KGRS entry PRN has no command after its \"|\".");
     }},
};

class PortOpen : public ::testing::TestWithParam<const char *> {};

TEST_P(PortOpen, TheMessageSaysWhatWasTriedAndWhy)
{
    const std::string driver = GetParam();
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_non_root && geteuid() == 0) {
            std::printf("skipped as root (root writes into a read-only directory): %s\n", c.what);
            continue;
        }
        Tree tree(driver, false);
        std::string def, kgrs;
        std::string detail = c.make(tree, driver, def, kgrs);
        if (detail.empty()) {
            std::printf("skipped: %s (this machine has a printer device)\n", c.what);
            continue;
        }
        size_t before = tree.work_files().size();
        write_file(tree.root / "device.def", def);
        RunPlan plan;
        plan.program = tree.program();
        plan.args = {sample_chart().string(), (tree.root / "device.def").string()};
        plan.cwd = tree.work;
        plan.input_null = true;
        plan.standing = {{PEN_DIALOG, "\r"}};
        if (!kgrs.empty())
            plan.env = {"KGRS=" + kgrs};
        RunResult r = run(plan);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(count_of(r.err, OPEN_FAILED + detail), 1u) << r.err;
        EXPECT_EQ(tree.work_files().size(), before) << "a file was made";
        fs::permissions(tree.work, fs::perms::owner_all);
        if (fs::exists(tree.work / "ro"))
            fs::permissions(tree.work / "ro", fs::perms::owner_all);
    }
}

// A printer port opens its device at the first byte: a missing device is
// "not ready" (the user may connect it), and the box names the path and why.
TEST_P(PortOpen, AMissingPrinterIsNamedInItsRetryBox)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    std::string def = sample_definition(driver);
    ASSERT_TRUE(replace_once(def, "$3\n(1) (0) (4)\n(10) (0) (7)\n", "$3\n(1) (0) (0)\n(2) (0) (0)\n"));
    write_file(tree.root / "device.def", def);
    const std::string path = (tree.root / "usb" / "lp7").string();
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {sample_chart().string(), (tree.root / "device.def").string()};
    plan.cwd = tree.work;
    plan.env = {"KGRS=LPT1 IS " + path};
    plan.standing = {{PEN_DIALOG, "\r"}};
    plan.answers = {{RETRY_BUTTONS, "g"}};
    RunResult r = run(plan);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(
        count_of(r.err, "The output device is not ready (time-out).\nCheck that it is switched on and "
                        "connected.\nLPT1 is " +
                            path +
                            " (KGRS entry LPT1), which could not be opened: No such file or directory.\n   " +
                            RETRY_BUTTONS),
        1u)
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(Drivers, PortOpen, ::testing::Values("penplot", "jetprint"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

}   // namespace
