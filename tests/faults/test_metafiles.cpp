// What each driver does with a metafile it cannot process: one table of
// damaged, missing and foreign metafiles, run through every driver with its
// sample definition (a numbered output file in the work directory). Each
// case ends with exit code 3, a message naming the metafile and the fault,
// and nothing sent when the fault comes before the first picture; a numbered
// file is whole or gone, so the one begun for a picture the fault breaks off
// is removed and the message says so. On a device a vector driver closes the
// cut picture like any other, and gives it up like any other when the
// closing write fails. A metafile read from a FIFO plots as from a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "faultrig.h"
#include "kgr_config.h"
#include "tools/mfcompile/mftext.h"

using namespace faultrig;

namespace {

std::string compiled(const std::string &text)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(mftext_compile(text, bytes, error)) << error << "\n" << text;
    return std::string(bytes.begin(), bytes.end());
}

const std::string IDENTITY = std::string("BEGMF \"") + KGR_METAFILE_IDENTITY + "\";";
const std::string PICTURE = "BEGPIC; VDCEXT (0,0) (1000,1000); BEGPICBODY; LINE (0,0) (1000,1000); ENDPIC;";

// How a case makes its metafile in the work directory: a file with these
// bytes, or something else at the name.
enum class Make { Bytes, Missing, Directory, Unreadable };

struct Case {
    const char *name;
    Make make;
    std::string bytes;
    std::string message;   // words of the message after "could not be ..."
    bool sends_nothing;    // the fault comes before the first picture
};

// The sample chart with the length of its n-th element (counting from 0)
// made larger than the rest of the file.
std::string with_damaged_length(const std::string &chart, int element)
{
    std::string s = chart;
    size_t at = 0;
    for (int k = 0; k < element; k++) {
        unsigned word = (static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]);
        size_t len = word & 0x1F;
        size_t head = 2;
        if (len == 31) {
            len = (static_cast<uint8_t>(s[at + 2]) << 8) | static_cast<uint8_t>(s[at + 3]);
            head = 4;
        }
        at += head + len + (len & 1);
    }
    // A long form of 30,000 bytes in place of the element's header: the
    // element's class and id stay, its length now runs past the end.
    unsigned word = (static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]);
    s[at + 1] = static_cast<char>((word & 0xE0) | 31);
    s.insert(at + 2, std::string{static_cast<char>(0x75), static_cast<char>(0x30)});
    return s;
}

std::vector<Case> cases()
{
    const std::string chart = read_file(sample_chart());
    const std::string begmf = compiled(IDENTITY);
    const std::string head = compiled(IDENTITY + " BEGPIC; VDCEXT (0,0) (1000,1000); BEGPICBODY;");
    const std::string at_head = std::to_string(head.size());
    return {
        {"missing", Make::Missing, "", "could not be read:\nNo such file or directory.", true},
        {"a directory", Make::Directory, "", "could not be read:\nIs a directory.", true},
        {"unreadable", Make::Unreadable, chart, "could not be read:\nPermission denied.", true},
        {"empty", Make::Bytes, "", "could not be processed:\nthe file is empty.", true},
        {"a foreign identity", Make::Bytes, compiled("BEGMF 'SOME OTHER METAFILE';" + PICTURE + "ENDMF;"),
         "could not be processed:\nnot a Kestrane metafile (written by \"SOME OTHER METAFILE\").", true},
        {"no BEGMF", Make::Bytes, compiled(PICTURE + "ENDMF;"),
         "could not be processed:\nnot a Kestrane metafile.", true},
        // Files of another kind, however their first bytes would read as an
        // element header: outside the table, a length past the end, no
        // second byte.
        {"a PDF", Make::Bytes, "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n",
         "could not be processed:\nnot a Kestrane metafile.", true},
        {"a text file", Make::Bytes, "Plan\n", "could not be processed:\nnot a Kestrane metafile.", true},
        {"one byte", Make::Bytes, "x", "could not be processed:\nnot a Kestrane metafile.", true},
        {"cut inside the first element", Make::Bytes, begmf.substr(0, 20),
         "could not be processed:\nthe file ends inside an element at byte 0.", true},
        {"an element outside the table", Make::Bytes, head + std::string("\x70\x60", 2),
         "could not be processed:\nunknown element class 7 id 3 at byte " + at_head + ".", false},
        {"direct colour", Make::Bytes, compiled(IDENTITY + " BEGPIC; COLRMODE 1; BEGPICBODY; ENDPIC; ENDMF;"),
         "could not be processed:\ndirect colour is not supported.", false},   // after BEGPIC
        {"ENDPIC first", Make::Bytes, compiled(IDENTITY + " ENDPIC; ENDMF;"),
         "could not be processed:\nelement ENDPIC out of order at byte " + std::to_string(begmf.size()) + ".",
         true},
        // INTEGERPREC 0x8000 (class 1 id 4, 2 bytes) right after BEGMF.
        {"a precision of no byte", Make::Bytes,
         begmf + std::string("\x10\x82\x80\x00", 4) + compiled(PICTURE + "ENDMF;"),
         "could not be processed:\nelement INTEGERPREC at byte " + std::to_string(begmf.size()) +
             " sets a precision of -32768 bits, less than one byte.",
         true},
        {"an empty VDC extent", Make::Bytes,
         compiled(IDENTITY +
                  " BEGPIC; VDCEXT (0,0) (0,1000); BEGPICBODY; LINE (0,0) (0,1000); ENDPIC; ENDMF;"),
         "could not be processed:\nthe VDC extent (0,0) (0,1000) at byte " +
             std::to_string(begmf.size() + 2) + " is empty (no width or no height).",
         true},
        {"no END METAFILE before the first picture", Make::Bytes, begmf + compiled("MFDESC 'cut';"),
         "could not be processed:\nthe file ends at byte " + std::to_string(begmf.size() + 6) +
             " without END METAFILE.",
         true},
        {"cut in the body", Make::Bytes, chart.substr(0, chart.size() * 2 / 3),
         "could not be processed:\nthe ", false},
        {"a damaged length", Make::Bytes, with_damaged_length(chart, 40),
         "could not be processed:\nthe file ends inside an element at byte ", false},
    };
}

