// The output sent to a command (a KGRS value beginning with '|') by the real
// drivers: the sample chart with each sample definition on the DOS device PRN
// (pen sorting off, so that a device gets exactly what a file gets), PRN
// bound to a command. A command that stores its input gets the bytes of a
// numbered-file run; a command that fails, stops reading or does not exist is
// an output failure (exit code 2) whose message names the command and how it
// ended, with no retry offered and no crash, headless with its input at its
// end or with retries typed; a job given up ends its command. Neither the
// definition's file name nor anything of the metafile can start a command.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "faultrig.h"

using namespace faultrig;

namespace {

// The sample definition with pen sorting off, as a file (kind 4) or on PRN.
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

struct CommandRig {
    Tree tree;
    fs::path def, out, said;
    explicit CommandRig(const std::string &driver, bool printer = false) : tree(driver, false)
    {
        def = tree.root / "device.def";
        out = tree.root / "job.bin";
        said = tree.root / "said";
        std::string d = definition(driver, true);
        if (printer)   // the BIOS printer port instead of the DOS device
            replace_once(d, "$3\n(1) (0) (2)\n(10) (0) (0)\n", "$3\n(1) (0) (0)\n(2) (0) (0)\n");
        write_file(def, d);
    }
    // A run with the channel bound to the command; "%o" in it stands for the
    // output file, "%s" for a file the command may write a word into.
    RunPlan plan(std::string command, const char *key = "PRN") const
    {
        for (size_t at; (at = command.find("%o")) != std::string::npos;)
            command.replace(at, 2, "'" + out.string() + "'");
        for (size_t at; (at = command.find("%s")) != std::string::npos;)
            command.replace(at, 2, "'" + said.string() + "'");
        RunPlan p;
        p.program = tree.program();
        p.args = {sample_chart().string(), def.string()};
        p.cwd = tree.work;
        p.env = {std::string("KGRS=") + key + " IS |" + command};
        return p;
    }
};

// The bytes of a numbered-file run with the same definition, made once.
const std::string &file_output(const std::string &driver)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(driver);
    if (it != made.end())
        return it->second;
    Tree tree(driver, false);
    write_file(tree.root / "file.def", definition(driver, false));
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {sample_chart().string(), (tree.root / "file.def").string()};
    plan.cwd = tree.work;
    plan.input_null = true;
    RunResult r = run(plan);
    EXPECT_EQ(r.code, 0) << r.err;
    return made[driver] = tree.output();
}

class PrintCommand : public ::testing::TestWithParam<const char *> {};

// A command that stores its input gets every byte, in order, through the
// DOS device and through the printer port; nothing is said but the end.
TEST_P(PrintCommand, StoredInputEqualsTheFileOutput)
{
    const std::string driver = GetParam();
    const std::string &ref = file_output(driver);
    ASSERT_GT(ref.size(), 1000u);
    for (bool printer : {false, true}) {
        SCOPED_TRACE(printer ? "printer port LPT1" : "DOS device PRN");
        CommandRig rig(driver, printer);
        RunPlan plan = rig.plan("cat > %o", printer ? "LPT1" : "PRN");
        plan.input_null = true;
        RunResult r = run(plan);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.code, 0) << r.err;
        std::string got = read_file(rig.out);
        EXPECT_TRUE(got == ref) << first_difference(got, ref);
        EXPECT_EQ(r.err.find("print command"), std::string::npos) << r.err;
        EXPECT_TRUE(rig.tree.work_files().empty());
    }
}

