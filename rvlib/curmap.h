// curmap: the cursor map, which switches the cursor's shape by screen
// region while it is on; the cursor animation; and the event map, whose
// cell under the hot spot im_event gives for a click. Both maps are one
// byte a cell, row by row; a row has 640 div cell width cells.
#ifndef RVLIB_CURMAP_H
#define RVLIB_CURMAP_H

#include <cstdint>

#include "platform/cpu.h"
#include "rvlib/mousedrv.h"

// A cursor table: map value v (1 to 255) selects element v - 1.
using CursolTable = cpu::far_data<const MouseCursolRecord>;

extern uint16_t sAnimeCounter;   // ticks left until the next frame
extern uint8_t sPatNo;           // the frame shown, from 0

// Sets the map and its cell size (a null map leaves them) and the table (a
// null table leaves it). 1 when a map or a table is set afterwards.
// Fault fixed: while the cell width or height is 0 or less the map step
// finds no cell and never switches the cursor (the tick never divides by
// it); mapOn stays as CursolMapChange set it.
int16_t SetCursolMap(cpu::far_data<const uint8_t> map, int16_t width, int16_t height,
                     cpu::far_data<const CursolTable> table);
// Switches the map on (low byte non-zero) or off; returns that byte.
int16_t CursolMapChange(int16_t flag);
// For the tick: 1 when the value under the image changed and was acted on.
int16_t CursolMapCheck(void);
// For the tick: 1 when it showed the next frame.
int16_t AnimeCheck(void);
// Sets the event map (null removes it) and its cell size.
void SetEventMap(cpu::far_data<const uint8_t> map, int16_t width, int16_t height);
// Waits for both buttons to be up, then for a click: the value of the cell
// under the hot spot for the left button, -1 for the right one, or -1 at
// once without an event map. Fault fixed: a cell size of 0 counts as no
// event map.
int16_t im_event(void);

#endif
