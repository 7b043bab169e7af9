// Device definitions a driver cannot use, met by the real drivers: each
// sample definition with one fault. The start-up ends with exit code 4 and a
// message that names the file, the line and the setting (or the system's
// reason), before anything is sent; a definition that only looks odd (an
// indented header inside a section, with the real sections in place) still
// renders exactly as the sample does, and a serial port without a handshake
// takes the driver's default.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "faultrig.h"

using namespace faultrig;

namespace {

// The 1-based number of the line that begins at the first occurrence of
// what (which starts with a line end), 0 when it is missing.
int line_of(const std::string &text, const std::string &what)
{
    size_t at = text.find(what);
    if (at == std::string::npos)
        return 0;
    int line = 1;
    for (size_t i = 0; i <= at; ++i)
        line += text[i] == '\n';
    return line;
}

// The fault-free output of a driver with its sample definition.
const std::string &reference(const std::string &driver)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(driver);
    if (it != made.end())
        return it->second;
    Tree tree(driver, false);
    write_file(tree.root / "sample.def", sample_definition(driver));
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {sample_chart().string(), (tree.root / "sample.def").string()};
    plan.cwd = tree.work;
    plan.input_null = true;
    RunResult r = run(plan);
    EXPECT_EQ(r.code, 0) << r.err;
    return made[driver] = tree.output();
}

struct DefinitionCase {
    const char *what;
    bool raster_only;   // a check of the raster driver (it sizes its band from the page)
    // Makes the definition file at path from the sample text; returns the
    // words the message must hold ("%f" stands for the file's path), "" for
    // a definition that must render as the sample does.
    std::function<std::string(const fs::path &path, std::string sample)> make;
    bool needs_non_root = false;   // root reads a file of mode 000
};

const DefinitionCase cases[] = {
    {"missing", false,
     [](const fs::path &, std::string) {
         return "The device definition file %f\ncannot be read: No such file or directory.";
     }},
    {"a directory", false,
     [](const fs::path &path, std::string) {
         fs::create_directory(path);
         return "The device definition file %f\ncannot be read: Is a directory.";
     }},
    {"unreadable", false,
     [](const fs::path &path, std::string sample) {
         write_file(path, sample);
         chmod(path.c_str(), 0);
         return "The device definition file %f\ncannot be read: Permission denied.";
     },
     true},
    {"no port section", false,
     [](const fs::path &path, std::string sample) {
         replace_once(sample, "\n$3\n", "\n");
         write_file(path, sample);
         return "Device definition file %f:\nthere is no port section ($3), so the driver does not know "
                "where "
                "to send its output.";
     }},
    {"an indented port section header", false,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n$3\n");
         replace_once(sample, "\n$3\n", "\n  $3\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe section header \"$3\" is indented; it must begin in the first column.";
     }},
    {"an indented header inside a section, the sections in place", false,
     [](const fs::path &path, std::string sample) {
         replace_once(sample, "\n$2\n", "\n$2\n\t$7\n");   // a data line without values
         write_file(path, sample);
         return "";
     }},
    {"a page width of 0", true,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n(3) (0) (8000)\n");
         replace_once(sample, "\n(3) (0) (8000)\n", "\n(3) (0) (0)\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe page width (key 3) is 0; it must be more than 0.";
     }},
    {"no page height", true,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n$2\n");
         replace_once(sample, "\n(4) (0) (10500)\n", "\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe section $2 that begins here sets no page height (key 4).";
     }},
    {"no page section", true,
     [](const fs::path &path, std::string sample) {
         replace_once(sample, "\n$2\n", "\n$4\n");   // its three lines fit section 4
         write_file(path, sample);
         return "Device definition file %f:\nthere is no section $2, so it sets no page width (key 3).";
     }},
    {"no handshake", true,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n$3\n");
         replace_once(sample, "\n(9) (0) (1)\n", "\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe section $3 that begins here sets no handshake (key 9: 1 = CTS and DSR, 2 = XON/XOFF, "
                "3 = none).";
     }},
    {"a handshake of 0", true,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n(9) (0) (1)\n");
         replace_once(sample, "\n(9) (0) (1)\n", "\n(9) (0) (0)\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe handshake (key 9: 1 = CTS and DSR, 2 = XON/XOFF, 3 = none) is 0; it must be more "
                "than 0.";
     }},
};

class Definitions : public ::testing::TestWithParam<const char *> {};

TEST_P(Definitions, EachFaultIsNamedBeforeAnythingIsSent)
{
    const std::string driver = GetParam();
    for (const DefinitionCase &c : cases) {
        if (c.raster_only && driver != "jetprint")
            continue;
        SCOPED_TRACE(c.what);
        if (c.needs_non_root && geteuid() == 0) {
            std::printf("skipped as root (root reads a file of mode 000): %s\n", c.what);
            continue;
        }
        Tree tree(driver, false);
        fs::path path = tree.root / "device.def";
        std::string words = c.make(path, sample_definition(driver));
        replace_once(words, "%f", path.string());
        RunPlan plan;
        plan.program = tree.program();
        plan.args = {sample_chart().string(), path.string()};
        plan.cwd = tree.work;
        plan.input_null = true;
        RunResult r = run(plan);
        chmod(path.c_str(), 0600);
        EXPECT_FALSE(r.timed_out);
        if (words.empty()) {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(tree.output() == reference(driver))
                << first_difference(tree.output(), reference(driver));
            continue;
        }
        EXPECT_EQ(r.code, 4) << r.err;
        EXPECT_EQ(count_of(r.err, words), 1u) << r.err;
        EXPECT_TRUE(tree.work_files().empty()) << "something was sent";
        for (const char *old : {"error 2 in line", "not ready", "Internal error", "band buffer"})
            EXPECT_EQ(r.err.find(old), std::string::npos) << r.err;
    }
}

// A serial port whose definition sets handshake 0 takes the driver's
// default, 1 (CTS and DSR): jetprint, which refuses a handshake of 0, gets
// past its check and on to opening the port (here a missing device).
TEST(SerialDefinition, HandshakeZeroTakesTheDefault)
{
    Tree tree("jetprint", false);
    std::string definition = sample_definition("jetprint");
    ASSERT_TRUE(replace_once(definition, "$3\n(1) (0) (4)\n(10) (0) (7)\n(11) (0) (PRINT.PRN)\n",
                             "$3\n(1) (0) (1)\n(3) (0) (0)\n(4) (0) (9600)\n(5) (0) (1)\n"));
    ASSERT_TRUE(replace_once(definition, "\n(9) (0) (1)\n", "\n(9) (0) (0)\n"));
    const fs::path path = tree.root / "device.def";
    write_file(path, definition);
    const fs::path missing = tree.root / "ttyS7";
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {sample_chart().string(), path.string()};
    plan.cwd = tree.work;
    plan.env = {"KGRS=COM1 IS " + missing.string()};
    plan.input_null = true;
    RunResult r = run(plan);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err.find("handshake"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("COM1 is " + missing.string() + " (KGRS entry COM1), which could not be opened"),
              std::string::npos)
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(Drivers, Definitions,
                         ::testing::Values("penplot", "filmrec", "blockplot", "jetprint"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

}   // namespace