// Commands that fail: exit code 2, the message names the command and how it
// ended, no retry is offered (a spooler that went away cannot take the
// rest), and the driver is never ended by SIGPIPE. Each headless with its
// input at its end, and with retries typed at every retry box.
TEST_P(PrintCommand, FailingCommandsEndTheOutputWithTheirStory)
{
    const std::string driver = GetParam();
    const std::string &ref = file_output(driver);
    struct Failure {
        const char *what;
        const char *command;
        std::vector<std::string> words;   // what the message holds ("%c" = the command)
        size_t stored;                    // bytes the output file holds, npos = all
    };
    // A command that stops reading is met by a write when the output does
    // not fit in the pipe (penplot's), else at the close, which finds the
    // bytes it left in the pipe; a command that does not exist is met by a
    // write or at the close, as it happens.
    const char *const stopped =
        "Error on the output port!\nThe print command \"%c\" stopped reading before the "
        "output was complete.\nThe print command \"%c\" ended with status 0.";
    const Failure failures[] = {
        {"exits with an error",
         "cat > %o && exit 3",
         {"Error on the output port!\nThe print command \"%c\" ended with status 3."},
         std::string::npos},
        {"stops reading after a few bytes", "head -c 10 > %o", {stopped}, 10},
        {"stops reading and ends well", "head -c 100 > /dev/null", {stopped}, 0},
        {"does not exist",
         "no-such-kgr-spooler -d office",
         {"no-such-kgr-spooler: not found", "Error on the output port!\nThe print command \"%c\"",
          "\"%c\" ended with status 127."},
         0},
    };
    for (const Failure &f : failures)
        for (bool typed : {false, true}) {
            SCOPED_TRACE(std::string(f.what) + (typed ? ", retries typed" : ", input at its end"));
            CommandRig rig(driver);
            RunPlan plan = rig.plan(f.command);
            if (typed)
                plan.standing = {{RETRY_BUTTONS, "r"}, {"Error on the output port!", "r"}};
            else
                plan.input_null = true;
            RunResult r = run(plan);
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.signal, 0) << "ended by a signal";
            EXPECT_EQ(r.code, 2) << r.err;
            std::string command = plan.env[0].substr(plan.env[0].find('|') + 1);
            EXPECT_EQ(count_of(r.err, "Error on the output port!"), 1u) << r.err;
            for (std::string words : f.words) {
                for (size_t at; (at = words.find("%c")) != std::string::npos;)
                    words.replace(at, 2, command);
                EXPECT_NE(r.err.find(words), std::string::npos) << words << "\n" << r.err;
            }
            EXPECT_EQ(count_of(r.err, RETRY_BUTTONS), 0u) << r.err;
            std::string got = read_file(rig.out);
            std::string expected = f.stored == std::string::npos ? ref : ref.substr(0, f.stored);
            EXPECT_TRUE(got == expected) << first_difference(got, expected);
        }
}

// A retryable error while the command takes the output: retry loses and
// doubles nothing; give up ends the command (TERM) before its input ends,
// so that a spooler drops the unfinished job.
TEST_P(PrintCommand, RetryKeepsTheJobGiveUpEndsTheCommand)
{
    const std::string driver = GetParam();
    const std::string &ref = file_output(driver);
    const std::string fault = "KGR_FAULT=" + std::to_string(ref.size() / 2) + ":10";
    // "ready" once its trap is set, and cat running once bytes reached the
    // output: only then is the box answered (a SIGTERM while the shell
    // starts cat may be lost in the new process before it becomes cat).
    const char *command = "trap 'echo stopped > %s' TERM && echo ready > %s && cat > %o && echo ended > %s";
    for (const char *key : {"r", "g"}) {
        SCOPED_TRACE(key);
        CommandRig rig(driver);
        RunPlan plan = rig.plan(command);
        plan.env.push_back(fault);
        bool answered = false;
        plan.on_tick = [&](Running &running) {
            if (!answered && count_of(running.err, RETRY_BUTTONS) > 0 && read_file(rig.said) == "ready\n" &&
                !read_file(rig.out).empty())
                answered = write(running.in_fd, key, 1) == 1;
        };
        RunResult r = run(plan);
        EXPECT_TRUE(answered);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(count_of(r.err, RETRY_BUTTONS), 1u) << r.err;
        if (*key == 'r') {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(read_file(rig.out) == ref) << first_difference(read_file(rig.out), ref);
            EXPECT_EQ(read_file(rig.said), "ended\n");
        } else {
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_EQ(read_file(rig.said), "stopped\n");
            EXPECT_LT(read_file(rig.out).size(), ref.size());
        }
    }
}

