// A recording VectorDevice for the vector tests: every entry is implemented
// and it draws its own dashes (each line is logged with its line type);
// lines, pen selections and text calls are logged, and the device can be
// told to give up at its n-th line. RecVector is a vector shell drawing on
// such a device, as the tests of the shell's pieces hold it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vector/vdev.h"
#include "vector/vshell.h"

struct RecLine {
    int32_t x1, y1, x2, y2;
    int16_t type;
    bool operator==(const RecLine &o) const = default;
};

struct RecText {
    int32_t x, y;
    VRect box;   // box text only
    std::string text;
    int32_t height;
    int16_t spacing;
    bool rotated;
    bool boxed;
};

struct RecDevice {
    std::vector<RecLine> lines;
    std::vector<int16_t> pens;        // slots given to select_pen
    std::vector<std::string> calls;   // names of the other entries, in order
    std::vector<RecText> texts;
    std::vector<std::vector<int32_t>> args;   // arguments of the other drawing entries
    int fail_at_line = 0;                     // 1-based line number that fails; 0 = never
    bool fail_pen = false;
    bool fail_other = false;      // every entry besides line and pen fails
    int32_t text_width = 0;       // answer of text_width
    std::vector<double> angles;   // start and end of every open arc, in order
};

// The recording device with rec as its context: a carousel of 8, no pen
// sorting, no prompt.
VectorDevice rec_device(RecDevice *rec);
// An open_arc entry for a test that gives it to the device: logged as
// "open_arc" with cx, cy, r and the line type, its angles in angles.
bool rec_open_arc(const VectorDevice *d, OutputPort *p, const VOpenArc &arc);

// A vector shell on a recording device: no transform, the clip rectangle
// empty, a carousel of 8, pen-sort mode off.
struct RecVector {
    RecDevice rec;
    VectorDevice device = rec_device(&rec);
    VectorShell vs;
    RecVector()
    {
        vshell_init(&vs, &device);
        vs.carousel = 8;
    }
    RecVector(const RecVector &) = delete;
    RecVector &operator=(const RecVector &) = delete;
    void rec_reset() { rec = RecDevice{}; }   // empties the log and clears every failure switch
    // The shell takes the device's record again after a test changed it.
    void retake_device() { vshell_take_device(&vs, &device); }
};
