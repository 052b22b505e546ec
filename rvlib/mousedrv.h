// mousedrv: the bus-mouse driver. Its tick (INT 15h, 120 times a second)
// reads the mouse, two joysticks and, while keyboard emulation is on, a set
// of keys; moves the pointer inside the move area; and draws a software
// cursor into the graphics planes. Everything it knows is in MouseInfoTable.
#ifndef RVLIB_MOUSEDRV_H
#define RVLIB_MOUSEDRV_H

#include <cstddef>
#include <cstdint>

#include "platform/cpu.h"

// --- the public state -------------------------------------------------------

constexpr int16_t reserve_entries = 4;

// The driver's public record, laid out byte for byte as the original
// compiler packed it.
struct __attribute__((packed)) MouseInfo {
    uint8_t CursolOn;     // 1 while the cursor is on the screen; only the tick changes it
    int16_t x;            // left edge of the cursor image, dots
    int16_t y;            // top edge of the cursor image, lines
    uint16_t stat;        // state bits of the last tick (mouse_stat_*)
    int16_t maxX;         // right bound of the move area, for the hot spot
    int16_t maxY;         // bottom bound, for the hot spot
    int16_t minX;         // left bound less hotX: the lowest x
    int16_t minY;         // top bound less hotY
    uint8_t divX;         // divisor of the X count
    uint8_t divY;         // divisor of the Y count
    int8_t hotX;          // hot spot from the image's left edge
    int8_t hotY;          // hot spot from the image's top edge
    uint8_t size;         // size class 0, 1 or 2
    cpu::far_data<const uint8_t> patTop;   // first frame of the cursor record
    cpu::far_data<const uint8_t> pattern;  // the frame shown
    uint8_t anime;        // non-zero: the cursor is animated
    uint8_t patMax;       // frames of the cursor
    uint8_t animeTime;    // ticks per frame less one (sAnimeCounter's reload)
    uint8_t mapOn;        // non-zero while the cursor map is on
    uint8_t reserve;      // 0 after MouseInit; unused
    uint8_t mode;         // input mode bits (mouse_mode_*)
    int16_t reserveTable[reserve_entries][3];  // (0, 320, 320) after MouseInit; unused
};

// The offsets of the real-mode record, where a far pointer is four bytes;
// the host build's pointers are wider, so only the order holds there.
#define MOUSE_INFO_AT(field, offset) \
    static_assert(!cpu::far_pointers_are_real_mode || offsetof(MouseInfo, field) == (offset))
MOUSE_INFO_AT(CursolOn, 0);
MOUSE_INFO_AT(x, 1);
MOUSE_INFO_AT(y, 3);
MOUSE_INFO_AT(stat, 5);
MOUSE_INFO_AT(maxX, 7);
MOUSE_INFO_AT(maxY, 9);
MOUSE_INFO_AT(minX, 11);
MOUSE_INFO_AT(minY, 13);
MOUSE_INFO_AT(divX, 15);
MOUSE_INFO_AT(divY, 16);
MOUSE_INFO_AT(hotX, 17);
MOUSE_INFO_AT(hotY, 18);
MOUSE_INFO_AT(size, 19);
MOUSE_INFO_AT(patTop, 20);
MOUSE_INFO_AT(pattern, 24);
MOUSE_INFO_AT(anime, 28);
MOUSE_INFO_AT(patMax, 29);
MOUSE_INFO_AT(animeTime, 30);
MOUSE_INFO_AT(mapOn, 31);
MOUSE_INFO_AT(reserve, 32);
MOUSE_INFO_AT(mode, 33);
MOUSE_INFO_AT(reserveTable, 34);
#undef MOUSE_INFO_AT
static_assert(!cpu::far_pointers_are_real_mode || sizeof(MouseInfo) == 58);
static_assert(offsetof(MouseInfo, patTop) == 20, "the fields before the pointers are the same in both builds");

extern MouseInfo MouseInfoTable;

// State bits of `stat`, rebuilt at every tick.
constexpr uint8_t mouse_stat_left = 0x01;    // left button, joystick trigger 2, RETURN or Z
constexpr uint8_t mouse_stat_right = 0x02;   // right button, trigger 1, SPACE, X or ten-key 0
constexpr uint8_t mouse_stat_middle = 0x04;  // middle button, joystick bit 6, ESC or HELP
constexpr uint8_t mouse_stat_extra = 0x08;   // joystick bit 7, HOME CLR or TAB
constexpr uint8_t mouse_stat_up = 0x10;
constexpr uint8_t mouse_stat_down = 0x20;
constexpr uint8_t mouse_stat_left_move = 0x40;
constexpr uint8_t mouse_stat_right_move = 0x80;
constexpr uint8_t mouse_right_button = mouse_stat_right;

