/*
 * Halves every frame first, because the strip's width and height follow from the halved sizes. The
 * strip is then filled with the gap's grey and the halves are copied over it row by row, so gaps
 * and the space below lower frames need no drawing of their own.
 */
#include "apps/pngstrip/strip.h"

#include <algorithm>

namespace pngstrip {

vm::Image half_size(const vm::Image &image) {
    vm::Image out;
    out.width = image.width / 2;
    out.height = image.height / 2;
    out.rgb.assign(std::size_t(out.width) * out.height * vm::rgb_bytes, 0);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            for (int c = 0; c < vm::rgb_bytes; ++c) {
                int sum = image.dot(2 * x, 2 * y)[c] + image.dot(2 * x + 1, 2 * y)[c] + image.dot(2 * x, 2 * y + 1)[c] +
                          image.dot(2 * x + 1, 2 * y + 1)[c];
                // Four bytes sum to at most 1020, so the quotient fits a byte.
                out.dot(x, y)[c] = uint8_t(sum / 4);
            }
        }
    }
    return out;
}

vm::Image join(const std::vector<vm::Image> &frames) {
    std::vector<vm::Image> halves;
    for (const vm::Image &f : frames) halves.push_back(half_size(f));
    vm::Image out;
    out.width = 0;
    out.height = 0;
    for (const vm::Image &h : halves) {
        out.width += h.width;
        out.height = std::max(out.height, h.height);
    }
    // Without the guard, size() - 1 would wrap for no frames and make the width negative.
    if (!halves.empty()) out.width += gap_dots * int(halves.size() - 1);
    out.rgb.assign(std::size_t(out.width) * out.height * vm::rgb_bytes, gap_grey);
    int left = 0;
    for (const vm::Image &h : halves) {
        for (int y = 0; y < h.height; ++y) std::copy_n(h.dot(0, y), std::size_t(h.width) * vm::rgb_bytes, out.dot(left, y));
        left += h.width + gap_dots;
    }
    return out;
}

}  // namespace pngstrip
