// ginit: the PC-98 machine layer. The probe of the machine and DOS with its
// set-up and tear-down (GraphInit/GraphPurge), the critical-error dialogue on
// text page 2, and the vertical-sync tick with frame waits and user hooks.
#ifndef RVLIB_GINIT_H
#define RVLIB_GINIT_H

#include <cstdint>

#include "platform/cpu.h"

// --- machine facts: written once by GraphInit, 0 at program load ---------

extern uint8_t sIs16Color;      // 054Ch bit 2 clear
extern uint8_t sIsGRCG;         // 054Ch bit 1 clear
extern uint8_t sIsEGC;          // 054Dh bit 6 clear
extern uint8_t sGDCClock;       // 054Dh bit 2 set
extern uint8_t sGDCClockDip;    // port 31h bit 7 clear
extern uint8_t sCPUMode;        // 1: 80186 or later, or an Intel CPU; 0: 8086 class
extern uint8_t sDispMode;       // 0501h bit 3 set
extern uint8_t sCurrentDrive;   // 0 = A:
extern uint16_t sDosVersion;    // major high, minor low
extern uint8_t sIsMEGDOS;       // DOS reports 2.00
extern uint8_t sIsFDD;          // running from a floppy
extern uint8_t sFDDDrive;       // first 1 MB floppy drive, 1 = A:; 0 none
extern uint8_t sNoFDDDrive;     // number of 1 MB floppy drives
extern int32_t sDriveCapacity;  // total bytes of the current drive
extern int32_t sDriveFree;      // free bytes of the current drive
extern uint16_t sFreeMemory;    // largest free DOS block, paragraphs

constexpr int16_t ank_chars = 256;
constexpr int16_t ank_rows = 16;
// The ANK font, character k row r at k * 16 + r; read only by GraphInit(1).
extern uint8_t AnkCGPattern[ank_chars * ank_rows];

extern cpu::far_ptr Int0ahOld;  // INT 0Ah before GraphInit
extern cpu::far_ptr Int24hOld;  // INT 24h before GraphInit

// --- critical-error dialogue ----------------------------------------------

// The game disk being read, 0 for disk A; named by the not-ready message.
// Set by the application; nothing here changes it.
extern uint8_t sAccessDisk;
// "ドライブＡ：" and "ディスクＡ："; byte 9 is the letter's second byte,
// patched to 60h + n for the n-th letter before every message.
constexpr int16_t name_letter_index = 9;
extern char sDrive[13];
extern char sDisk[13];

// --- set-up and tear-down --------------------------------------------------

// Graphics to 640x400 16-colour analog, probes the machine and DOS into the
// facts above, reads the ANK font when `ank` is non-zero, hooks INT 0Ah and
// INT 24h, selects graphics page 0 and sets up the resident palette.
// Leaves interrupts enabled.
void GraphInit(int16_t ank);
// Restores INT 0Ah and INT 24h and gives back the resident palette block.
// Display modes and the IR2 mask stay as GraphInit set them.
void GraphPurge(void);

// --- text screen -----------------------------------------------------------

// Blanks text VRAM cells to white, shown spaces: 0 both pages, 2 page 2,
// any other value page 1.
void ClearTextVram(int16_t page);
// Writes `text` into the code plane of page 1 (page 0) or page 2 (any other
// value) from column x, row y; attributes stay. No clipping: past column 79
// the text goes on in the next row.
void PutStringText(int16_t page, int16_t x, int16_t y, const char *text);

// --- interrupt entries ------------------------------------------------------

// INT 24h: shows the error on text page 2, waits for a key, answers retry.
void Int24hHandler(cpu::regs &frame);
// INT 0Ah: re-arms the vertical sync, counts the frame, chains, runs hooks.
void Int0ahHandler(cpu::regs &frame);

// --- vertical-sync hooks and waits ------------------------------------------

constexpr int16_t user_func_slots = 3;
// Places `func`, to be called every `period` frames (0 means 65,536), in the
// lowest free slot. 1 when placed, 0 when all three are taken.
int16_t SetUserFunc(cpu::far_proc func, int16_t period);
// Frees the lowest slot holding `func`. 1 when found, 0 otherwise.
int16_t ResetUserFunc(cpu::far_proc func);
// Returns after `frames` (taken modulo 256) vertical-sync interrupts; 0
// returns at once. Needs GraphInit's handler and interrupts enabled.
void CompulsoryWait(int16_t frames);
// CompulsoryWait, except that it returns at once when, at the call, SHIFT or
// CAPS is reported down or the right button pressed.
void AnyWait(int16_t frames);

#endif
