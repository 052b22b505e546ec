// pallet: the 16-colour analog palette and the resident palette block, and
// the screen transitions over it: the fades (fade.cpp), the text-layer wipes
// (wipe.cpp) and the star fades (hosi.cpp).
//
// A palette record is 16 entries of green, red, blue (0 to 15 each), 48
// bytes; in records given to SetPalletAll or to the fades in, an entry whose
// green byte is 16 or more is skipped. All colours go through the resident
// palette block, a 5-paragraph DOS block marked "pal98 grb" that programs in
// memory share. Every palette function does nothing while there is no block.
//
// The fades, the wipes and the star fades pace themselves with the
// vertical-sync tick: they need GraphInit's handler and interrupts enabled.
// The fades write the palette ports without protection against
// interruption, and the star fade's hook writes them from the tick: while
// either runs, no hook of the caller's may write the palette (a precondition
// on the caller, not checked).
#ifndef RVLIB_PALLET_H
#define RVLIB_PALLET_H

#include <cstdint>

#include "platform/cpu.h"
#include "platform/io.h"
#include "rvlib/pc98io.h"

constexpr int16_t pallet_colors = 16;
constexpr int16_t pallet_entry_bytes = 3;          // green, red, blue
constexpr int16_t pallet_record_bytes = pallet_colors * pallet_entry_bytes;
constexpr uint8_t pallet_component_max = 15;      // the full intensity of a component
constexpr uint8_t pallet_skip_mark = 0x10;   // green >= 10h: leave the entry

// Layout of the resident palette block.
constexpr uint16_t respal_paragraphs = 5;
constexpr uint16_t respal_off_signature = 0x00;   // "pal98 grb" and 00h
constexpr uint16_t respal_signature_bytes = 10;
constexpr uint16_t respal_signature_match = 9;    // bytes compared when searching
constexpr uint16_t respal_off_level = 0x0A;       // brightness, percent
constexpr uint16_t respal_off_pallet = 0x10;      // the stored palette record

// The first memory control block (segment : 0).
cpu::far_ptr GetMCBStartAddress(void);
// Allocates and marks a new block, owned by this program, level 0.
void MakeResidentPallet(void);
// Frees the block if this program made it; a found block is left alone.
void PurgeResidentPallet(void);
// Finds a block another program made, or makes one.
void SetupResidentPallet(void);
// Shows the stored palette at `level` percent; returns the previous level
// (0 when there is no block).
uint8_t PalletControl(uint8_t level);
// Stores and shows one colour (palette number 0-15) and sets the level to 100.
void SetPallet(const uint8_t *grb, int16_t num);
// Stores and shows every entry without the skip mark; level 100.
void SetPalletAll(const uint8_t *record);
void SetBlack(void);
void SetWhite(void);
// Copies the stored (unscaled) palette into `record`.
void GetPalletAll(uint8_t *record);

// The block now in use (null when none) and whether this program made it.
cpu::far_ptr ResidentPalletAddress(void);

// Selects register `num` and writes green, red and blue to it, in the
// hardware's order. Shared by the files of the palette module; inline, as
// the fades' steps write it sixteen times.
inline void pallet_out(uint8_t num, uint8_t green, uint8_t red, uint8_t blue)
{
    io::outp(port_palette_number, num);
    io::outp(port_palette_green, green);
    io::outp(port_palette_red, red);
    io::outp(port_palette_blue, blue);
}
// Stores entry `num` (0-15) of the block and then shows it; needs a block.
void pallet_store_out(uint8_t num, const uint8_t *grb);

// A rectangle of text cells on the 80 x 25 screen.
struct TextRect {
    int16_t col, row;     // top left
    int16_t cols, rows;   // 0 or less: empty
};
// The cells of a rectangle given in dots, negative dots counted as 0:
// columns x1/8 to x2/8 - `right_cols`, rows y1/16 to y2/16, clipped to the
// screen. Shared by the wipes (right_cols 2) and the star fades (1).
TextRect TextRectOfDots(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t right_cols);

// --- fades (fade.cpp) -----------------------------------------------------
//
// 16 steps; after each, CompulsoryWait(speed / 16), so a speed below 16 does
// not wait. None changes the block's level byte.

// From the stored colours at full brightness to white (black), one level a
// step for every component; the block is not written. Returns the block's
// level as it was (0 when there is no block).
uint8_t WhiteOut(uint8_t speed);
uint8_t BlackOut(uint8_t speed);
// From white (black) to `target` under a floor falling from 15 (a ceiling
// rising from 0); every value is stored in the block and shown. Entries with
// the skip mark are left alone, register and block.
void WhiteIn(uint8_t speed, const uint8_t *target);
void BlackIn(uint8_t speed, const uint8_t *target);

// --- text-layer wipes (wipe.cpp) -------------------------------------------
//
// Cover (WipeIn) or uncover (WipeOut) a rectangle of text page 1 with block
// characters in text colour `colour` (low three bits). The rectangle is given
// in graphics dots: columns x1/8 to x2/8 - 2, rows y1/16 to y2/16, clipped to
// the 80 x 25 screen (negative dots count as 0); an empty one does nothing.
// Directions 0-3 change every cell at once through eight shapes, speed / 8
// frames apart; 4-7 sweep an edge row by row or column by column, about
// `speed` frames in all. Other directions do nothing.
void WipeIn(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t direction, uint8_t colour, uint8_t speed);
void WipeOut(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t direction, uint8_t colour, uint8_t speed);

// --- star fades (hosi.cpp) -------------------------------------------------

// Shared by the star fade and its hook.
extern uint8_t spal[pallet_record_bytes];   // the working palette
extern uint16_t sBW;                        // 0 towards black, 1 towards white
extern volatile uint8_t sHosiTime;          // hook calls left
extern volatile uint8_t flip;               // 0-3; a palette step when it returns to 0
extern volatile uint8_t sTimeOut;           // set by the hook when the time is up

// The palette drifts one level every fourth call of HosiStep (every third
// frame) for `time` calls, while stars in black (white) are scattered over
// the rectangle, given in dots like the wipes'; then the rectangle's
// characters are cleared. Returns after 3 x (time + 1) frames. The resident
// block is never written. Needs a free hook slot and at least 4 columns
// (x2/8 - x1/8) and one row inside the screen; otherwise it returns at once
// and changes nothing.
void HosiBlackOut(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t time);
void HosiWhiteOut(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t time);
// The star fade's vertical-sync hook, registered for period 3 while one runs.
void HosiStep(void);

#endif
