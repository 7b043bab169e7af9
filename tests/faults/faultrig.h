// The rig of the fault tests: a private copy of the product tree per test,
// the sample device definitions with small edits, and a driver process run
// headless with its standard input as a pipe, its standard error read until
// a dialog's text appears and the dialog answered, every wait bounded.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace faultrig {

namespace fs = std::filesystem;

fs::path dist();                            // the built product tree
std::string read_file(const fs::path &p);   // whole file, "" when missing
void write_file(const fs::path &p, const std::string &bytes);
std::string sample_definition(const std::string &driver);   // data/devices/<driver>.def
fs::path sample_chart();                                    // <build>/samples/CHART.MTF

// Replaces the first occurrence of from by to; false when it is missing.
bool replace_once(std::string &text, const std::string &from, const std::string &to);
// The definition's port section with kind 2 (DOS device PRN) instead of the file.
std::string as_device_port(std::string definition);

// A temporary directory holding DRIVERS/<driver>, TEXT/ and GRAPHICS/ copied
// from the product tree, and an empty work/ directory; removed at the end.
struct Tree {
    fs::path root, work;
    std::string driver;
    fs::path installed;   // the built driver when the product is not copied
    // copy_product false: the built driver itself runs, only work/ is made.
    explicit Tree(const std::string &driver_name, bool copy_product = true);
    ~Tree();
    Tree(const Tree &) = delete;
    Tree &operator=(const Tree &) = delete;
    fs::path program() const { return installed.empty() ? root / "DRIVERS" / driver : installed; }
    fs::path data(const std::string &relative) const { return root / relative; }
    // The only file the driver wrote into work/ ("" when none or several).
    std::string output() const;
    std::vector<std::string> work_files() const;
    void clear_work() const;   // empties work/ for the next run
};

// One answer: typed when the nth appearance of marker (counting the answers
// with the same marker before it) is on standard error.
struct Answer {
    std::string marker;
    std::string keys;
};

struct Running;

struct RunPlan {
    fs::path program;
    std::vector<std::string> args;
    fs::path cwd;
    std::vector<std::string> env;   // "NAME=value" added
    std::vector<Answer> answers;    // typed in order
    std::vector<Answer> standing;   // typed at every appearance of their marker
    bool input_null = false;        // stdin /dev/null instead of a pipe
    std::vector<int> closed;        // standard descriptors (0, 1, 2) the driver starts without
    int limit_seconds = 15;         // safety net: the driver is killed after this
    long file_size_limit = 0;       // bytes a file may grow to (RLIMIT_FSIZE, SIGXFSZ ignored), 0 = none
    bool sigchld_ignored = false;   // started with SIGCHLD ignored, as some parents leave it over exec
    // Called about every 20 ms and whenever something arrived, until the end.
    std::function<void(Running &)> on_tick;
};

struct Running {
    pid_t pid = -1;
    std::string err;   // standard error so far
    std::string out;   // standard output so far
    int in_fd = -1;    // write end of standard input, -1 when closed
};

struct RunResult {
    int code = -1;    // exit code, -1 when the driver did not exit normally
    int signal = 0;   // the signal that ended it, if any
    bool timed_out = false;
    std::string err, out;
};

RunResult run(const RunPlan &plan);

size_t count_of(const std::string &text, const std::string &what);
// Readable first difference of two byte strings, for failure messages.
std::string first_difference(const std::string &a, const std::string &b);

// Texts of the delivered phrases the tests look for.
inline const char *const RETRY_BUTTONS = "Give up (G)      Retry (R)";
inline const char *const ABORT_BUTTONS = "Yes, stop (Y)      No, go on (N)";
inline const char *const ABORT_QUESTION = "Stop the output?";
inline const char *const PEN_DIALOG = "Enter or F10 = continue, Esc = stop";

}   // namespace faultrig
