// The standard descriptors of a program: at its start each of 0, 1 and 2
// that is closed is opened on /dev/null, so that no file the program opens
// later takes the place of standard input, output or error (a phrases file
// read as key presses, a report written into a file that was read).
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (for
// reading as 0, for writing as 1 and 2); called first thing, before the
// program opens anything. False when one could not be opened (it stays
// closed, and the program goes on as it would have).
bool stdfds_open_closed();
