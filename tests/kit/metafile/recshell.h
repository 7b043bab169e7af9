// A recording shell for the interpreter tests: every shell call is logged as
// one line of text with its arguments, and answers a scripted status.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kit/metafile/shell.h"
#include "kit/types.h"
#include "tests/kit/types_print.h"

struct RecShell {
    std::vector<std::string> log;   // one line per call
    bool log_polls = false;         // polls are counted, logged on request
    int polls = 0;
    std::map<std::string, std::deque<RunStatus>> status;   // per call name: statuses to answer, then Go
};

// "c5" for the test palette's entry 5 (5, 0, 5, 5, 5), else all five words.
std::string rec_colour(const ColourEntry &c);

// The shell interface whose every entry logs its call in *shell.
ShellInterface rec_shell_interface(RecShell *shell);
