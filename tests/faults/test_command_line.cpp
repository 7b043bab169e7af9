// The drivers' command line and KGRS, met by the real drivers: --help and
// --version answer on standard output with exit code 0, names given empty
// are named, the host's own switches and surplus words change nothing; a
// DOS channel's KGRS entry that names neither a path nor a command is
// refused at start-up, and a code page the drivers lack is named on
// standard error before anything else while the run goes on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "faultrig.h"
#include "kgr_config.h"

using namespace faultrig;

namespace {

// One run of the built driver with args (after the program name) in a fresh
// work directory, headless, standard input empty.
struct DriverRun {
    RunResult result;
    std::vector<std::string> files;   // what the run left in its work directory
    std::string output;               // the only file's bytes, "" when none or several
};

DriverRun run_driver(const Tree &tree, const std::vector<std::string> &args,
                     const std::vector<std::string> &env = {})
{
    tree.clear_work();
    RunPlan plan;
    plan.program = tree.program();
    plan.args = args;
    plan.cwd = tree.work;
    plan.env = env;
    plan.input_null = true;
    DriverRun r;
    r.result = run(plan);
    EXPECT_FALSE(r.result.timed_out);
    r.files = tree.work_files();
    r.output = tree.output();
    return r;
}

// The sample definition of the driver, written into the tree.
std::string sample_path(const Tree &tree, const std::string &name, const std::string &text)
{
    write_file(tree.root / name, text);
    return (tree.root / name).string();
}

// The output of a plain run: the sample chart with the sample definition.
const std::string &reference(const std::string &driver)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(driver);
    if (it != made.end())
        return it->second;
    Tree tree(driver, false);
    const std::string def = sample_path(tree, "sample.def", sample_definition(driver));
    DriverRun r = run_driver(tree, {sample_chart().string(), def});
    EXPECT_EQ(r.result.code, 0) << r.result.err;
    return made[driver] = r.output;
}

class CommandLine : public ::testing::TestWithParam<const char *> {};

TEST_P(CommandLine, HelpAndVersionAnswerOnStandardOutput)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    const std::string chart = sample_chart().string();
    const std::string def = sample_path(tree, "sample.def", sample_definition(driver));
    const std::string usage = "Usage: " + driver + " META=<metafile> V=<device definition> [-p]\n       " +
                              driver + " <metafile> <device definition> [-p]\n";
    const std::string version = driver + " " + KGR_VERSION + "\n";
    const struct {
        const char *what;
        std::vector<std::string> args;
        bool help;   // else the version
    } cases[] = {
        {"--help alone", {"--help"}, true},
        {"--help after a whole command line", {chart, def, "-p", "--help"}, true},
        {"--version alone", {"--version"}, false},
        {"--version before --help", {"--version", "--help"}, false},
        {"--help before --version", {"META=x", "--help", "--version"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DriverRun r = run_driver(tree, c.args);
        EXPECT_EQ(r.result.code, 0);
        EXPECT_EQ(r.result.err, "");
        EXPECT_TRUE(r.files.empty());
        if (!c.help) {
            EXPECT_EQ(r.result.out, version);
            continue;
        }
        EXPECT_EQ(r.result.out.rfind(usage, 0), 0u) << r.result.out;
        EXPECT_NE(
            r.result.out.find("\nOther switches and further words are ignored: the host may pass its own.\n"),
            std::string::npos)
            << r.result.out;
        const std::string last =
            "4 start-up failed (phrases file, command line, definition,\nmemory, data files).\n";
        EXPECT_EQ(r.result.out.substr(r.result.out.size() - last.size()), last);
    }
}

// --version needs no phrases file; --help, whose text is a phrase, ends as
// every start-up without one does.
TEST_P(CommandLine, VersionWithoutThePhrasesFile)
{
    const std::string driver = GetParam();
    Tree tree(driver);
    fs::remove(tree.data("TEXT/DAZOREV5.DAT"));
    DriverRun r = run_driver(tree, {"--version"});
    EXPECT_EQ(r.result.code, 0);
    EXPECT_EQ(r.result.out, driver + " " + KGR_VERSION + "\n");
    r = run_driver(tree, {"--help"});
    EXPECT_EQ(r.result.code, 4);
    EXPECT_EQ(r.result.out, "");
    EXPECT_NE(r.result.err.find("could not be opened!"), std::string::npos) << r.result.err;
}

TEST_P(CommandLine, MissingNamesAreNamedWithTheBareProgramName)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    const std::string chart = sample_chart().string();
    const std::string def = sample_path(tree, "sample.def", sample_definition(driver));
    const std::string start =
        "Start the driver as\n" + driver + " META=<metafile> V=<device definition> [-p]";
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"META= without a name", {"META=", "V=" + def}, "No metafile was named. " + start},
        {"META= alone", {"META="}, "No metafile was named. " + start},
        {"V= without a name", {"META=" + chart, "V="}, "No device definition was named. " + start},
        {"no device definition", {chart}, "Wrong command line. " + start},
        {"nothing", {}, "Wrong command line. " + start},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DriverRun r = run_driver(tree, c.args);
        EXPECT_EQ(r.result.code, 4);
        EXPECT_EQ(count_of(r.result.err, c.message), 1u) << r.result.err;
        EXPECT_TRUE(r.files.empty());
        EXPECT_EQ(r.result.out, "");
    }
}

