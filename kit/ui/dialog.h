// The drivers' dialogs: message boxes built from phrases with hot-key
// buttons, the output port's error boxes (with what the port tried and why
// it failed, when it can tell), the retry loop every port operation runs in
// and the settling of a port whose failure latched, the question before
// stopping (also the port's busy handler), and the progress window with its
// labels and bar (a ProgressWindow record its owner keeps).
#pragma once
#include <cstddef>
#include <cstdint>
#include "kit/text/format.h"
#include "kit/text/messages.h"
#include "kit/port/port.h"
#include "kit/types.h"

struct TextWindow;

// Label phrases of the progress window rows (section 4).
constexpr int PROGRESS_LABELS_RASTER[5] = {PHRASE_LABEL_STATUS, PHRASE_LABEL_PAGE, PHRASE_LABEL_BAND,
                                           PHRASE_LABEL_OUTPUT, PHRASE_LABEL_PROGRESS};
constexpr int PROGRESS_LABELS_VECTOR[5] = {PHRASE_LABEL_STATUS, PHRASE_LABEL_PAGE, PHRASE_LABEL_COLOUR,
                                           PHRASE_LABEL_OUTPUT, PHRASE_LABEL_NONE};

// The fields of progress_field: 0 closes the window, 1 opens it with its
// title, 2..5 are the rows of the labels above, 6 the bar.
inline constexpr int PROGRESS_CLOSE = 0;
inline constexpr int PROGRESS_TITLE = 1;
inline constexpr int PROGRESS_STATUS = 2;
inline constexpr int PROGRESS_PAGE = 3;
inline constexpr int PROGRESS_DETAIL = 4;   // the band (raster) or the colour (vector)
inline constexpr int PROGRESS_OUTPUT = 5;
inline constexpr int PROGRESS_BAR = 6;

// The progress window of a run: closed until field 1 opens it.
struct ProgressWindow {
    TextWindow *window;        // null while closed
    int width;                 // inner columns
    int label_width;           // longest label
    int last_percent;          // bar shown, -1 = none yet
    int update_counter;        // progress_update calls since the last redraw
    uint32_t last_update_ms;   // clock of the last redraw
    int labels[5];             // label phrases of the rows
};

// A closed window with the labels (PROGRESS_LABELS_RASTER when null).
void progress_init(ProgressWindow *p, const int *labels);

// When Esc or Ctrl-Break (bits of mask) was seen: asks whether to stop; true
// when the user chose to.
bool check_abort(int mask);
// Shows phrase number of section with button phrase bnum of bsec (0 = no
// buttons); returns the chosen button number, or 0.
int message_box_v(int section, int number, int bsec, int bnum, FmtArgs args);
// True = give up, false = try again, for a port status. With the port that
// failed, the box also says what the port met (a command's end, say), and
// giving up gives the port's job up (port_discard): an unfinished numbered
// file is removed, and the box says so.
bool port_error_box(PortStatus status, OutputPort *port = nullptr);
// After a run that ended inside a picture (a stop, a metafile fault, a device
// that gave up for a reason of its own): a numbered file the port began and
// did not complete is removed, since a file is whole or gone, and a box says
// so; true when it was. Nothing for a device, which keeps what it got.
bool port_remove_unfinished(OutputPort *port);
// The message of a port_open that failed: the no-port phrase and what the
// port tried (the file, device or command, where its name came from, the
// system's reason).
void port_open_error_box(const OutputPort *port);
// The busy handler the shells give their port (port_set_busy_handler): the
// stop question of check_abort, with Ctrl-Break only or with Esc too.
bool port_stop_question(void *context, uint32_t waited_ms, bool break_only);

// The retry loop of every port operation: runs operation() (a PortStatus)
// again while it fails and port_error_box says try again; false when the
// user gave up. Give the port whenever there is one.
template <class Operation>
bool port_retry(OutputPort *port, Operation operation)
{
    for (PortStatus e; (e = operation()) != PortStatus::Ok;)
        if (port_error_box(e, port))
            return false;
    return true;
}
template <class Operation>
bool port_retry(Operation operation)
{
    return port_retry(nullptr, operation);
}
// Settles a port after a device entry wrote to it: while it holds a failure
// (port_status), port_error_box decides; try again resumes the port (the
// device gets the bytes of a run without the failure), give up has the box
// give the job up. False when the user gave up; a null port has nothing to
// settle.
bool port_settle(OutputPort *port);

// Field PROGRESS_TITLE opens the window with text as title, 2..6 show text
// in row n - 2, PROGRESS_CLOSE closes it; other n do nothing. These three
// take a null window as a run without one (tests of the shells).
void progress_field(ProgressWindow *p, int n, const char *text);
void progress_percent(ProgressWindow *p, int percent);   // clamped to 0..100, as the bar
// Redraws the bar now and then (no window: only the question); UserStop when
// the user asked to stop, else Go.
RunStatus progress_update(ProgressWindow *p, int32_t total, int32_t done);

template <class... A>
int message_box(int section, int number, int bsec, int bnum, const A &...a)
{
    const FmtArg list[sizeof...(A) + 1] = {farg(a)..., FmtArg{}};
    return message_box_v(section, number, bsec, bnum, FmtArgs(list, sizeof...(A)));
}
