// The generated schedule-like chart of the driver benchmarks: a fixed
// pseudo-random sequence of chart elements as metafile clear text, and the
// metafile compiled from it.
#pragma once
#include <filesystem>
#include <string>

// Clear text of a metafile of pictures, each holding copies times the same
// body of elements chart elements (polylines, texts, some in boxes, filled
// rectangles and circles, circle outlines from two half arcs, attribute
// changes) on the VDC extent (0,0)-(32000,20000).
std::string bench_chart(int elements, int copies, int pictures);

// The chart compiled into the file path; false (with a message on standard
// error) when it does not compile or cannot be written.
bool bench_write_chart(const std::filesystem::path &path, int elements, int copies, int pictures);