// The host may pass switches of its own: unknown switches and surplus words
// are ignored, and the output is the plain run's.
TEST_P(CommandLine, HostSwitchesAndSurplusWordsAreIgnored)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    const std::string chart = sample_chart().string();
    const std::string def = sample_path(tree, "sample.def", sample_definition(driver));
    const std::vector<std::vector<std::string>> lines = {
        {"-x", "META=" + chart, "--host-option=3", "V=" + def, "/q", "surplus", "words"},
        {chart, def, "-P", "--", "-", "--helpless"},
    };
    for (const auto &args : lines) {
        SCOPED_TRACE(::testing::PrintToString(args));
        DriverRun r = run_driver(tree, args);
        EXPECT_EQ(r.result.code, 0) << r.result.err;
        EXPECT_TRUE(r.output == reference(driver)) << first_difference(r.output, reference(driver));
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, CommandLine,
                         ::testing::Values("penplot", "filmrec", "blockplot", "jetprint", "pageplot"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

class Kgrs : public ::testing::TestWithParam<const char *> {};

// DOS channels' entries: checked, whatever channel the definition uses.
TEST_P(Kgrs, ChannelEntriesNameAPathOrACommand)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    const std::string chart = sample_chart().string();
    const std::string file_def = sample_path(tree, "file.def", sample_definition(driver));
    const std::string device_def = sample_path(tree, "device.def", as_device_port(sample_definition(driver)));
    const std::string out = (tree.root / "cmd.out").string();
    // What the command takes from a device port when KGRS has no blanks to
    // skip (a device asks for pen changes: the pens are declared ready).
    DriverRun plain = run_driver(tree, {chart, device_def},
                                 {"KGRS=CODEPAGE IS 437;PRN IS |cat > '" + out + "';PENS IS READY"});
    ASSERT_EQ(plain.result.code, 0) << plain.result.err;
    const std::string sent = read_file(out);
    ASSERT_FALSE(sent.empty());
    const struct {
        const char *what;
        std::string kgrs;
        std::string def;
        std::string message;   // "" = the run sends the plain run's bytes to the command
    } cases[] = {
        {"a blank after \";\"", "CODEPAGE IS 437; PRN IS |cat > '" + out + "'; PENS IS READY", device_def,
         ""},
        {"blanks before the first key", "  PRN IS |cat > '" + out + "';PENS IS READY", device_def, ""},
        {"the word IS without a value", "PRN IS", device_def,
         "The KGRS entry PRN has no value: give it a path (PRN IS <path>)\nor a command that takes the "
         "output "
         "(PRN IS |<command>)."},
        {"no value", "CODEPAGE IS 437;PRN", device_def,
         "The KGRS entry PRN has no value: give it a path (PRN IS <path>)\nor a command that takes the "
         "output "
         "(PRN IS |<command>)."},
        {"a command glued to IS", "PRN IS|cat", device_def,
         "The KGRS entry PRN has the value \"IS|cat\", which is neither a path nor\na command: a command "
         "begins "
         "with \"|\" (PRN IS |<command>)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(out);
        DriverRun r = run_driver(tree, {chart, c.def}, {"KGRS=" + c.kgrs});
        if (c.message.empty()) {
            EXPECT_EQ(r.result.code, 0) << r.result.err;
            EXPECT_TRUE(read_file(out) == sent) << first_difference(read_file(out), sent);
            continue;
        }
        EXPECT_EQ(r.result.code, 4);
        EXPECT_EQ(count_of(r.result.err, c.message), 1u) << r.result.err;
        EXPECT_TRUE(r.files.empty()) << "a file named after the value was made";
        EXPECT_FALSE(fs::exists(out));
    }
    // The entry of a channel the definition does not use is never read: the
    // run to the numbered file goes on.
    DriverRun unused = run_driver(tree, {chart, file_def}, {"KGRS=COM2 IS"});
    EXPECT_EQ(unused.result.code, 0) << unused.result.err;
    EXPECT_EQ(unused.files.size(), 1u);
}

// A code page the drivers lack is named first on standard error; the run
// goes on with the table it always had, so the output is the plain run's.
TEST_P(Kgrs, ACodePageTheDriversLackIsNamedAndTheRunGoesOn)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    const std::string chart = sample_chart().string();
    const std::string def = sample_path(tree, "sample.def", sample_definition(driver));
    const std::string have =
        "(they have 437, 850, 860, 863, 865); texts are translated as in code page 437.\n";
    const struct {
        std::string kgrs;
        std::string note;   // "" = none
    } cases[] = {
        {"CODEPAGE IS 999",
         "The KGRS entry CODEPAGE names \"999\", a code page the drivers do not\nhave " + have},
        {"CODEPAGE IS abc",
         "The KGRS entry CODEPAGE names \"abc\", a code page the drivers do not\nhave " + have},
        {"CODEPAGE IS ", "The KGRS entry CODEPAGE has no value; texts are translated as in code page 437.\n"},
        {"CODEPAGE", "The KGRS entry CODEPAGE has no value; texts are translated as in code page 437.\n"},
        {"CODEPAGE IS 437", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kgrs);
        DriverRun r = run_driver(tree, {chart, def}, {"KGRS=" + c.kgrs});
        EXPECT_EQ(r.result.code, 0) << r.result.err;
        EXPECT_TRUE(r.output == reference(driver)) << first_difference(r.output, reference(driver));
        if (c.note.empty())
            EXPECT_EQ(r.result.err.find("CODEPAGE"), std::string::npos) << r.result.err;
        else
            EXPECT_EQ(r.result.err.rfind(c.note, 0), 0u) << r.result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, Kgrs,
                         ::testing::Values("penplot", "filmrec", "blockplot", "jetprint", "pageplot"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

}   // namespace
