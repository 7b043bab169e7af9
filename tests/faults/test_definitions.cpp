// Device definitions a driver cannot use, met by the real drivers: each
// sample definition with one fault. The start-up ends with exit code 4 and a
// message that names the file, the line and the setting (or the system's
// reason), before anything is sent; an indented header is named wherever it
// stands, and a serial port without a handshake takes the driver's default.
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

// The line number of the first line that begins with prefix, replaced by
// line (without its line end; "" removes the line); 0 when there is none.
int replace_line(std::string &text, const std::string &prefix, const std::string &line)
{
    const size_t found = text.find('\n' + prefix);
    if (found == std::string::npos)
        return 0;
    const int number = line_of(text, '\n' + prefix);
    const size_t at = found + 1, end = text.find('\n', at);
    text.replace(at, end + 1 - at, line.empty() ? "" : line + "\n");
    return number;
}

// The number in the first line that begins with prefix, just after it.
int32_t value_after(const std::string &text, const std::string &prefix)
{
    return std::stoi(text.substr(text.find('\n' + prefix) + 1 + prefix.size()));
}

// The drivers a case applies to.
enum class Drivers {
    All,
    Raster,     // a check of the raster driver (it sizes its band from the page)
    Vector,     // a check of the vector drivers (they fit the picture to the plot area)
    Plotters,   // every driver but pageplot, which names a page it cannot draw itself
};

struct DefinitionCase {
    const char *what;
    Drivers drivers;
    // Makes the definition file at path from the sample text; returns the
    // words the message must hold ("%f" stands for the file's path), "" for
    // a definition that must render as the sample does.
    std::function<std::string(const fs::path &path, std::string sample)> make;
    bool needs_non_root = false;   // root reads a file of mode 000
};