class Metafiles : public ::testing::TestWithParam<const char *> {};

// A byte offset as the messages write it, its thousands grouped: 1,462.
std::string grouped(size_t n)
{
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

TEST_P(Metafiles, EveryFaultEndsWithThreeAndItsMessage)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    write_file(tree.root / "device.def", sample_definition(driver));
    const fs::path device = tree.root / "device.def";

    // The whole chart first: what a cut run's output must be a prefix of.
    RunPlan whole;
    whole.program = tree.program();
    whole.args = {sample_chart().string(), device.string()};
    whole.cwd = tree.work;
    whole.input_null = true;
    whole.limit_seconds = 60;
    RunResult full = run(whole);
    ASSERT_EQ(full.code, 0) << full.err;
    ASSERT_FALSE(tree.output().empty());

    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        if (c.make == Make::Unreadable && geteuid() == 0)
            continue;   // root reads a file of mode 000
        tree.clear_work();
        const fs::path meta = tree.root / "PIC.MTF";
        fs::remove_all(meta);
        if (c.make == Make::Directory)
            fs::create_directory(meta);
        else if (c.make != Make::Missing)
            write_file(meta, c.bytes);
        if (c.make == Make::Unreadable)
            chmod(meta.c_str(), 0);
        RunPlan plan = whole;
        plan.args = {"META=" + meta.string(), "V=" + device.string()};
        RunResult r = run(plan);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_NE(r.err.find("The metafile " + meta.string() + " " + c.message), std::string::npos) << r.err;
        std::vector<std::string> files = tree.work_files();
        EXPECT_TRUE(files.empty()) << files.front();
        // A vector driver begins its file at BEGIN PICTURE; jetprint meets
        // the fault while it renders the first band, before any file.
        const bool begun = !c.sends_nothing && driver != "jetprint";
        EXPECT_EQ(count_of(r.err, "The incomplete output file "), begun ? 1u : 0u) << r.err;
        chmod(meta.c_str(), 0644);
    }
}

// A metafile cut between elements after its last picture (the sample chart
// without its END METAFILE, the last two bytes) is a fault as well, named
// with the file's end: the complete picture before it is delivered whole.
TEST_P(Metafiles, APictureBeforeAMissingEndIsDelivered)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    write_file(tree.root / "device.def", sample_definition(driver));
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {sample_chart().string(), (tree.root / "device.def").string()};
    plan.cwd = tree.work;
    plan.input_null = true;
    plan.limit_seconds = 60;
    RunResult whole = run(plan);
    ASSERT_EQ(whole.code, 0) << whole.err;
    const std::string complete = tree.output();
    ASSERT_FALSE(complete.empty());

    tree.clear_work();
    const std::string chart = read_file(sample_chart());
    ASSERT_EQ(chart.substr(chart.size() - 2), std::string("\x00\x40", 2));   // END METAFILE
    const fs::path meta = tree.root / "PIC.MTF";
    write_file(meta, chart.substr(0, chart.size() - 2));
    plan.args[0] = meta.string();
    RunResult r = run(plan);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("The metafile " + meta.string() +
                         " could not be processed:\nthe file ends at byte " + grouped(chart.size() - 2) +
                         " without END METAFILE."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(tree.output(), complete) << first_difference(tree.output(), complete);
}

// A vector driver's picture cut by a metafile fault is closed on a device
// like any other (PRN led to a file): when the closing write fails and the
// user gives up, the run ends as a failed output (exit code 2) with the
// port's own message, the device keeping the bytes before the failed one;
// the fault is still named.
class CutPictures : public ::testing::TestWithParam<const char *> {};

