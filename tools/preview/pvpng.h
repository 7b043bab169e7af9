// PNG output of the previewer: writes an RGB image as an 8-bit PNG file with
// libpng. The caller owns the image and the file name.
#pragma once
#include <string>

#include "tools/preview/pvraster.h"

// Writes img to path; false with a message in error when the file cannot be written.
bool pv_png_write(const PvImage &img, const char *path, std::string &error);
