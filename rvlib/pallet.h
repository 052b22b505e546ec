// pallet: the 16-colour analog palette and the resident palette block.
//
// A palette record is 16 entries of green, red, blue (0 to 15 each), 48
// bytes; in records given to SetPalletAll an entry whose green byte is 16 or
// more is skipped. All colours go through the resident palette block, a
// 5-paragraph DOS block marked "pal98 grb" that programs in memory share.
// Every function does nothing while there is no block.
#ifndef RVLIB_PALLET_H
#define RVLIB_PALLET_H

#include <cstdint>

#include "platform/cpu.h"

constexpr int16_t pallet_colors = 16;
constexpr int16_t pallet_record_bytes = pallet_colors * 3;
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

#endif