TEST_P(CutPictures, AFailedCloseIsGivenUpLikeAnyOther)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    write_file(tree.root / "device.def", as_device_port(sample_definition(driver)));
    const fs::path device = tree.root / "prn.out";
    write_file(device, "");
    const std::string chart = read_file(sample_chart());
    const fs::path meta = tree.root / "PIC.MTF";
    write_file(meta, chart.substr(0, chart.size() * 2 / 3));
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {"META=" + meta.string(), "V=" + (tree.root / "device.def").string()};
    plan.cwd = tree.work;
    plan.input_null = true;
    plan.limit_seconds = 60;
    plan.env = {"KGRS=PRN IS " + device.string() + ";PENS IS READY"};
    RunResult cut = run(plan);
    ASSERT_EQ(cut.code, 3) << cut.err;
    const std::string whole_cut = read_file(device);
    const size_t sent = whole_cut.size();
    ASSERT_GT(sent, 0u);

    // The last byte goes out when the port is closed: the closing flush fails.
    plan.input_null = false;
    plan.env.push_back("KGR_FAULT=" + std::to_string(sent) + ":10");
    plan.answers = {{RETRY_BUTTONS, "g"}, {"could not be processed", " "}};
    RunResult r = run(plan);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(count_of(r.err, RETRY_BUTTONS), 1u) << r.err;
    EXPECT_TRUE(read_file(device) == whole_cut.substr(0, sent - 1)) << read_file(device).size();
    EXPECT_TRUE(tree.work_files().empty()) << tree.work_files().front();
    EXPECT_NE(r.err.find("The metafile " + meta.string() + " could not be processed"), std::string::npos)
        << r.err;
}

TEST_P(Metafiles, AMetafileFromAFifoPlotsAsFromAFile)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    write_file(tree.root / "device.def", sample_definition(driver));
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {sample_chart().string(), (tree.root / "device.def").string()};
    plan.cwd = tree.work;
    plan.input_null = true;
    plan.limit_seconds = 60;
    RunResult file_run = run(plan);
    ASSERT_EQ(file_run.code, 0) << file_run.err;
    const std::string from_file = tree.output();
    tree.clear_work();

    const fs::path fifo = tree.root / "chart.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string chart = read_file(sample_chart());
    std::thread writer([&] { write_file(fifo, chart); });
    plan.args[0] = fifo.string();
    RunResult fifo_run = run(plan);
    writer.join();
    EXPECT_EQ(fifo_run.code, 0) << fifo_run.err;
    EXPECT_EQ(tree.output(), from_file) << "the body is read again for every pass";
}

// A metafile from a FIFO whose temporary copy in $TMPDIR cannot be made
// (the directory is missing) or written (it is larger than the files the
// driver may write) is reported as the copy's failure, with the directory
// and the reason of the call that failed, before anything is sent.
TEST_P(Metafiles, AFifoThatCannotBeCopiedSaysWhy)
{
    const std::string driver = GetParam();
    Tree tree(driver, false);
    write_file(tree.root / "device.def", sample_definition(driver));
    fs::create_directory(tree.root / "tmp");
    struct Case {
        const char *tmpdir;   // under the tree
        long file_size_limit;
        const char *reason;
    };
    const Case cases[] = {
        {"tmp", 1000, "File too large"},
        {"missing", 0, "No such file or directory"},
    };
    // More than the copy's stdio buffer holds, so that a write in the
    // middle of the copy meets the limit, not only the final flush.
    const std::string bytes = read_file(sample_chart()) + std::string(16384, '\0');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        const fs::path fifo = tree.root / "chart.fifo";
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] { write_file(fifo, bytes); });   // a write after the driver gave up fails
        RunPlan plan;
        plan.program = tree.program();
        plan.args = {"META=" + fifo.string(), "V=" + (tree.root / "device.def").string()};
        plan.cwd = tree.work;
        plan.input_null = true;
        plan.file_size_limit = c.file_size_limit;
        const fs::path tmpdir = tree.root / c.tmpdir;
        plan.env = {"TMPDIR=" + tmpdir.string()};
        RunResult r = run(plan);
        writer.join();
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_NE(r.err.find("The metafile " + fifo.string() +
                             " could not be copied to a temporary file in " + tmpdir.string() + ":\n" +
                             c.reason + "."),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(tree.work_files().empty());
        EXPECT_TRUE(fs::is_empty(tree.root / "tmp"));
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, Metafiles,
                         ::testing::Values("penplot", "filmrec", "blockplot", "jetprint"));
// blockplot is not among them: it sends its bytes in whole frames, and the
// cut chart fills none.
INSTANTIATE_TEST_SUITE_P(Drivers, CutPictures, ::testing::Values("penplot", "filmrec"));

}   // namespace
