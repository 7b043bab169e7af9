// Tests of work in a child process: its output comes back whole and in
// order with its result record and its end; a read waits no longer than
// asked; a kill ends a work that would never end, at once; a work whose
// process ends otherwise is a failed one.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/subtask.h"

namespace {

struct Work {
    std::string output;   // written in pieces of at most 1000 bytes
    std::string record;
    bool result;
    bool hang = false;    // then never ends
    bool crash = false;   // then ends by a signal after its output
};

bool run_work(void *context)
{
    const Work *w = static_cast<const Work *>(context);
    for (size_t at = 0; at < w->output.size(); at += 1000)
        if (!subtask_write(w->output.data() + at, std::min<size_t>(1000, w->output.size() - at)))
            return false;
    subtask_result(w->record.data(), w->record.size() + 1);
    while (w->hang)
        pause();
    if (w->crash)
        raise(SIGKILL);
    return w->result;
}

// Everything the child sends until its output ends.
std::string read_all(Subtask *t)
{
    std::string got;
    char buf[4096];
    for (long n; (n = subtask_read(t, buf, sizeof buf, 1000)) != -1;)
        got.append(buf, static_cast<size_t>(n));
    return got;
}

TEST(Subtask, OutputRecordAndEndComeBack)
{
    std::string big(200000, '\0');   // more than a pipe holds
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 % 251);
    struct Case {
        const char *what;
        Work work;
        bool ends_well;
    };
    const Case cases[] = {
        {"done", {big, "the record", true}, true},
        {"failed", {"part", "why it failed", false}, false},
        {"no output", {"", "", true}, true},
        {"ended by a signal", {"part", "left behind", true, false, true}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Subtask t;
        ASSERT_TRUE(subtask_start(&t, run_work, const_cast<Work *>(&c.work)));
        EXPECT_TRUE(read_all(&t) == c.work.output);
        char record[SUBTASK_RESULT_SIZE] = {};
        EXPECT_EQ(subtask_finish(&t, record, sizeof record), c.ends_well);
        EXPECT_EQ(std::string(record), c.work.record);
        EXPECT_EQ(t.pid, -1);
    }
}

TEST(Subtask, AWaitIsBoundedAndAKillEndsTheWorkAtOnce)
{
    Work w{"", "never", true, true};
    Subtask t;
    ASSERT_TRUE(subtask_start(&t, run_work, &w));
    char buf[16];
    EXPECT_EQ(subtask_read(&t, buf, sizeof buf, 50), 0);   // nothing came in that time
    const pid_t child = t.pid;
    subtask_kill(&t);
    EXPECT_EQ(t.pid, -1);
    EXPECT_EQ(kill(child, 0), -1) << "the child still runs";
    EXPECT_EQ(subtask_read(&t, buf, sizeof buf, 50), -1);
    EXPECT_FALSE(subtask_finish(&t, nullptr, 0));
}

}   // namespace
