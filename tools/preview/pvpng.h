// PNG output of the previewer: encodes an RGB image as an 8-bit PNG file
// image in memory with libpng. The caller owns the image and the bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/preview/pvraster.h"

// The PNG file of img into png; false with a message in error when libpng fails.
bool pv_png_encode(const PvImage &img, std::vector<uint8_t> &png, std::string &error);
