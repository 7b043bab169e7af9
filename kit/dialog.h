// The drivers' dialogs: message boxes built from phrases with hot-key
// buttons, the output port's error box, the question before stopping, and the
// progress window with its labels and bar. Owns the progress window state.
#pragma once
#include <cstddef>
#include <cstdint>
#include "kit/format.h"

// Label phrases of the progress window rows (section 4); 65535 (-1) is the
// vector drivers' fifth row.
constexpr int PROGRESS_LABELS_RASTER[5] = {110, 111, 112, 114, 124};
constexpr int PROGRESS_LABELS_VECTOR[5] = {110, 111, 113, 114, -1};

// When Esc or Ctrl-Break (bits of mask) was seen: asks whether to stop; true
// when the user chose to.
struct OutputPort;

bool check_abort(int mask);
// Shows phrase number of section with button phrase bnum of bsec (0 = no
// buttons); returns the chosen button number, or 0.
int message_box_v(int section, int number, int bsec, int bnum, FmtArgs args);
// True = give up, false = try again, for a port error code.
bool port_error_box(int code);
// Queues one byte in the retry loop every device module uses: port_put again
// while it fails and port_error_box says try again; false when the user gave up.
bool port_put_retrying(OutputPort *port, uint8_t byte);
// The same for n bytes in order, each byte retried as port_put_retrying does.
bool port_put_retrying_bytes(OutputPort *port, const uint8_t *bytes, size_t n);

// n = 1 opens the window with text as title, 2..6 show text in row n - 2,
// 0 closes it; other n do nothing.
void progress_field(int n, const char *text);
void progress_percent(int p);   // p clamped to 0..100, as a bar in row 4
// Redraws the bar now and then; -3 when the user asked to stop, else 0.
int16_t progress_update(void *context, int32_t total, int32_t done);
// Chooses the label phrase table (PROGRESS_LABELS_RASTER is the default).
void progress_set_labels(const int labels[5]);

template <class... A>
int message_box(int section, int number, int bsec, int bnum, const A &...a)
{
    const FmtArg list[sizeof...(A) + 1] = {farg(a)..., FmtArg{}};
    return message_box_v(section, number, bsec, bnum, FmtArgs(list, sizeof...(A)));
}