// Bits of `mode`.
constexpr uint8_t mouse_mode_keys = 0x01;       // keyboard emulation on
constexpr uint8_t mouse_mode_joy_dirs = 0x02;   // direction bits only with a stick or key active
constexpr uint8_t mouse_mode_joy_still = 0x04;  // sticks and keys do not move the pointer

// The joystick byte; 1 means active.
constexpr uint8_t joy_up = 0x01;
constexpr uint8_t joy_down = 0x02;
constexpr uint8_t joy_left = 0x04;
constexpr uint8_t joy_right = 0x08;
constexpr uint8_t joy_trigger1 = 0x10;
constexpr uint8_t joy_trigger2 = 0x20;
constexpr uint8_t joy_left_right = 0x40;   // left and right at once
constexpr uint8_t joy_up_down = 0x80;      // up and down at once

// --- cursor records ---------------------------------------------------------

// A cursor record ("MCD"): a 16-byte header, then the frames. A frame is
// five planes of rows x pattern bytes, plane after plane: colours C0 to C3,
// then the keep plane F.
struct MouseCursolRecord {
    char signature[3];    // "MCD"
    uint8_t unused3;
    uint8_t size;         // size class
    int8_t hotX;
    int8_t hotY;
    uint8_t anime;        // non-zero: frames shown in turn
    uint8_t frames;
    uint8_t frameTime;    // units of 10 ticks
    uint8_t unused10[6];
    uint8_t data[1];      // the frames, one after another
};
static_assert(offsetof(MouseCursolRecord, signature) == 0);
static_assert(offsetof(MouseCursolRecord, unused3) == 3);
static_assert(offsetof(MouseCursolRecord, size) == 4);
static_assert(offsetof(MouseCursolRecord, hotX) == 5);
static_assert(offsetof(MouseCursolRecord, hotY) == 6);
static_assert(offsetof(MouseCursolRecord, anime) == 7);
static_assert(offsetof(MouseCursolRecord, frames) == 8);
static_assert(offsetof(MouseCursolRecord, frameTime) == 9);
static_assert(offsetof(MouseCursolRecord, unused10) == 10);
static_assert(offsetof(MouseCursolRecord, data) == 16);

constexpr uint8_t cursol_classes = 3;
constexpr uint8_t cursol_planes = 5;      // C0-C3, F
constexpr uint8_t colour_planes = 4;
constexpr uint8_t keep_plane = 4;
// By size class: rows, pattern bytes per row, frame bytes.
constexpr int16_t cursol_rows[cursol_classes] = {16, 24, 32};
constexpr int16_t cursol_pattern_bytes[cursol_classes] = {2, 3, 4};
constexpr int16_t cursol_frame_bytes(uint8_t size)
{
    return int16_t(cursol_rows[size] * cursol_pattern_bytes[size] * cursol_planes);
}
static_assert(cursol_frame_bytes(0) == 160 && cursol_frame_bytes(1) == 360 && cursol_frame_bytes(2) == 640);
constexpr int16_t cursol_plane_bytes_max = 32 * 4;
constexpr int16_t cursol_back_bytes_max = 32 * 5 * colour_planes;

// The built-in cursor, one class-0 frame: 160 bytes.
constexpr int16_t default_cursol_bytes = 160;
extern const uint8_t *DefaultMouseCursol;

// --- the module state shared by the tick and the calls -----------------------

constexpr int16_t key_groups = 16;
constexpr int16_t key_group_shift = 14;   // 0 SHIFT | 1 CAPS | 2 KANA | 3 GRPH | 4 CTRL

// The cursor request: none, hide or show.
constexpr uint8_t cursol_request_none = 0xFF;
constexpr uint8_t cursol_request_hide = 0;
constexpr uint8_t cursol_request_show = 1;

extern uint8_t sKeyGroup[key_groups];
extern uint8_t sMouseRaw[3];          // buttons (bits 7-4, 0 pressed), X count, Y count
extern uint8_t sIsJoyStick;
extern uint8_t sInMouseInt;
extern cpu::far_ptr Int15hOld;
extern uint8_t sKeyModeSave;
extern volatile uint8_t sCursolRequest;
extern uint8_t sPauseCount;
extern uint8_t sBackSaved;
extern uint8_t sChangeCursol;

