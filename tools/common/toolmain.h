// The frame of a host tool's main: opens /dev/null on a standard descriptor
// the tool was started without, runs the tool and turns an exception that
// escaped it (memory exhausted on a huge input) into a message on standard
// error and the tool's own exit code for a failure, so that no tool ends on
// an abort; a file grown past the file size limit is a failed write ("File
// too large"), not a signal.
#pragma once

// Runs body(argc, argv) and returns its exit code, or failure_code after an
// exception; tool names the messages.
int toolmain_run(const char *tool, int argc, char **argv, int (*body)(int, char **), int failure_code);
