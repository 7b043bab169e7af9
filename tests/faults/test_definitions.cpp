// Device definitions a driver cannot use, met by the real drivers: each
// sample definition with one fault, in the settings every driver reads and
// in each device's own. The start-up ends with exit code 4 and a message
// that names the file, the line and the setting (or the system's reason),
// before anything is sent; an indented header is named wherever it stands,
// a serial port without a handshake takes the driver's default, and the
// device values that have a meaning render as the sample does.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // The search text opens with a line end, so a match stands at the start of a line. Text on the
    // very first line has no line end before it and gives 0.
    size_t at = text.find(what);
    if (at == std::string::npos)
        return 0;
    int line = 1;
    // The loop runs up to and including the match, whose line end closes the line before, so the
    // count lands on the matched line. With the lines "a", "b" and "$3" the match is at offset 3;
    // the line ends at offsets 1 and 3 raise line from 1 to 3.
    for (size_t i = 0; i <= at; ++i)
        line += text[i] == '\n';
    return line;
}

// The fault-free output of a driver with its sample definition.
const std::string &reference(const std::string &driver)
{
    // Each driver's output is made at the first call and kept for the rest of the process.
    // Elements of a std::map stay in place when others are added, so the references handed out
    // remain valid.
    static std::map<std::string, std::string> made;
    auto it = made.find(driver);
    if (it != made.end())
        return it->second;
    Tree tree(driver, false);
    // The sample goes into the tree's root unedited, through the same steps as device.def in
    // expect_named, so a difference in output comes from the edited setting.
    write_file(tree.root / "sample.def", sample_definition(driver));
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {sample_chart().string(), (tree.root / "sample.def").string()};
    plan.cwd = tree.work;
    plan.input_null = true;
    RunResult r = run(plan);
    // This is not an ASSERT because gtest's fatal checks need a function that returns void. A
    // failed run is reported here, and its output is still stored as the reference.
    EXPECT_EQ(r.code, 0) << r.err;
    return made[driver] = tree.output();
}

// The line number of the first line that begins with prefix, replaced by
// line (without its line end; "" removes the line); 0 when there is none.
int replace_line(std::string &text, const std::string &prefix, const std::string &line)
{
    // The first match in the whole text counts, whatever section it stands in. A key that several
    // sections use needs replace_in_section instead.
    const size_t found = text.find('\n' + prefix);
    if (found == std::string::npos)
        return 0;
    // The number has to be taken before the replacement, while the prefix can still be found.
    const int number = line_of(text, '\n' + prefix);
    const size_t at = found + 1, end = text.find('\n', at);
    // The count end + 1 - at takes in the line's own line end. An empty line therefore removes the
    // whole line and moves the later ones up by one, while a replacement gets its line end back
    // and leaves the numbers below it unchanged.
    text.replace(at, end + 1 - at, line.empty() ? "" : line + "\n");
    return number;
}

// The number in the first line that begins with prefix, just after it.
int32_t value_after(const std::string &text, const std::string &prefix)
{
    // Skips the line end and the prefix, and stoi stops at the closing parenthesis: for the line
    // "(3) (0) (8000)" and the prefix "(3) (0) (" it reads from the "8" and gives 8000. The line
    // must exist in the text.
    return std::stoi(text.substr(text.find('\n' + prefix) + 1 + prefix.size()));
}

// The drivers a case applies to.
enum class Drivers {
    // No filter: the case runs for each driver in the instantiation at the end.
    All,
    Raster,     // a check of the raster driver (it sizes its band from the page)
    Vector,     // a check of the vector drivers (they fit the picture to the plot area)
    Plotters,   // every driver but pageplot, which names a page it cannot draw itself
    Inch,       // the vector drivers whose device units are thousandths of an inch (not filmrec)
};

// One fault and the message it must cause. expect_named calls make, puts the path into the words
// and runs the driver on what make left at the path.
struct DefinitionCase {
    // Label shown by SCOPED_TRACE when a check of this case fails, since many cases share one
    // test.
    const char *what;
    Drivers drivers;
    // Makes the definition file at path from the sample text; returns the
    // words the message must hold ("%f" stands for the file's path), "" for
    // a definition that must render as the sample does.
    std::function<std::string(const fs::path &path, std::string sample)> make;
    bool needs_non_root = false;   // root reads a file of mode 000
};