// --- the driver (Int15hHandler, MouseInit, MousePurge) -----------------------

// Initialises the record and the cursor (reinit 0) and takes the mouse
// interrupt at 120 Hz; reinit non-zero only takes the interrupt again.
// Returns 1 when a sound board's OPN answered, else 0.
int16_t MouseInit(int16_t reinit);
// Takes the cursor off, masks IR5, stops the interface's interrupt, puts
// INT 15h back and switches keyboard emulation off; the result is that of
// ChangeKeyMode(0). The timer period stays as it is.
int16_t MousePurge(void);
// The tick.
void Int15hHandler(cpu::regs &frame);

void ReadMouseCounter(void);
void KeySense(void);
uint8_t KeyToJoy(void);
int16_t JoyInit(void);
uint8_t GetJoyStick(int16_t n);

// --- the software cursor -----------------------------------------------------

// Each posts its request to the tick and returns once the tick carried it out.
void MouseCursolOn(void);
void MouseCursolOff(void);
void MouseCursolPause(void);
void MouseCursolResume(void);
// Null selects the built-in cursor. A record without "MCD", or of a class
// above 2, is refused: the shape stays (fault fixed: no buffer is overrun).
void SetMouseCursol(cpu::far_data<const MouseCursolRecord> record);
void SetCursolMask(void);
void InitDefaultCursol(void);
// Shared with the cursor map: the built-in cursor in force (patMax kept),
// or a record loaded as SetMouseCursol loads it (1), or refused (0). Both
// move minX and minY by the change of the hot spot; neither builds the mask.
void SelectDefaultCursol(void);
int16_t LoadCursolRecord(cpu::far_data<const MouseCursolRecord> record);
// For the tick; x and y are 0 or more.
void SaveCursolBack(int16_t x, int16_t y);
void RestoreCursolBack(int16_t x, int16_t y);
void MakeCursolImage(int16_t x, int16_t y);
void PutCursol(int16_t x, int16_t y);

// --- position, move area and modes -------------------------------------------

// The record GetMouse fills, packed as MouseInfoTable is: five bytes, the
// same in both builds.
struct __attribute__((packed)) MouseData {
    uint8_t stat;   // state bits
    int16_t mx;     // hot-spot x, dots
    int16_t my;     // hot-spot y, lines
};
static_assert(offsetof(MouseData, stat) == 0);
static_assert(offsetof(MouseData, mx) == 1);
static_assert(offsetof(MouseData, my) == 3);
static_assert(sizeof(MouseData) == 5);

struct MoveSphere {
    int16_t left;
    int16_t right;
    int16_t top;
    int16_t bottom;
};
static_assert(offsetof(MoveSphere, left) == 0 && offsetof(MoveSphere, right) == 2);
static_assert(offsetof(MoveSphere, top) == 4 && offsetof(MoveSphere, bottom) == 6 && sizeof(MoveSphere) == 8);

// The state byte; fills `data` (hot spot) when it is not null.
uint8_t GetMouse(cpu::far_data<MouseData> data);
// Places the image's left and top edges, clamped to minX..maxX, minY..maxY.
int16_t SetMouse(int16_t x, int16_t y);
// The move area of the hot spot, inclusive corners in either order, kept
// on the screen (fault fixed: an area wholly off the screen becomes the
// screen edge nearest to it).
void SetMouseMoveSphere(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// The area as a record, which may lie anywhere in memory.
void SetMouseMoveSphereStruct(cpu::far_data<const MoveSphere> sphere);
// minX, maxX, minY, maxY as stored (left and top less the hot spot), into a
// record anywhere in memory.
void GetMouseMoveSphere(cpu::far_data<MoveSphere> sphere);
// Sets or clears mode bits 02h and 04h from the same bits of `flags`, with
// interrupts disabled, so that no write to `mode` from interrupt context
// falls between its read and its write.
void ChangeMode(int16_t flags);
// Keyboard emulation on (low byte non-zero) or off; 1 if it was on.
int16_t ChangeKeyMode(int16_t on);
// Group 14 of the key state ANDed with the low byte of `mask`.
int16_t GetShiftKey(int16_t mask);

#endif
