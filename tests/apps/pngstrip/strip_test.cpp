// The strips of frames: halving takes the mean of each 2x2 block, and the
// halves stand side by side with grey gaps, aligned to the top.
#include <gtest/gtest.h>

#include "apps/pngstrip/strip.h"

namespace {

vm::Image filled(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    vm::Image img;
    img.width = width;
    img.height = height;
    img.rgb.assign(std::size_t(width) * height * 3, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            img.dot(x, y)[0] = r;
            img.dot(x, y)[1] = g;
            img.dot(x, y)[2] = b;
        }
    }
    return img;
}

TEST(Strip, HalvingAveragesEachBlockAndDropsAnOddEdge) {
    vm::Image img = filled(5, 3, 0, 0, 0);
    img.dot(0, 0)[0] = 200;
    img.dot(1, 0)[0] = 100;
    img.dot(0, 1)[0] = 3;   // 303 / 4 rounds down to 75
    img.dot(4, 2)[1] = 255; // the odd last column and row go
    vm::Image h = pngstrip::half_size(img);
    ASSERT_EQ(h.width, 2);
    ASSERT_EQ(h.height, 1);
    EXPECT_EQ(h.dot(0, 0)[0], 75);
    EXPECT_EQ(h.dot(1, 0)[0], 0);
    for (uint8_t v : h.rgb) EXPECT_NE(v, 255);
}

TEST(Strip, FramesSideBySideWithGaps) {
    vm::Image a = filled(8, 4, 255, 0, 0), b = filled(4, 8, 0, 0, 255);
    vm::Image s = pngstrip::join({a, b});
    ASSERT_EQ(s.width, 4 + pngstrip::gap_dots + 2);
    ASSERT_EQ(s.height, 4);
    EXPECT_EQ(s.dot(0, 0)[0], 255);
    EXPECT_EQ(s.dot(3, 1)[0], 255);
    EXPECT_EQ(s.dot(4, 0)[0], pngstrip::gap_grey) << "the gap";
    EXPECT_EQ(s.dot(4 + pngstrip::gap_dots, 3)[2], 255) << "the second frame";
    EXPECT_EQ(s.dot(0, 2)[0], pngstrip::gap_grey) << "below the lower first frame";
}

TEST(Strip, NoFramesNoPicture) {
    vm::Image s = pngstrip::join({});
    EXPECT_EQ(s.width, 0);
    EXPECT_TRUE(s.rgb.empty());
}

}  // namespace
