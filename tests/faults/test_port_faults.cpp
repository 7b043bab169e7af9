// Port errors met by the real drivers: each driver plots the sample chart with
// its sample definition while the channel fault hook (KGR_FAULT) makes one
// byte fail. Retryable errors answered "retry" must leave the device with
// exactly the bytes of a fault-free run; "give up" ends with exit code 2 and
// nothing sent from the failed byte on; fatal errors end at once, exit code 2,
// with their message. A device keeps what it got before the failed byte; the
// numbered file the driver created is removed when the job is given up, and
// the message says so. The numbered file, a DOS device (PRN bound to a plain
// file through KGRS) and the BIOS printer (LPT1 bound to a plain file) are
// all used: the file port writes blocks, the device and printer ports single
// bytes (the printer tries a timed-out byte again by itself), so their retry
// paths differ.
//
// Injection points (byte numbers of the fault-free output, 1 = the first):
//   driver     first  set-up            inside                         queue edge  last
//   penplot    1      3 (";:A U ...")   middle of the plot             513         N
//   filmrec    1      3 (picture start) middle of the picture          513         N
//   blockplot  1      3 (first frame)   byte 5 of the second frame     513         N
//   jetprint   1      3 ("\033E...")    inside the 10th raster row     513         N
// 513 is the first byte of the second 512-byte queue load. The file port
// takes every point; the DOS device and the printer the first, inside and
// last ones (fatal codes: inside only).
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "faultrig.h"

using namespace faultrig;

