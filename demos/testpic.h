// testpic: the test picture of the demonstration programs: sixteen colour
// bars in the graphics planes, under a few rows of text, so that palette
// changes and text-layer transitions both show.
//
//   text rows 0-1     black band; row 0 the caller's title
//   text rows 2-20    bars of colours 0 to 15, 40 dots (5 cells) each
//   text row 21       black band with the colour numbers under the bars
//   text rows 22-23   the bars again, colours 15 down to 0
//   text row 24       black band with a line of text
#ifndef DEMOS_TESTPIC_H
#define DEMOS_TESTPIC_H

#include <cstdint>

#include "rvlib/pallet.h"
#include "rvlib/pc98io.h"

// The picture's colours as a palette record (green, red, blue): 0 black,
// 1-7 the seven colours at level 8, 8 grey, 9-15 the seven at full level.
extern const uint8_t TestPicPallet[pallet_record_bytes];

// A title fills at most one text row.
constexpr int16_t testpic_title_bytes = text_cols + 1;

// Draws the picture into graphics page 0 (the page GraphInit shows), blanks
// text page 1 and writes the rows of text, `title` in row 0. Leaves the
// palette alone: the caller shows TestPicPallet, or starts a fade from it.
// Needs GraphInit.
void DrawTestPic(const char *title);

#endif
