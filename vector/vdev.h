// The VectorDevice interface: the entry points every vector device module
// supplies to the vector shell. Bool results are true for success; false means
// the device gave up (the shell callback then returns 6).
#pragma once
#include <cstdint>

#include "kit/types.h"

struct DeviceDefinition;
struct OutputPort;

// A rectangle in device units, inclusive on every side.
struct VRect {
    int32_t xmin, ymin, xmax, ymax;
};

// Life of the device module.
void vdev_init(const DeviceDefinition *def);   // once, after the progress window opened
void vdev_terminate();                         // first step of the exit routine

// Start-up queries.
int16_t vdev_carousel_size();   // pens in the carousel (pen slots 1..n)
bool vdev_pen_sort();           // true = draw the picture colour by colour
bool vdev_default_prompt();     // asked only when the options left the prompt off
int16_t vdev_default_handshake(const DeviceDefinition *def);   // serial port with handshake 0

// Job framing, in the order the shell calls them.
bool vdev_begin_picture(OutputPort *p);                             // after the port is opened
bool vdev_begin_page(OutputPort *p, int16_t page);                  // right after vdev_begin_picture
bool vdev_select_pen(OutputPort *p, int16_t slot, ColourEntry e);   // before a primitive or a colour pass
bool vdev_pen_park(OutputPort *p);                                  // after each picture, before a pen change
bool vdev_end_page(OutputPort *p, int16_t page);                    // after vdev_pen_park
bool vdev_end_picture(OutputPort *p);                               // after vdev_end_page

// Primitives (device units, already transformed).
bool vdev_line(OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int16_t line_type);
bool vdev_rect(OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);   // filled rectangle
bool vdev_circle(OutputPort *p, int32_t cx, int32_t cy, int32_t r);              // filled circle
bool vdev_circle_outline(OutputPort *p, int32_t cx, int32_t cy, int32_t r, int16_t line_type);
// Arc: the four words after r are always 0 (the vectors are not passed on).
bool vdev_arc(OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t, int32_t, int32_t, int32_t,
              int16_t line_type);
bool vdev_filled_box(OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
bool vdev_rounded_box(OutputPort *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Quarter arc from start to end (int32 degrees; only the sign of end - start counts).
bool vdev_arc90(OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t start, int32_t end,
                int16_t line_type);
// Quarter ring of outer radius r and the given ring width.
bool vdev_arc90_thick(OutputPort *p, int32_t cx, int32_t cy, int32_t r, int32_t width, int32_t start,
                      int32_t end);

// Text: spacing 1 = proportional, anything else fixed; rotated = the shell's rotated flag.
bool vdev_text(OutputPort *p, int32_t x, int32_t y, const char *text, int32_t height, int16_t spacing,
               bool rotated);
bool vdev_box_text(OutputPort *p, int32_t x, int32_t y, const VRect &box, const char *text, int32_t height,
                   int16_t spacing, bool rotated);                            // text clipped to the box
int32_t vdev_text_width(const char *text, int32_t height, int16_t spacing);   // device units