namespace {

enum class Port { File, Device, Printer };

struct DriverCase {
    const char *driver;
    Port port;
};

void PrintTo(const DriverCase &c, std::ostream *os)
{
    *os << c.driver
        << (c.port == Port::File     ? " to a file"
            : c.port == Port::Device ? " to a DOS device"
                                     : " to a printer");
}

std::string case_name(const ::testing::TestParamInfo<DriverCase> &info)
{
    Port p = info.param.port;
    return std::string(info.param.driver) + (p == Port::File     ? "_file"
                                             : p == Port::Device ? "_device"
                                                                 : "_printer");
}

// The definition, the environment and the way to read back what the device got.
struct Rig {
    Tree tree;
    std::string definition;
    fs::path device;   // the file behind the DOS device or printer, else empty
    bool printer = false;
    Rig(const DriverCase &c) : tree(c.driver, false)
    {
        definition = sample_definition(c.driver);
        if (c.port == Port::Device) {
            definition = as_device_port(definition);
            device = tree.root / "prn.out";
        }
        if (c.port == Port::Printer) {
            replace_once(definition, "$3\n(1) (0) (4)\n(10) (0) (7)\n", "$3\n(1) (0) (0)\n(2) (0) (0)\n");
            device = tree.root / "lpt1.out";
            printer = true;
        }
        write_file(tree.root / "device.def", definition);
    }
    RunPlan plan(const std::string &fault) const
    {
        RunPlan s;
        s.program = tree.program();
        s.args = {sample_chart().string(), (tree.root / "device.def").string()};
        s.cwd = tree.work;
        if (!fault.empty())
            s.env.push_back("KGR_FAULT=" + fault);
        if (!device.empty())
            s.env.push_back((printer ? "KGRS=LPT1 IS " : "KGRS=PRN IS ") + device.string());
        // Pen sorting to a device other than a file asks for the pens first.
        s.standing = {{PEN_DIALOG, "\r"}};
        return s;
    }
    // Clears the previous run's output; a DOS device must exist beforehand.
    void reset() const
    {
        tree.clear_work();
        if (!device.empty())
            write_file(device, "");
    }
    std::string received() const { return device.empty() ? tree.output() : read_file(device); }
    // The numbered file of a file run: the sample's name with 001 (every
    // sample name has at most five characters before its dot).
    std::string numbered_name() const
    {
        size_t at = definition.find("(11) (0) (");
        std::string name = definition.substr(at + 10, definition.find(')', at + 10) - at - 10);
        return name.substr(0, name.find('.')) + "001" + name.substr(name.find('.'));
    }
    // After a give-up: a DOS device or printer holds exactly the bytes before
    // the failed one (nth); the numbered file is gone and the message says so
    // (a box without buttons after the removal, a retry box before it).
    void expect_given_up(const RunResult &r, size_t nth, const std::string &ref, bool retry_box) const
    {
        if (device.empty()) {
            EXPECT_TRUE(tree.work_files().empty()) << tree.work_files()[0];
            std::string said = retry_box
                                   ? "Giving up removes the incomplete output file " + numbered_name() + "."
                                   : "The incomplete output file " + numbered_name() + " was removed.";
            EXPECT_EQ(count_of(r.err, said), 1u) << r.err;
            return;
        }
        std::string got = received();
        EXPECT_TRUE(got == ref.substr(0, nth - 1)) << first_difference(got, ref.substr(0, nth - 1));
        EXPECT_EQ(r.err.find("incomplete output file"), std::string::npos) << r.err;
    }
};

// Fault-free output per driver and port, made once.
const std::string &reference(const DriverCase &c)
{
    static std::map<std::string, std::string> made;
    std::string key = case_name({c, 0});
    auto it = made.find(key);
    if (it != made.end())
        return it->second;
    Rig s(c);
    s.reset();
    RunPlan plan = s.plan("");
    RunResult r = run(plan);
    EXPECT_EQ(r.code, 0) << r.err;
    return made[key] = s.received();
}

// Byte number of the first byte of the k-th occurrence of what, counting from 1.
size_t occurrence(const std::string &text, const std::string &what, int k)
{
    size_t at = std::string::npos;
    for (size_t from = 0; k > 0; --k, from = at + 1)
        if ((at = text.find(what, from)) == std::string::npos)
            return 0;
    return at + 1;
}

// The "inside" point of the table above.
size_t inside_point(const std::string &driver, const std::string &ref)
{
    if (driver == "blockplot")
        return 1011 + 5 < ref.size() ? 1011 + 5 : ref.size() / 2;
    if (driver == "jetprint") {
        size_t row = occurrence(ref, "\033*b", 10);   // "\033*b<count>V" then the data
        size_t letter = ref.find_first_of("VW", row);
        return letter == std::string::npos ? 0 : letter + 1 + 3;
    }
    return ref.size() / 2;
}

std::vector<size_t> points(const std::string &driver, const std::string &ref)
{
    return {1, 3, inside_point(driver, ref), 513, ref.size()};
}

// The points used with a port kind. A device or printer run writes byte by
// byte and so costs far more than a file run: those take the first, inside
// and last points only, and the fatal codes only inside.
std::vector<size_t> points(const DriverCase &c, const std::string &ref, bool fatal)
{
    if (c.port == Port::File)
        return points(c.driver, ref);
    if (fatal)
        return {inside_point(c.driver, ref)};
    return {1, inside_point(c.driver, ref), ref.size()};
}

std::string fault(size_t nth, int code) { return std::to_string(nth) + ":" + std::to_string(code); }

const char *retry_message(int code)
{
    return code == 13 ? "The printer is out of paper." : "The output device is not ready (time-out).";
}

// The printer port itself tries a byte up to six times while it times out,
// so one failed attempt with code 11 never reaches the user.
bool retried_silently(const DriverCase &c, int code) { return c.port == Port::Printer && code == 11; }

class PortFaults : public ::testing::TestWithParam<DriverCase> {};

TEST_P(PortFaults, ReferenceRunIsWhole)
{
    const std::string &ref = reference(GetParam());
    ASSERT_GT(ref.size(), 1100u);   // long enough for every point of the table
    for (size_t p : points(GetParam().driver, ref))
        EXPECT_TRUE(p >= 1 && p <= ref.size()) << p;
}

// Retry after a retryable error: every byte arrives once, in order.
TEST_P(PortFaults, RetryLosesAndDoublesNothing)
{
    const std::string &ref = reference(GetParam());
    Rig s(GetParam());
    for (int code : {10, 11, 13})
        for (size_t nth : points(GetParam(), ref, false)) {
            SCOPED_TRACE("fault " + fault(nth, code));
            s.reset();
            RunPlan plan = s.plan(fault(nth, code));
            plan.answers = {{RETRY_BUTTONS, "r"}};
            RunResult r = run(plan);
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(count_of(r.err, RETRY_BUTTONS), retried_silently(GetParam(), code) ? 0u : 1u) << r.err;
            if (!retried_silently(GetParam(), code)) {
                EXPECT_NE(r.err.find(retry_message(code)), std::string::npos) << r.err;
            }
            std::string got = s.received();
            EXPECT_TRUE(got == ref) << first_difference(got, ref);
        }
}

// Give up: exit code 2, and the device holds exactly the bytes before the
// failed one (each port hands over every byte before the fault); the
// unfinished numbered file is removed.
TEST_P(PortFaults, GiveUpSendsNothingFromTheFailedByteOn)
{
    const std::string &ref = reference(GetParam());
    Rig s(GetParam());
    for (int code : {10, 11, 13})
        for (size_t nth : points(GetParam(), ref, false)) {
            SCOPED_TRACE("fault " + fault(nth, code));
            s.reset();
            RunPlan plan = s.plan(fault(nth, code));
            plan.answers = {{RETRY_BUTTONS, "g"}};
            RunResult r = run(plan);
            EXPECT_FALSE(r.timed_out);
            std::string got = s.received();
            if (retried_silently(GetParam(), code)) {   // no question to give up on
                EXPECT_EQ(r.code, 0) << r.err;
                EXPECT_EQ(count_of(r.err, RETRY_BUTTONS), 0u) << r.err;
                EXPECT_TRUE(got == ref) << first_difference(got, ref);
                continue;
            }
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_EQ(count_of(r.err, RETRY_BUTTONS), 1u) << r.err;
            s.expect_given_up(r, nth, ref, true);
        }
}

// Fatal errors: no question, their own message, exit code 2, nothing after.
TEST_P(PortFaults, FatalErrorsEndTheOutput)
{
    struct Fatal {
        int code;
        const char *message;
    };
    constexpr Fatal fatals[] = {{5, "The output cannot be opened!"},
                                {6, "Error on the output port!"},
                                {7, "The disk is full!"},
                                {12, "Error on the output port!"}};
    const std::string &ref = reference(GetParam());
    Rig s(GetParam());
    for (const Fatal &f : fatals)
        for (size_t nth : points(GetParam(), ref, true)) {
            SCOPED_TRACE("fault " + fault(nth, f.code));
            s.reset();
            RunPlan plan = s.plan(fault(nth, f.code));
            plan.answers = {{f.message, " "}};   // the box closes on any key
            RunResult r = run(plan);
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_EQ(count_of(r.err, RETRY_BUTTONS), 0u) << r.err;
            EXPECT_EQ(count_of(r.err, f.message), 1u) << r.err;
            s.expect_given_up(r, nth, ref, false);
        }
}

// A file the system stops growing (a file size limit: each write past it
// fails, as on a full disk): the unfinished file is removed and the box says
// so. A limit the whole output fits in leaves the complete file alone.
class FileFaults : public ::testing::TestWithParam<DriverCase> {};

TEST_P(FileFaults, FileTheSystemCutsShortIsRemoved)
{
    const std::string &ref = reference(GetParam());
    Rig s(GetParam());
    for (size_t limit : {size_t{700}, ref.size() - 1, ref.size()}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        s.reset();
        RunPlan plan = s.plan("");
        plan.file_size_limit = static_cast<long>(limit);
        plan.answers = {{"Error on the output port!", " "}};
        RunResult r = run(plan);
        EXPECT_FALSE(r.timed_out);
        if (limit == ref.size()) {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(s.received() == ref) << first_difference(s.received(), ref);
            EXPECT_EQ(r.err.find("incomplete output file"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(count_of(r.err, "Error on the output port!"), 1u) << r.err;
        s.expect_given_up(r, 0, ref, false);
    }
}

const DriverCase driver_cases[] = {
    {"penplot", Port::File},     {"filmrec", Port::File},      {"blockplot", Port::File},
    {"jetprint", Port::File},    {"penplot", Port::Device},    {"filmrec", Port::Device},
    {"blockplot", Port::Device}, {"jetprint", Port::Device},   {"penplot", Port::Printer},
    {"filmrec", Port::Printer},  {"blockplot", Port::Printer}, {"jetprint", Port::Printer},
};

INSTANTIATE_TEST_SUITE_P(Drivers, PortFaults, ::testing::ValuesIn(driver_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Drivers, FileFaults, ::testing::ValuesIn(driver_cases, driver_cases + 4), case_name);

// The keys of the retry box: button 1 (give up) is G, g and Esc, and an
// input that has run out; R, r and Enter try again.
TEST(PortFaultKeys, EveryKeyOfTheRetryBox)
{
    struct Key {
        const char *keys;   // nullptr: standard input exhausted
        bool retry;
    };
    constexpr Key keys[] = {{"R", true},  {"r", true},     {"\r", true},    {"G", false},
                            {"g", false}, {"\033", false}, {nullptr, false}};
    DriverCase c{"penplot", Port::File};
    const std::string &ref = reference(c);
    Rig s(c);
    size_t nth = ref.size() / 3;
    for (const Key &k : keys) {
        SCOPED_TRACE(k.keys ? k.keys : "(exhausted)");
        s.reset();
        RunPlan plan = s.plan(fault(nth, 10));
        if (k.keys)
            plan.answers = {{RETRY_BUTTONS, k.keys}};
        else
            plan.input_null = true;
        RunResult r = run(plan);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.code, k.retry ? 0 : 2) << r.err;
        if (k.retry)
            EXPECT_EQ(s.received(), ref);
        else
            s.expect_given_up(r, nth, ref, true);
    }
}

// Keys typed before the box appears are eaten by the keyboard polls between
// elements, so they do not answer it: the box still waits for its own key.
TEST(PortFaultKeys, KeysTypedEarlyDoNotAnswerTheBox)
{
    DriverCase c{"filmrec", Port::File};
    const std::string &ref = reference(c);
    Rig s(c);
    s.reset();
    size_t nth = ref.size() / 2;
    RunPlan plan = s.plan(fault(nth, 11));
    plan.answers = {{"", "xyz"}, {RETRY_BUTTONS, "r"}};   // "" is there from the start
    RunResult r = run(plan);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(s.received(), ref);
}

// A KGR_FAULT value that is not "<nth>:<code>" with nth >= 1 and a code of
// 1 to 255 arms nothing: the run is the fault-free one.
TEST(PortFaultHook, MalformedValueArmsNothing)
{
    DriverCase c{"filmrec", Port::File};
    const std::string &ref = reference(c);
    Rig s(c);
    for (const char *value : {"abc", "0:10", "5:", "5:0", "5:300", "7:10x", ":10", "-1:10", "5;10"}) {
        SCOPED_TRACE(value);
        s.reset();
        RunPlan plan = s.plan(value);
        plan.input_null = true;
        RunResult r = run(plan);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(s.received(), ref);
    }
}

}   // namespace