// A driver started with SIGCHLD ignored (a disposition a parent can leave
// over exec, under which an ended child is reaped at once) still learns how
// its command ended: a failure is a failure, a success a success.
TEST(PrintCommandSignals, ACommandsEndIsLearntWithSigchldIgnored)
{
    const std::string &ref = file_output("penplot");
    struct Case {
        const char *command;
        int code;
        const char *words;   // "" = nothing said of the command
    };
    const Case cases[] = {
        {"cat > %o && exit 3", 2, "ended with status 3."},
        {"cat > %o", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        CommandRig rig("penplot");
        RunPlan plan = rig.plan(c.command);
        plan.input_null = true;
        plan.sigchld_ignored = true;
        RunResult r = run(plan);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (*c.words)
            EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("print command"), std::string::npos) << r.err;
        EXPECT_TRUE(read_file(rig.out) == ref) << first_difference(read_file(rig.out), ref);
    }
}

// A driver ended by SIGTERM or SIGHUP in the middle of a job ends its
// command first (SIGTERM to the command's group), so that a spooler never
// takes the partial job for a whole one; the driver still ends by the
// signal it got. The command takes nothing for a few seconds (the driver
// waits to write), then stores its input and says it completed; a SIGTERM
// makes it say so instead.
TEST(PrintCommandSignals, ADriverEndedBySignalEndsItsCommandFirst)
{
    const char *command = "trap 'echo terminated > %s && exit 1' TERM && echo ready > %s && sleep 5 && "
                          "cat > %o && echo complete > %s";
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        CommandRig rig("penplot");
        RunPlan plan = rig.plan(command);
        plan.input_null = true;
        plan.limit_seconds = 20;
        // The signal comes a while after "ready", once the shell waits for
        // its sleep (a SIGTERM while it starts sleep may be lost in the new
        // process, and the trap would come only after the pause).
        bool sent = false;
        std::chrono::steady_clock::time_point ready{};
        plan.on_tick = [&](Running &running) {
            if (ready == std::chrono::steady_clock::time_point{} && read_file(rig.said) == "ready\n")
                ready = std::chrono::steady_clock::now();
            if (!sent && ready != std::chrono::steady_clock::time_point{} &&
                std::chrono::steady_clock::now() - ready > std::chrono::milliseconds(300))
                sent = kill(running.pid, sig) == 0;
        };
        RunResult r = run(plan);
        EXPECT_TRUE(sent);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, sig) << r.err;
        EXPECT_EQ(read_file(rig.said), "terminated\n");
        EXPECT_TRUE(read_file(rig.out).empty()) << read_file(rig.out).size() << " bytes stored";
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, PrintCommand,
                         ::testing::Values("penplot", "filmrec", "blockplot", "jetprint"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

// A command that takes nothing more, and one that does not end: Esc is
// answered within a bound while the driver waits for it, and "stop" ends
// the command, so that a hung spooler never holds the driver.
TEST(PrintCommandWaits, EscWhileTheCommandHoldsTheOutput)
{
    struct Wait {
        const char *what;
        const char *command;
    };
    // penplot's output is larger than a pipe holds: the first command
    // leaves it waiting to write, the second waiting at the close.
    const Wait waits[] = {{"while writing", "head -c 1000 > %o && sleep 30"},
                          {"at the close", "cat > %o && sleep 30"}};
    const std::string &ref = file_output("penplot");
    for (const Wait &w : waits) {
        SCOPED_TRACE(w.what);
        CommandRig rig("penplot");
        RunPlan plan = rig.plan(w.command);
        plan.limit_seconds = 20;
        auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point typed{}, asked{};
        plan.on_tick = [&](Running &r) {
            auto now = std::chrono::steady_clock::now();
            // Two seconds are long enough to be stuck in either wait.
            if (typed == std::chrono::steady_clock::time_point{} && now - start > std::chrono::seconds(2)) {
                if (write(r.in_fd, "\033", 1) == 1)
                    typed = now;
            }
            if (asked == std::chrono::steady_clock::time_point{} && count_of(r.err, ABORT_QUESTION) > 0)
                asked = now;
        };
        plan.answers = {{ABORT_BUTTONS, "y"}};
        RunResult r = run(plan);
        EXPECT_FALSE(r.timed_out);
        ASSERT_NE(typed, std::chrono::steady_clock::time_point{});
        ASSERT_NE(asked, std::chrono::steady_clock::time_point{}) << r.err;
        EXPECT_LT(std::chrono::duration<double>(asked - typed).count(), 2.0) << "the question came late";
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
        std::string got = read_file(rig.out);
        EXPECT_TRUE(ref.compare(0, got.size(), got) == 0) << first_difference(got, ref);
    }
}

// A command that never reads and never ends gets the retry question after
// 10 seconds without a byte taken, at the close as during a write (a job
// that fits in the pipe meets it at the close); giving up ends it.
TEST(PrintCommandWaits, ACommandThatNeverReadsIsAsked)
{
    CommandRig rig("filmrec");   // less than a pipe holds
    ASSERT_LT(file_output("filmrec").size(), 65536u);
    RunPlan plan = rig.plan("trap 'echo stopped > %s' TERM && sleep 100000");
    plan.input_null = true;
    plan.limit_seconds = 40;
    auto start = std::chrono::steady_clock::now();
    RunResult r = run(plan);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 2) << r.err;
    std::string command = plan.env[0].substr(plan.env[0].find('|') + 1);
    EXPECT_NE(r.err.find("The output device is not ready (time-out).\nCheck that it is switched on and "
                         "connected.\nThe print command \"" +
                         command + "\" took nothing for 10 seconds.\n   " + RETRY_BUTTONS),
              std::string::npos)
        << r.err;
    EXPECT_EQ(count_of(r.err, RETRY_BUTTONS), 1u) << r.err;
    EXPECT_LT(took, 30.0);
    for (int i = 0; i < 200 && read_file(rig.said).empty(); ++i)
        usleep(10000);   // the trap runs once its sleep has ended
    EXPECT_EQ(read_file(rig.said), "stopped\n");
}