const DefinitionCase cases[] = {
    {"missing", Drivers::All,
     [](const fs::path &, std::string) {
         return "The device definition file %f\ncannot be read: No such file or directory.";
     }},
    {"a directory", Drivers::All,
     [](const fs::path &path, std::string) {
         fs::create_directory(path);
         return "The device definition file %f\ncannot be read: Is a directory.";
     }},
    {"unreadable", Drivers::All,
     [](const fs::path &path, std::string sample) {
         write_file(path, sample);
         chmod(path.c_str(), 0);
         return "The device definition file %f\ncannot be read: Permission denied.";
     },
     true},
    {"no port section", Drivers::All,
     [](const fs::path &path, std::string sample) {
         replace_once(sample, "\n$3\n", "\n");
         write_file(path, sample);
         return "Device definition file %f:\nthere is no port section ($3), so the driver does not know "
                "where "
                "to send its output.";
     }},
    {"an indented port section header", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n$3\n");
         replace_once(sample, "\n$3\n", "\n  $3\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe section header \"$3\" is indented; it must begin in the first column.";
     }},
    {"an indented header inside a section, the sections in place", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n$2\n") + 1;
         replace_once(sample, "\n$2\n", "\n$2\n\t$7\n");   // the reader's data line without values
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe section header \"$7\" is indented; it must begin in the first column.";
     }},
    {"a page width of 0", Drivers::Raster,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n(3) (0) (8000)\n");
         replace_once(sample, "\n(3) (0) (8000)\n", "\n(3) (0) (0)\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe page width (key 3) is 0; it must be more than 0.";
     }},
    {"no page height", Drivers::Raster,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n$2\n");
         replace_once(sample, "\n(4) (0) (10500)\n", "\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe section $2 that begins here sets no page height (key 4).";
     }},
    {"no page section", Drivers::Raster,
     [](const fs::path &path, std::string sample) {
         replace_once(sample,
                      "\n$2\n(3) (0) (8000)\n(4) (0) (10500)\n(8) (0) (PLOT AREA) (0) (0) (719) (944)\n",
                      "\n");
         write_file(path, sample);
         return "Device definition file %f:\nthere is no section $2, so it sets no page width (key 3).";
     }},
    {"no handshake", Drivers::Raster,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n$3\n");
         replace_once(sample, "\n(9) (0) (1)\n", "\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe section $3 that begins here sets no handshake (key 9: 1 = CTS and DSR, 2 = XON/XOFF, "
                "3 = none).";
     }},
    {"a handshake of 0", Drivers::Raster,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n(9) (0) (1)\n");
         replace_once(sample, "\n(9) (0) (1)\n", "\n(9) (0) (0)\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe handshake (key 9: 1 = CTS and DSR, 2 = XON/XOFF, 3 = none) is 0; it must be more "
                "than 0.";
     }},
    // What the issue met: lines that are not values in parentheses, and
    // values where a number or a name belongs.
    {"a value not closed", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "(1) (0) (4)", "(1) (0) (4");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ", column 9:\nthe value that begins here has no \")\" before the end of the line.";
     }},
    {"a word for the port kind", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "(1) (0) (4)", "(1) (0) (four)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ", column 9:\nkey 1 of section $3 takes a number here (digits, after a \"-\" for a\nnegative "
                "one).";
     }},
    {"numbers without parentheses", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "(1) (0) (4)", "1 0 4");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ", column 1:\na value in parentheses, such as \"(4)\", was expected here.";
     }},
    {"an output file name not closed", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "(11) (0) (", "(11) (0) (PLOT.PLT");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ", column 10:\nthe value that begins here has no \")\" before the end of the line.";
     }},
    {"an empty output file name", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "(11) (0) (", "(11) (0) ()");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ", column 10:\nkey 11 of section $3 lacks a value here.";
     }},
    {"no output file name", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n$3\n");
         replace_line(sample, "(11) (0) (", "");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe section $3 that begins here sets no output file name (key 11).";
     }},
    {"port kind 9", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "(1) (0) (4)", "(1) (0) (9)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe port kind (key 1: 0 = printer port, 1 = serial port, 2 = DOS device, 3 = none, 4 = "
                "numbered file) is 9; it must be 0 to 4.";
     }},
    {"a damaged port section header", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "$3", "$3x");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ", column 3:\nthe section header goes on here; a header is \"$\" and its number alone.";
     }},
    {"an indented texts header", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "$7", " $7");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe section header \"$7\" is indented; it must begin in the first column.";
     }},
    {"a data line before the first header", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n$1\n");
         replace_once(sample, "\n$1\n", "\n(1) (0) (4)\n$1\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\na section header ($1 to $15) was expected: data lines belong to a section.";
     }},
    {"a fourth description", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n$2\n");
         replace_once(sample, "\n$2\n", "\n(a fourth line)\n$2\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nsection $1 holds at most 3 data lines, so a section header was\nexpected here.";
     }},
    {"a line of blanks", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = line_of(sample, "\n$3\n") + 1;
         replace_once(sample, "\n$3\n", "\n$3\n   \n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ", column 1:\nthe line holds only blanks; a line without values must be empty.";
     }},
    {"a pen past 16 bits", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(
             sample, "(1) (0) (0) (1) ",
             "(1) (0) (0) (99999999999999999999) (0) (0) (1) (0) (0) (0) (0) (0) (0) (0) (0) (0)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ", column 13:\nthis number does not fit its field: it must be -32768 to 32767.";
     }},
    {"a baud rate the serial port does not take", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "(10) (0) (7)", "(4) (0) (9601)");
         replace_line(sample, "(1) (0) (4)", "(1) (0) (1)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe baud rate (key 4) is 9601; the serial port takes 110, 300, 600, 1200, 1800, 2400, "
                "3600, 4800, 7200, 9600 or 19200.";
     }},
    {"printer port 4", Drivers::All,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "(10) (0) (7)", "(2) (0) (4)");
         replace_line(sample, "(1) (0) (4)", "(1) (0) (0)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe printer port (key 2: 0 = the first) is 4; it must be 0 to 3.";
     }},
    {"a page width of 0 in a plotter", Drivers::Plotters,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "(3) (0) (", "(3) (0) (0)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe page width (key 3) is 0; it must be more than 0.";
     }},
    {"a page past the largest side", Drivers::Plotters,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "(4) (0) (", "(4) (0) (2147483647)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe page height (key 4) is 2147483647; it must be 1 to 2147483646.";
     }},
    {"a plot area past the page", Drivers::Vector,
     [](const fs::path &path, std::string sample) {
         const std::string page = std::to_string(value_after(sample, "(3) (0) (")) + ", " +
                                  std::to_string(value_after(sample, "(4) (0) ("));
         int line = replace_line(sample, "(8) (0) (", "(8) (0) (PLOT AREA) (0) (0) (2147483647) (100)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe plot area (key 8) from 0, 0 to 2147483647, 100 does not lie within\nthe page, 0, 0 "
                "to " +
                page + " (keys 3 and 4).";
     }},
    {"a plot area from the lowest x", Drivers::Vector,
     [](const fs::path &path, std::string sample) {
         const std::string page = std::to_string(value_after(sample, "(3) (0) (")) + ", " +
                                  std::to_string(value_after(sample, "(4) (0) ("));
         int line = replace_line(sample, "(8) (0) (", "(8) (0) (PLOT AREA) (-2147483648) (0) (100) (100)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe plot area (key 8) from -2147483648, 0 to 100, 100 does not lie within\nthe page, 0, "
                "0 "
                "to " +
                page + " (keys 3 and 4).";
     }},
    {"a turned plot area", Drivers::Vector,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "(8) (0) (", "(8) (0) (PLOT AREA) (100) (0) (10) (100)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe plot area (key 8) from 100, 0 to 10, 100 has no room: its x min\nmust be less than "
                "its x "
                "max, and its y min less than its y max.";
     }},
    {"a handshake of 4", Drivers::Raster,
     [](const fs::path &path, std::string sample) {
         int line = replace_line(sample, "(9) (0) (1)", "(9) (0) (4)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe handshake (key 9: 1 = CTS and DSR, 2 = XON/XOFF, 3 = none) is 4; it must be 1 to 3.";
     }},
};

class Definitions : public ::testing::TestWithParam<const char *> {};

TEST_P(Definitions, EachFaultIsNamedBeforeAnythingIsSent)
{
    const std::string driver = GetParam();
    for (const DefinitionCase &c : cases) {
        const bool raster = driver == "jetprint";
        if ((c.drivers == Drivers::Raster && !raster) || (c.drivers == Drivers::Vector && raster) ||
            (c.drivers == Drivers::Plotters && driver == "pageplot"))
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
                         ::testing::Values("penplot", "filmrec", "blockplot", "jetprint", "pageplot"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

}   // namespace
