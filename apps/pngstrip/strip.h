// Strips of frames for the README pictures: screenshots shrunk to half size
// and set side by side, left to right in the order given.
#pragma once

#include <vector>

#include "vm/view/render.h"

namespace pngstrip {

constexpr int gap_dots = 4;                 // between two frames
constexpr uint8_t gap_grey = 0x80;          // the gap's colour, each of red, green, blue

// Each 2x2 block of dots becomes one, the mean of the four (rounded down);
// an odd last row or column is dropped.
vm::Image half_size(const vm::Image &image);

// The frames, each at half size, in one row with gaps between them; the
// strip is as high as the highest frame, lower ones aligned to the top with
// the gap's colour below. No frames give an empty picture.
vm::Image join(const std::vector<vm::Image> &frames);

}  // namespace pngstrip