// The numbered file's name comes from the definition: a name that begins
// with '|' is only a file name, whatever port kind reads it.
TEST(PrintCommandSources, TheDefinitionsFileNameNeverStartsACommand)
{
    const std::string &ref = file_output("penplot");
    Tree tree("penplot", false);
    std::string d = definition("penplot", false);
    replace_once(d, "(11) (0) (PLOT.PLT)", "(11) (0) (|touch PWNED.PLT)");
    write_file(tree.root / "device.def", d);
    RunPlan plan;
    plan.program = tree.program();
    plan.args = {sample_chart().string(), (tree.root / "device.def").string()};
    plan.cwd = tree.work;
    plan.input_null = true;
    RunResult r = run(plan);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(tree.work_files(), std::vector<std::string>{"|touc001.PLT"});
    EXPECT_TRUE(read_file(tree.work / "|touc001.PLT") == ref);
    // The same name as a DOS device's output file: opened as a file, or not at all.
    replace_once(d, "$3\n(1) (0) (4)\n", "$3\n(1) (0) (2)\n");
    write_file(tree.root / "device.def", d);
    tree.clear_work();
    r = run(plan);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("The output file |touc001.PLT could not be opened"), std::string::npos) << r.err;
    for (const auto &e : fs::recursive_directory_iterator(tree.root))
        EXPECT_EQ(e.path().filename().string().find("PWNED"), std::string::npos) << e.path();
}

}   // namespace
