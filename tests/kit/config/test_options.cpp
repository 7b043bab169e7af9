// Command line, KGRS environment and the start-up paths: names, switches,
// --help and --version, entry lookup, the DOS channels' entries, base
// directory and name part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/config/env.h"
#include "kit/frame.h"
#include "kit/config/options.h"
#include "kit/port/portname.h"

namespace {

struct OptionCase {
    std::vector<std::string> args;   // after the program name
    bool ok;
    bool prompt;
    const char *metafile;   // "" = not found
    const char *devdef;
};

const OptionCase option_cases[] = {
    {{"PIC.MTF", "PLOT.DEF"}, true, false, "PIC.MTF", "PLOT.DEF"},
    {{"PLOT.DEF", "PIC.MTF"}, true, false, "PLOT.DEF", "PIC.MTF"},   // order decides
    {{"V=PLOT.DEF", "PIC"}, true, false, "PIC", "PLOT.DEF"},
    {{"meta=a.mtf", "v=b.def", "-p"}, true, true, "a.mtf", "b.def"},
    {{"meta=a.mtf", "v=b.def", "-P"}, true, false, "a.mtf", "b.def"},   // lower case only
    {{"/p", "x", "y"}, true, true, "x", "y"},
    {{"-pq", "x", "y"}, true, true, "x", "y"},             // second character decides
    {{"-", "-x", "/", "x", "y"}, true, false, "x", "y"},   // other switches ignored
    {{"PIC.MTF"}, false, false, "PIC.MTF", ""},
    {{}, false, false, "", ""},
    {{"a", "b", "c", "d"}, true, false, "a", "b"},                // surplus words ignored
    {{"META=one", "META=two", "V=d"}, true, false, "two", "d"},   // later META= wins
    {{"META=m", "plain", "other"}, true, false, "m", "plain"},    // META= counts as found
    {{"V=d", "V=e", "m"}, true, false, "m", "e"},
    {{"MeTa=", "V="}, true, false, "", ""},                // empty names are names
    {{"METAFILE", "VX"}, true, false, "METAFILE", "VX"},   // no "=": plain words
    // An absolute path is a name, not a switch: it holds a further '/' or a '.'.
    {{"/home/ann/chart.mtf", "/etc/kgr/plot.def"}, true, false, "/home/ann/chart.mtf", "/etc/kgr/plot.def"},
    {{"/chart.mtf", "/print", "plot.def"}, true, true, "/chart.mtf", "plot.def"},
};

TEST(Options, CommandLines)
{
    for (const OptionCase &c : option_cases) {
        std::vector<std::string> storage = {"penplot"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        char meta[260] = "", def[260] = "";
        bool prompt = true;
        const bool ok =
            parse_options(static_cast<int>(storage.size()), argv.data(), &prompt, meta, def, sizeof meta);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(ok, c.ok) << what;
        EXPECT_EQ(prompt, c.prompt) << what;
        EXPECT_STREQ(meta, c.metafile) << what;
        EXPECT_STREQ(def, c.devdef) << what;
    }
}

struct ActionCase {
    std::vector<std::string> args;   // after the program name
    OptionsAction action;
    bool have_metafile, have_devdef;
    const char *metafile;   // "" = none given, or given empty
};

const ActionCase action_cases[] = {
    {{"--help"}, OptionsAction::Help, false, false, ""},
    {{"--version"}, OptionsAction::Version, false, false, ""},
    {{"PIC.MTF", "PLOT.DEF", "--help"}, OptionsAction::Help, true, true, "PIC.MTF"},   // anywhere
    {{"--version", "--help"}, OptionsAction::Version, false, false, ""},               // the first decides
    {{"--help", "x", "--version"}, OptionsAction::Help, true, false, "x"},
    // Other switches stay the host's: ignored, as before.
    {{"-help", "--HELP", "--helpme", "--help=1", "/help", "-v", "a", "b"},
     OptionsAction::Run,
     true,
     true,
     "a"},
    {{"--", "--version2", "a", "b"}, OptionsAction::Run, true, true, "a"},
    // A name given empty is given: the frame names it as missing.
    {{"META=", "V="}, OptionsAction::Run, true, true, ""},
    {{"META=a"}, OptionsAction::Run, true, false, "a"},
    {{"V=d"}, OptionsAction::Run, false, true, ""},
    {{"", "d"}, OptionsAction::Run, true, true, ""},
};

TEST(Options, ActionsAndTheNamesGiven)
{
    for (const ActionCase &c : action_cases) {
        std::vector<std::string> storage = {"pageplot"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        char meta[260] = "", def[260] = "";
        const CommandLine line =
            options_read(static_cast<int>(storage.size()), argv.data(), meta, def, sizeof meta);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(line.action, c.action) << what;
        EXPECT_EQ(line.have_metafile, c.have_metafile) << what;
        EXPECT_EQ(line.have_devdef, c.have_devdef) << what;
        EXPECT_STREQ(meta, c.metafile) << what;
        EXPECT_FALSE(line.prompt) << what;
    }
}

TEST(Options, LongNameIsCutToTheBuffer)
{
    std::string prog = "jetprint", meta = "META=" + std::string(20, 'm'), def = "d";
    char *argv[] = {prog.data(), meta.data(), def.data(), nullptr};
    char m[8] = "", d[8] = "";
    bool prompt = false;
    EXPECT_TRUE(parse_options(3, argv, &prompt, m, d, sizeof m));
    EXPECT_STREQ(m, "mmmmmmm");
    EXPECT_STREQ(d, "d");
}

struct BaseCase {
    const char *program;
    const char *base;
    const char *name;
};

// The base directory is the parent of the program's directory: drop the
// directory's trailing separator, cut after the last one left. The name part
// is the file name without its extension (from the last dot on).
const BaseCase base_cases[] = {
    {"C:\\APP\\DRIVERS\\PLOT.EXE", "C:\\APP\\", "PLOT"},
    {"/opt/kgr/DRIVERS/penplot", "/opt/kgr/", "penplot"},
    {"/opt/kgr/DRIVERS/plot.v2.exe", "/opt/kgr/", "plot.v2"},   // only the last dot
    {"/penplot", "", "penplot"},                                // root: no separator left
    {"penplot", "", "penplot"},
};

TEST(Options, BaseDirectoryAndNamePart)
{
    for (const BaseCase &c : base_cases) {
        char base[260] = "?", name[260] = "?";
        frame_base_directory(c.program, base, name, 260);
        EXPECT_STREQ(base, c.base) << c.program;
        EXPECT_STREQ(name, c.name) << c.program;
    }
}

struct EnvCase {
    const char *kgrs;   // null = variable not set
    const char *key;
    const char *value;   // null = none
};

const EnvCase env_cases[] = {
    {"codepage is 860", "CODEPAGE", "860"},
    {"CODEPAGE", "CODEPAGE", ""},
    {"CODE 850", "CODEPAGE", nullptr},
    {"A 1;;CODEPAGE 865 ;", "CODEPAGE", "865 "},
    {nullptr, "CODEPAGE", nullptr},
    {"", "CODEPAGE", nullptr},
    {"CODEPAGE IS 850;OTHER 3", "other", "3"},
    {"CODEPAGE   IS   850", "CODEPAGE", "850"},   // spaces around IS skipped
    {"CODEPAGE IS", "CODEPAGE", "IS"},            // fewer than three left: IS is the value
    {"CODEPAGE ISLAND", "CODEPAGE", "ISLAND"},    // IS must be followed by a space
    {"CODEPAGE IS ", "CODEPAGE", ""},
    {"CODEPAGE ", "CODEPAGE", ""},
    {"CODEPAGE 1;CODEPAGE 2", "CODEPAGE", "1"},    // the first entry wins
    {"CODEPAGES 1;CODEPAGE 2", "CODEPAGE", "2"},   // whole-word keys
    {"COM1 IS /dev/ttyUSB0;LPT1 IS /dev/usb/lp0", "lpt1", "/dev/usb/lp0"},
    {";;;", "CODEPAGE", nullptr},
    {"X;CODEPAGE", "CODEPAGE", ""},
    {" CODEPAGE 850", "CODEPAGE", "850"},   // blanks before the key are not part of it
    {"CODEPAGE IS 850; PRN IS |lp", "PRN", "|lp"},
    {"A 1;   B IS 2 ;C", "b", "2 "},
    {"A 1;   ;CODEPAGE 437", "CODEPAGE", "437"},   // an entry of blanks only matches nothing
};

TEST(Env, Lookups)
{
    for (const EnvCase &c : env_cases) {
        if (c.kgrs)
            setenv("KGRS", c.kgrs, 1);
        else
            unsetenv("KGRS");
        const char *v = env_lookup(c.key);
        const std::string what = std::string(c.kgrs ? c.kgrs : "(unset)") + " / " + c.key;
        if (!c.value) {
            EXPECT_EQ(v, nullptr) << what;
        } else {
            ASSERT_NE(v, nullptr) << what;
            EXPECT_STREQ(v, c.value) << what;
        }
    }
    unsetenv("KGRS");
}

struct ChannelCase {
    const char *kgrs;   // null = not set
    const char *key;
    PortnameEntry entry;
    const char *value;   // null = no entry
};

// A DOS channel's entry names a path or a command; "PRN IS" leaves the word
// IS as its value, "PRN IS|cat" glues the command to it.
const ChannelCase channel_cases[] = {
    {"PRN IS /dev/usb/lp0", "PRN", PortnameEntry::Usable, "/dev/usb/lp0"},
    {"PRN IS dev/null", "PRN", PortnameEntry::Usable, "dev/null"},   // a path in the working directory
    {"PRN IS |lp -d q", "PRN", PortnameEntry::Usable, "|lp -d q"},
    {"PRN IS | ", "PRN", PortnameEntry::Usable, "| "},   // the port names the empty command
    {"PRN IS ISLAND", "PRN", PortnameEntry::Usable, "ISLAND"},
    {"CODEPAGE IS 850; PRN IS |lp", "PRN", PortnameEntry::Usable, "|lp"},
    {"PRN IS", "PRN", PortnameEntry::NoValue, "IS"},
    {"com1 is  ", "COM1", PortnameEntry::NoValue, ""},
    {"AUX", "AUX", PortnameEntry::NoValue, ""},
    {"LPT2 IS ", "LPT2", PortnameEntry::NoValue, ""},
    {"PRN IS|cat", "PRN", PortnameEntry::NotPathOrCommand, "IS|cat"},
    {"PRN /dev/lp0|tee x", "PRN", PortnameEntry::NotPathOrCommand, "/dev/lp0|tee x"},
    {"LPT1 IS /dev/lp0", "PRN", PortnameEntry::Usable, nullptr},   // the alias is looked up by the port
    {nullptr, "PRN", PortnameEntry::Usable, nullptr},
};

TEST(Env, ChannelEntries)
{
    for (const ChannelCase &c : channel_cases) {
        if (c.kgrs)
            setenv("KGRS", c.kgrs, 1);
        else
            unsetenv("KGRS");
        const char *value = "(untouched)";
        const std::string what = std::string(c.kgrs ? c.kgrs : "(unset)") + " / " + c.key;
        EXPECT_EQ(portname_entry(c.key, &value), c.entry) << what;
        if (c.value)
            EXPECT_STREQ(value, c.value) << what;
        else
            EXPECT_EQ(value, nullptr) << what;
    }
    unsetenv("KGRS");
}

TEST(Env, IsComparesTheWholeValueWithoutCase)
{
    struct Case {
        const char *kgrs;
        bool ready;
    } cases[] = {
        {"PENS IS READY", true},  {"pens is ready", true},
        {"A 1;Pens ReAdY", true}, {"PENS IS READY ", false},   // trailing spaces belong to the value
        {"PENS IS READ", false},  {"PENS IS READYY", false},
        {"PENS", false},          {"PENS 1;PENS READY", false},   // the first entry decides
        {nullptr, false},
    };
    for (const Case &c : cases) {
        if (c.kgrs)
            setenv("KGRS", c.kgrs, 1);
        else
            unsetenv("KGRS");
        EXPECT_EQ(env_is("PENS", "READY"), c.ready) << (c.kgrs ? c.kgrs : "(unset)");
    }
    unsetenv("KGRS");
}

TEST(Env, OnlyTheFirst255CharactersAreSeen)
{
    // 249 x's, ";" and "KEY " fill 254 characters: only "1" of the value is left.
    std::string kgrs = std::string(249, 'x') + ";KEY 123456789";
    setenv("KGRS", kgrs.c_str(), 1);
    const char *v = env_lookup("KEY");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "1");
    unsetenv("KGRS");
}

TEST(Env, ValueStaysValidUntilTheNextLookup)
{
    setenv("KGRS", "A 1;B 2", 1);
    const char *a = env_lookup("A");
    ASSERT_NE(a, nullptr);
    setenv("KGRS", "A 9", 1);   // the copy, not the variable, holds the value
    EXPECT_STREQ(a, "1");
    unsetenv("KGRS");
}

}   // namespace