// Each make gets its own copy of the sample and can edit it freely. Where the edit removes the
// text that line_of looks for, the line number is taken first. Where the sections differ between
// the samples, the prefixes stop at the opening parenthesis, so that they match any value.
const DefinitionCase cases[] = {
    {"missing", Drivers::All,
     [](const fs::path &, std::string) {
         // Nothing is written, so the path handed to the driver does not exist.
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
         // The mode is taken away after the writing, which would fail otherwise; expect_named
         // gives it back after the run.
         chmod(path.c_str(), 0);
         return "The device definition file %f\ncannot be read: Permission denied.";
     },
     true},
    {"no port section", Drivers::All,
     [](const fs::path &path, std::string sample) {
         // Just the header goes; its data lines stay and now follow the section before. With no
         // header to point at, the message gives no line.
         replace_once(sample, "\n$3\n", "\n");
         write_file(path, sample);
         return "Device definition file %f:\nthere is no port section ($3), so the driver does not know "
                "where "
                "to send its output.";
     }},
    {"an indented port section header", Drivers::All,
     [](const fs::path &path, std::string sample) {
         // Taken before the edit: the search text wants "$3" in the first column, and the indented
         // header no longer matches it.
         int line = line_of(sample, "\n$3\n");
         replace_once(sample, "\n$3\n", "\n  $3\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe section header \"$3\" is indented; it must begin in the first column.";
     }},
    {"an indented header inside a section, the sections in place", Drivers::All,
     [](const fs::path &path, std::string sample) {
         // The indented "$7" is inserted right below "$2", hence the line after that header.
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
         // A missing setting has no line of its own, so the message names the header of its
         // section. The header stands above the removed line, and its number does not change.
         int line = line_of(sample, "\n$2\n");
         replace_once(sample, "\n(4) (0) (10500)\n", "\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe section $2 that begins here sets no page height (key 4).";
     }},
    {"no page section", Drivers::Raster,
     [](const fs::path &path, std::string sample) {
         // Header and data lines go together, so there is no section line left to name. The text
         // must match the raster sample exactly; otherwise nothing is removed and the expected
         // message does not come.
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
         // The output goes to a numbered file here (port kind 4), and 0 is refused. The serial
         // test at the end sets the same 0 with port kind 1, where it is accepted.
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
         // Column 9 is the third opening parenthesis: "(1)" fills columns 1 to 3, "(0)" columns 5
         // to 7, with a blank after each.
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
         // Key 11 has two digits, which moves the third value one place to the right of the key 1
         // cases, to column 10.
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
         // The header's line is taken because the setting's own line is removed next, by the empty
         // replacement.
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
         // Column 3 is the "x", the first character after the header's number.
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
         // The new data line goes in front of "$1" and so takes the number the header had before
         // the edit.
         int line = line_of(sample, "\n$1\n");
         replace_once(sample, "\n$1\n", "\n(1) (0) (4)\n$1\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\na section header ($1 to $15) was expected: data lines belong to a section.";
     }},
    {"a fourth description", Drivers::All,
     [](const fs::path &path, std::string sample) {
         // The extra line takes the old number of "$2". It is the fourth only because the sample's
         // section $1 already holds its 3 data lines.
         int line = line_of(sample, "\n$2\n");
         replace_once(sample, "\n$2\n", "\n(a fourth line)\n$2\n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nsection $1 holds at most 3 data lines, so a section header was\nexpected here.";
     }},
    {"a line of blanks", Drivers::All,
     [](const fs::path &path, std::string sample) {
         // The blanks are put right below the header, so they are on the line after it. They are
         // three spaces, not an empty line, which the reader accepts.
         int line = line_of(sample, "\n$3\n") + 1;
         replace_once(sample, "\n$3\n", "\n$3\n   \n");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ", column 1:\nthe line holds only blanks; a line without values must be empty.";
     }},
    {"a pen past 16 bits", Drivers::All,
     [](const fs::path &path, std::string sample) {
         // Column 13 is the fourth value, after three values of three characters and a blank each.
         // Its 20 digits do not even fit 64 bits, so the range check must also hold where the
         // conversion itself overflows. The other values keep the entry complete, which leaves one
         // fault on the line.
         int line = replace_line(
             sample, "(1) (0) (0) (1) ",
             "(1) (0) (0) (99999999999999999999) (0) (0) (1) (0) (0) (0) (0) (0) (0) (0) (0) (0)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ", column 13:\nthis number does not fit its field: it must be -32768 to 32767.";
     }},
    {"a baud rate the serial port does not take", Drivers::All,
     [](const fs::path &path, std::string sample) {
         // The baud rate takes the place of the key 10 line, and the port kind then becomes 1,
         // because the rate matters for a serial port. Both edits swap one line for one, so the
         // number from the first still holds after the second. The rate is one above the accepted
         // 9600.
         int line = replace_line(sample, "(10) (0) (7)", "(4) (0) (9601)");
         replace_line(sample, "(1) (0) (4)", "(1) (0) (1)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe baud rate (key 4) is 9601; the serial port takes 110, 300, 600, 1200, 1800, 2400, "
                "3600, 4800, 7200, 9600 or 19200.";
     }},
    {"printer port 4", Drivers::All,
     [](const fs::path &path, std::string sample) {
         // As with the baud rate, a second edit selects the port kind that reads the setting, here
         // 0. The value 4 is the first one past the range 0 to 3.
         int line = replace_line(sample, "(10) (0) (7)", "(2) (0) (4)");
         replace_line(sample, "(1) (0) (4)", "(1) (0) (0)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe printer port (key 2: 0 = the first) is 4; it must be 0 to 3.";
     }},
    {"a page width of 0 in a plotter", Drivers::Plotters,
     [](const fs::path &path, std::string sample) {
         // The prefix leaves the value open because the page width differs between the samples.
         int line = replace_line(sample, "(3) (0) (", "(3) (0) (0)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe page width (key 3) is 0; it must be more than 0.";
     }},
    {"a page past the largest side", Drivers::Plotters,
     [](const fs::path &path, std::string sample) {
         // 2147483647 is the largest 32-bit signed number and one more than the greatest height
         // allowed, so it still reads as a number and fails at the range check.
         int line = replace_line(sample, "(4) (0) (", "(4) (0) (2147483647)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe page height (key 4) is 2147483647; it must be 1 to 2147483646.";
     }},
    {"a plot area past the page", Drivers::Inch,
     [](const fs::path &path, std::string sample) {
         // The message quotes the page's own corner, which differs from driver to driver, so it is
         // read from the sample and not written out here.
         const std::string page = std::to_string(value_after(sample, "(3) (0) (")) + ", " +
                                  std::to_string(value_after(sample, "(4) (0) ("));
         int line = replace_line(sample, "(8) (0) (", "(8) (0) (PLOT AREA) (0) (0) (2147483647) (100)");
         write_file(path, sample);
         return "Device definition file %f, line " + std::to_string(line) +
                ":\nthe plot area (key 8) from 0, 0 to 2147483647, 100 does not lie within\nthe page, 0, 0 "
                "to " +
                page + " (keys 3 and 4).";
     }},
    {"a plot area from the lowest x", Drivers::Inch,
     [](const fs::path &path, std::string sample) {
         const std::string page = std::to_string(value_after(sample, "(3) (0) (")) + ", " +
                                  std::to_string(value_after(sample, "(4) (0) ("));
         // The lowest 32-bit number as x min: the width would be 100 + 2147483648 = 2147483748,
         // which is past 2147483647. A check that subtracts in 32 bits would overflow here.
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
         // Just x is turned (100 to 10); y runs from 0 to 100 as it should.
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

// Runs driver on the sample chart with the definition make writes from the
// sample: the words of its message ("" = the sample's output) and exit code
// 4, nothing sent.
void expect_named(const std::string &driver, const char *what,
                  const std::function<std::string(const fs::path &, std::string)> &make, bool needs_non_root)
{
    // Root reads the file despite its mode, so the expected message could not come. The return
    // leaves out this one case, and the caller's loop goes on with the next.
    if (needs_non_root && geteuid() == 0) {
        std::printf("skipped as root (root reads a file of mode 000): %s\n", what);
        return;
    }
    // A fresh tree for each case, so that files sent by one run cannot be taken for those of
    // another.
    Tree tree(driver, false);
    fs::path path = tree.root / "device.def";
    // make must run before the driver: it puts the faulty file in place, or leaves the path empty,
    // and its result decides which checks follow.
    std::string words = make(path, sample_definition(driver));
    // One occurrence is replaced, so the words of a case may hold "%f" once.
    replace_once(words, "%f", path.string());
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {sample_chart().string(), path.string()};
    plan.cwd = tree.work;
    plan.input_null = true;
    RunResult r = run(plan);
    // Undoes the mode 000 of the unreadable case. Where the path does not exist the call fails,
    // and its result is not used.
    chmod(path.c_str(), 0600);
    EXPECT_FALSE(r.timed_out);
    // Empty words mean that the value is accepted: the run must succeed and give the reference's
    // bytes. The comparison is wrapped in EXPECT_TRUE so that a failure prints the first
    // difference and not both outputs.
    if (words.empty()) {
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(tree.output() == reference(driver)) << first_difference(tree.output(), reference(driver));
        return;
    }
    EXPECT_EQ(r.code, 4) << r.err;
    // Exactly once: a message that is missing fails, and so does one reported twice.
    EXPECT_EQ(count_of(r.err, words), 1u) << r.err;
    EXPECT_TRUE(tree.work_files().empty()) << "something was sent";
    // These fragments belong to other error messages. A driver that names the fault and then also
    // stops at a later error fails here, even though its exit code and words are right.
    for (const char *old : {"error 2 in line", "not ready", "Internal error", "band buffer"})
        EXPECT_EQ(r.err.find(old), std::string::npos) << r.err;
}

// The parameter is the driver's name. The cases are looped over inside the tests, so each driver
// gives one test for each of the two tables.
class Definitions : public ::testing::TestWithParam<const char *> {};

TEST_P(Definitions, EachFaultIsNamedBeforeAnythingIsSent)
{
    const std::string driver = GetParam();
    for (const DefinitionCase &c : cases) {
        const bool raster = driver == "jetprint";
        // Lists what to leave out. As a result jetprint runs All, Raster and Plotters; pageplot
        // runs All, Vector and Inch; filmrec runs All, Vector and Plotters; penplot and blockplot
        // run everything but Raster.
        if ((c.drivers == Drivers::Raster && !raster) || (c.drivers == Drivers::Vector && raster) ||
            (c.drivers == Drivers::Plotters && driver == "pageplot") ||
            (c.drivers == Drivers::Inch && (raster || driver == "filmrec")))
            continue;
        SCOPED_TRACE(c.what);
        // The checks inside do not end the test, so the cases after a failing one still run.
        expect_named(driver, c.what, c.make, c.needs_non_root);
    }
}

// The line of a section's first line that begins with prefix, replaced by
// line; 0 when the section has none.
int replace_in_section(std::string &text, const std::string &section, const std::string &prefix,
                       const std::string &line)
{
    // The line end after the name keeps "$1" from matching "$15".
    const size_t header = text.find('\n' + section + '\n');
    if (header == std::string::npos)
        return 0;
    // Starts one past the header's own line end, as that would match at once. For the last section
    // there is no next header and end is npos.
    const size_t end = text.find("\n$", header + 1);
    const size_t found = text.find('\n' + prefix, header + 1);
    // A match beyond the next header belongs to another section and counts as none.
    if (found == std::string::npos || (end != std::string::npos && found > end))
        return 0;
    const int number =
        2 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(found), '\n'));
    const size_t at = found + 1, stop = text.find('\n', at);
    // The line end stays, unlike in replace_line, so line is given without one and may hold two
    // lines, as the penplot palette cases do. The returned number is that of the first.
    text.replace(at, stop - at, line);
    return number;
}

// One setting of a device's own sections (4, 8, the palette, or the plot
// area a device limits) replaced in the sample definition: the words of its
// message with the setting's line, or "" when the value has a meaning and
// the run gives the sample's output.
struct DeviceValueCase {
    const char *driver;
    const char *what;
    // The first line of section that begins with prefix is replaced whole by line.
    const char *section, *prefix, *line;
    const char *words;   // after "Device definition file %f, line N:\n"; "" = renders as the sample
};

// Many values stand just outside a limit, such as 256 for a byte or 5823300 for the widest page.
// 65539 is 65536 + 3 and would pass as 3 pens if cut to 16 bits. The $15 lines hold 16 values: the
// first is the entry, the fourth its pen or colour, the tenth red and the last blue.
const DeviceValueCase device_cases[] = {
    {"penplot", "a negative carousel", "$4", "(2) (0) (", "(2) (0) (-3)",
     "the number of pens in the carousel (key 2 of $4) is -3; it must be 0 to 32767."},
    {"penplot", "a carousel past 16 bits", "$8", "(1) (0) (", "(1) (0) (65539)",
     "the number of pens in the carousel (key 1 of $8) is 65539; it must be 0 to 32767."},
    {"penplot", "a negative fill spacing", "$8", "(2) (0) (", "(2) (0) (-5)",
     "the distance between fill strokes (key 2 of $8, 0 = 10) is -5; it must be 0 to 2147483647."},
    {"penplot", "a fill spacing of 0 takes the default", "$8", "(2) (0) (", "(2) (0) (0)", ""},
    {"penplot", "a negative pen marks an undefined entry", "$15", "(8) (0) (",
     "(8) (0) (0) (8) (0) (0) (1) (0) (0) (128) (0) (0) (128) (0) (0) (128)\n"
     "(200) (0) (0) (-1) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0)",
     ""},
    {"penplot", "a pen above the carousel", "$15", "(8) (0) (",
     "(8) (0) (0) (8) (0) (0) (1) (0) (0) (128) (0) (0) (128) (0) (0) (128)\n"
     "(200) (0) (0) (40) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0)",
     ""},
    {"blockplot", "a base character of 300", "$8", "(3) (0) (", "(3) (0) (300)",
     "the base character (key 3 of $8) is 300; it must be 0 to 255."},
    {"blockplot", "radix 1", "$8", "(4) (0) (", "(4) (0) (1)",
     "the radix of the moves (key 4 of $8, 0 = 95) is 1; it must be 0 or 32 to 256."},
    {"blockplot", "a negative radix", "$8", "(4) (0) (", "(4) (0) (-95)",
     "the radix of the moves (key 4 of $8, 0 = 95) is -95; it must be 0 or 32 to 256."},
    {"blockplot", "a radix past one byte's digits", "$8", "(4) (0) (", "(4) (0) (257)",
     "the radix of the moves (key 4 of $8, 0 = 95) is 257; it must be 0 or 32 to 256."},
    {"blockplot", "radix 0 takes 95", "$8", "(4) (0) (", "(4) (0) (0)", ""},
    {"blockplot", "a negative fill spacing", "$8", "(2) (0) (", "(2) (0) (-1)",
     "the distance between fill strokes (key 2 of $8, 0 = 10) is -1; it must be 0 to 2147483647."},
    {"filmrec", "a colour the recorder lacks", "$15", "(2) (0) (",
     "(2) (0) (0) (50) (0) (0) (0) (0) (0) (255) (0) (0) (0) (0) (0) (0)",
     "palette entry 2 names colour 50; the device has colours 0 to 49\n"
     "(a negative colour marks the entry undefined)."},
    {"filmrec", "red past a byte", "$15", "(2) (0) (",
     "(2) (0) (0) (2) (0) (0) (0) (0) (0) (256) (0) (0) (0) (0) (0) (0)",
     "the red intensity of palette entry 2 is 256; it must be 0 to 255."},
    {"filmrec", "a negative blue", "$15", "(4) (0) (",
     "(4) (0) (0) (4) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (-1)",
     "the blue intensity of palette entry 4 is -1; it must be 0 to 255."},
    {"filmrec", "intensities of an entry the colour table leaves out", "$15", "(0) (0) (",
     "(0) (0) (0) (0) (0) (0) (0) (0) (0) (999) (0) (0) (-1) (0) (0) (0)", ""},
    {"filmrec", "a plot area past the coordinates", "$2", "(8) (0) (",
     "(8) (0) (PLOT AREA) (0) (0) (65536) (2729)",
     "the plot area (key 8) from 0, 0 to 65536, 2729 does not lie within\n"
     "the device's coordinates, 0 to 65535 on each axis."},
    {"filmrec", "a plot area from the lowest x", "$2", "(8) (0) (",
     "(8) (0) (PLOT AREA) (-2147483648) (0) (100) (100)",
     "the plot area (key 8) from -2147483648, 0 to 100, 100 does not lie within\n"
     "the device's coordinates, 0 to 65535 on each axis."},
    {"pageplot", "format 5", "$8", "(1) (0) (", "(1) (0) (5)",
     "the page format (key 1 of $8: 0 = by the file name, 1 = PDF, 2 = SVG, 3 = PostScript, 4 = PNG) is 5; "
     "it must be 0 to 4."},
    {"pageplot", "the format the file name gives", "$8", "(1) (0) (", "(1) (0) (1)", ""},
    {"pageplot", "a negative line width", "$8", "(3) (0) (", "(3) (0) (-10)",
     "the line width (key 3 of $8, 0 = 10) is -10; it must be 0 to 200000."},
    {"pageplot", "an absurd line width", "$8", "(3) (0) (", "(3) (0) (2147483647)",
     "the line width (key 3 of $8, 0 = 10) is 2147483647; it must be 0 to 200000."},
    {"pageplot", "the default line width", "$8", "(3) (0) (", "(3) (0) (0)", ""},
    {"jetprint", "high resolution 2", "$4", "(1) (0) (", "(1) (0) (2)",
     "the high resolution (key 1 of $4: 0 = 90, 1 = 180 dots per inch) is 2; it must be 0 to 1."},
    {"jetprint", "black and white -1", "$4", "(3) (0) (", "(3) (0) (-1)",
     "the black and white (key 3 of $4: 0 = colour, 1 = black and white) is -1; it must be 0 to 1."},
    // 90 dots per inch: a row of at most 8 x 65,512 dots, so the page is at
    // most 524,096.999 / 0.09 = 5,823,299 thousandths wide.
    {"jetprint", "a page too wide for a band", "$2", "(3) (0) (", "(3) (0) (5823300)",
     "the page width (key 3) is 5823300: at 90 dots per inch a row of the page\n"
     "does not fit a band, which holds the rows of a page at most 5823299 wide."},
};

TEST_P(Definitions, EachDeviceValueIsNamedBeforeAnythingIsSent)
{
    const std::string driver = GetParam();
    for (const DeviceValueCase &c : device_cases) {
        // Each row belongs to one driver, so the other rows are passed over.
        if (driver != c.driver)
            continue;
        SCOPED_TRACE(c.what);
        expect_named(
            driver, c.what,
            [&c](const fs::path &path, std::string sample) {
                // The number is that of the replaced line, which the message must name.
                const int line = replace_in_section(sample, c.section, c.prefix, c.line);
                // A prefix that is not found would leave the sample unedited, and a case with
                // empty words would then pass without testing anything; this check makes it fail.
                EXPECT_NE(line, 0) << "the sample has no such line";
                write_file(path, sample);
                // Passes the empty words on, which makes expect_named compare the output with the
                // reference.
                if (!*c.words)
                    return std::string();
                return "Device definition file %f, line " + std::to_string(line) + ":\n" + c.words;
            },
            false);
    }
}

// A serial port whose definition sets handshake 0 takes the driver's
// default, 1 (CTS and DSR): jetprint, which refuses a handshake of 0, gets
// past its check and on to opening the port (here a missing device).
TEST(SerialDefinition, HandshakeZeroTakesTheDefault)
{
    Tree tree("jetprint", false);
    std::string definition = sample_definition("jetprint");
    // Turns the numbered file into a serial port: port kind 1, with 9600 baud, and without the
    // keys 10 and 11 of the file output. ASSERT stops the test if the sample does not hold this
    // text, as the run would then use another port.
    ASSERT_TRUE(replace_once(definition, "$3\n(1) (0) (4)\n(10) (0) (7)\n(11) (0) (PRINT.PRN)\n",
                             "$3\n(1) (0) (1)\n(3) (0) (0)\n(4) (0) (9600)\n(5) (0) (1)\n"));
    // Key 9 is set to 0 as well, the value that the raster case with port kind 4 sees refused.
    ASSERT_TRUE(replace_once(definition, "\n(9) (0) (1)\n", "\n(9) (0) (0)\n"));
    const fs::path path = tree.root / "device.def";
    write_file(path, definition);
    // Only the name is made, not the file, so opening the port has to fail.
    const fs::path missing = tree.root / "ttyS7";
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {sample_chart().string(), path.string()};
    plan.cwd = tree.work;
    plan.env = {"KGRS=COM1 IS " + missing.string()};
    plan.input_null = true;
    RunResult r = run(plan);
    EXPECT_FALSE(r.timed_out);
    // Exit code 2 and not 4: the definition was accepted and the run ended at the port. The two
    // checks below confirm it, as the message does not speak of the handshake and names the path
    // that could not be opened.
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err.find("handshake"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("COM1 is " + missing.string() + " (KGRS entry COM1), which could not be opened"),
              std::string::npos)
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(Drivers, Definitions,
                         ::testing::Values("penplot", "filmrec", "blockplot", "jetprint", "pageplot"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             // The driver's name becomes the test's suffix. gtest wants letters,
                             // digits and underscores there, which these names keep to.
                             return std::string(i.param);
                         });

}   // namespace
