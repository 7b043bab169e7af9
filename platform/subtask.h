// A piece of work that runs in a child process of the driver, a copy of it
// taken at the start, and sends its output back through a pipe: the driver
// goes on meanwhile (it passes the bytes on, answers Ctrl-Break) and can end
// the work at once, however long a library call in it lasts. The driver stays
// single-threaded. Owns the child, the pipe and a small shared record that
// brings the work's result back.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr size_t SUBTASK_RESULT_SIZE = 512;   // the record the work leaves for the driver

struct Subtask {
    int pid;        // the child, -1 = none
    int fd;         // reading end of its output, -1 = closed
    void *shared;   // SUBTASK_RESULT_SIZE bytes both processes see
};

// Starts work(context) in a child process. In the child the driver's
// handlers of SIGINT, SIGTERM and SIGHUP are gone (Ctrl-C is the driver's to
// answer; the child ends with it) and work writes its output with
// subtask_write and its result record with subtask_result; its return value
// is the end's. False (errno says why) and nothing started when no child can
// be made: the caller then does the work itself.
bool subtask_start(Subtask *t, bool (*work)(void *context), void *context);
// In the child: n bytes of the output, in order; false when the driver has
// gone.
bool subtask_write(const void *bytes, size_t n);
// In the child: the record (at most SUBTASK_RESULT_SIZE bytes) the driver
// gets at the end.
void subtask_result(const void *record, size_t n);

// Waits up to wait_ms for output: the bytes that came (at most size) into
// buf and their count, 0 when none came in that time, -1 when the output has
// ended (the work is over).
long subtask_read(Subtask *t, void *buf, size_t size, uint32_t wait_ms);
// After the end of the output: waits for the child, copies its record into
// record (size bytes) and frees what the work held; true when work returned
// true (false also when the child was ended otherwise).
bool subtask_finish(Subtask *t, void *record, size_t size);
// Ends the work at once (SIGKILL), waits for the child and frees what it held.
void subtask_kill(Subtask *t);
