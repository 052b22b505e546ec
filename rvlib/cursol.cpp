// mousedrv: the software cursor. The tick saves the background under the
// cursor, composes the frame over it and draws it through the GRCG's tile
// mode; the application's calls post a request to the tick and wait for it.
#include <bit>
#include <cstring>

#include "platform/cpu.h"
#include "platform/dgroup.h"
#include "platform/io.h"
#include "rvlib/curmap.h"
#include "rvlib/mousedrv.h"
#include "rvlib/pc98io.h"

// --- module state -------------------------------------------------------

DGROUP const uint8_t *DefaultMouseCursol = nullptr;
DGROUP volatile uint8_t sCursolRequest = cursol_request_none;
DGROUP uint8_t sPauseCount = 0;
DGROUP uint8_t sBackSaved = 0;
DGROUP static uint8_t sMaskBuffer[cursol_plane_bytes_max] = {};
DGROUP static uint8_t sBackBuffer[cursol_back_bytes_max] = {};
DGROUP static uint8_t sImageBuffer[cursol_back_bytes_max] = {};
// The compose's copy of the frame in force: four colour planes and the keep
// plane.
DGROUP static uint8_t sFrameBuffer[cursol_plane_bytes_max * cursol_planes] = {};
DGROUP static int16_t sBackWidth = 0;
DGROUP static int16_t sBackHeight = 0;

// The built-in cursor: an arrow of colour 15 edged in colour 0. The four
// colour planes are alike; the keep plane follows.
#define ARROW_BODY                                                                             \
    0x00, 0x00, 0x7F, 0xFC, 0x7F, 0xF8, 0x7F, 0xF0, 0x7F, 0xE0, 0x7F, 0xF0, 0x7F, 0xF8, 0x7F, 0xFC, \
        0x7F, 0xFE, 0x7F, 0xFC, 0x7F, 0xF8, 0x77, 0xF0, 0x63, 0xE0, 0x41, 0xC0, 0x00, 0x80, 0x00, 0x00
static const uint8_t default_cursol_frame[] = {
    ARROW_BODY, ARROW_BODY, ARROW_BODY, ARROW_BODY,
    0x00, 0x00, 0x7F, 0xFD, 0x7F, 0xFB, 0x7F, 0xF7, 0x7F, 0xEF, 0x7F, 0xF7, 0x7F, 0xFB, 0x7F, 0xFD,
    0x7F, 0xFE, 0x7F, 0xFD, 0x7F, 0xFB, 0x77, 0xF7, 0x6B, 0xEF, 0x5D, 0xDF, 0x3E, 0xBF, 0x7F, 0x7F,
};
#undef ARROW_BODY
static_assert(sizeof default_cursol_frame == default_cursol_bytes, "one class-0 frame: four colour planes, then the keep plane");

static constexpr uint8_t cursol_signature[3] = {'M', 'C', 'D'};
static constexpr uint8_t anime_time_unit_ticks = 10;

// --- the request protocol --------------------------------------------------

static void wait_request_taken(void)
{
    while (sCursolRequest != cursol_request_none) cpu::wait();
}

// Each call waits until the tick has taken the last request, makes its
// change with interrupts disabled, and waits until the tick has taken the
// request it made, if any.
static void make_request(void (*change)(void))
{
    wait_request_taken();
    uint16_t flags = cpu::save_disable();
    change();
    cpu::restore(flags);
    wait_request_taken();
}

static void change_on(void)
{
    if (MouseInfoTable.CursolOn == 0) sCursolRequest = cursol_request_show;
}

static void change_off(void)
{
    if (MouseInfoTable.CursolOn == 1) sCursolRequest = cursol_request_hide;
}

static void change_pause(void)
{
    sPauseCount = uint8_t(sPauseCount + 1);
    if (MouseInfoTable.CursolOn == 1) sCursolRequest = cursol_request_hide;
}

// quirk: only a resume that finds the cursor off counts down, and the one
// that reaches 0 always shows it.
static void change_resume(void)
{
    if (MouseInfoTable.CursolOn == 0 && sPauseCount != 0) {
        sPauseCount = uint8_t(sPauseCount - 1);
        if (sPauseCount == 0) sCursolRequest = cursol_request_show;
    }
}

void MouseCursolOn(void)
{
    make_request(change_on);
}

void MouseCursolOff(void)
{
    make_request(change_off);
}

void MouseCursolPause(void)
{
    make_request(change_pause);
}

void MouseCursolResume(void)
{
    make_request(change_resume);
}

// --- choosing the shape ----------------------------------------------------

void InitDefaultCursol(void)
{
    DefaultMouseCursol = default_cursol_frame;
}

// quirk: patMax keeps its value (SetMouseCursol clears it itself).
void SelectDefaultCursol(void)
{
    MouseInfo &m = MouseInfoTable;
    m.pattern = DefaultMouseCursol;
    m.minX = int16_t(m.minX + m.hotX);
    m.minY = int16_t(m.minY + m.hotY);
    m.hotX = 0;
    m.hotY = 0;
    m.size = 0;
    m.anime = 0;
}

// Fault fixed: a record of a class above 2 is refused like one without
// "MCD"; the buffers hold class 2 at most.
int16_t LoadCursolRecord(cpu::far_data<const MouseCursolRecord> record)
{
    if (record == nullptr) return 0;
    // The header, read wherever the record lies; the frames follow it.
    const MouseCursolRecord head = cpu::far_get(record);
    const cpu::far_data<const uint8_t> frames =
        cpu::far_add(cpu::far_cast<const uint8_t>(record), int32_t(offsetof(MouseCursolRecord, data)));
    for (int16_t i = 0; i < 3; i++)
        if (uint8_t(head.signature[i]) != cursol_signature[i]) return 0;
    if (head.size >= cursol_classes) return 0;
    MouseInfo &m = MouseInfoTable;
    m.pattern = frames;
    m.patTop = frames;
    m.size = head.size;
    m.anime = head.anime;
    m.patMax = head.frames;
    sPatNo = 0;
    m.animeTime = uint8_t(head.frameTime * anime_time_unit_ticks);
    sAnimeCounter = m.animeTime;
    m.minX = int16_t(m.minX + m.hotX - head.hotX);
    m.minY = int16_t(m.minY + m.hotY - head.hotY);
    m.hotX = head.hotX;
    m.hotY = head.hotY;
    return 1;
}

// The tick's map and animation steps read the same fields: they are all
// written, and the mask built, with interrupts disabled, so a tick never
// sees a pointer that does not match `size`.
void SetMouseCursol(cpu::far_data<const MouseCursolRecord> record)
{
    MouseCursolPause();
    uint16_t flags = cpu::save_disable();
    if (record == nullptr) {
        SelectDefaultCursol();
        MouseInfoTable.patMax = 0;
    } else {
        (void)LoadCursolRecord(record);
    }
    SetCursolMask();
    cpu::restore(flags);
    MouseCursolResume();
}

void SetCursolMask(void)
{
    uint8_t size = MouseInfoTable.size;
    int16_t n = int16_t(cursol_rows[size] * cursol_pattern_bytes[size]);
    cpu::far_reader<const uint8_t> p(MouseInfoTable.pattern);
    for (int16_t i = 0; i < n; i++)
        sMaskBuffer[i] = uint8_t(~(p[uint16_t(i)] | p[uint16_t(i + n)] | p[uint16_t(i + 2 * n)] | p[uint16_t(i + 3 * n)]));
}

// --- the four routines of the tick -----------------------------------------

// Rows of a class's full width, each a block move of that constant size.
static void read_full_rows(const cpu::far_span &plane, uint16_t at, uint8_t *d, int16_t w, int16_t rows)
{
    static_assert(cursol_pattern_bytes[0] + 1 == 3 && cursol_pattern_bytes[2] + 1 == 5);
    if (w == 3) plane.read_rows<3>(at, d, uint16_t(rows), plane_row_bytes);
    else if (w == 4) plane.read_rows<4>(at, d, uint16_t(rows), plane_row_bytes);
    else plane.read_rows<5>(at, d, uint16_t(rows), plane_row_bytes);
}

// Reads only what lies on the screen: the bytes right of byte 79 or below
// line 399 are never drawn back. An image wholly beyond the right or bottom
// edge (a hot spot left of or above it) reads nothing.
void SaveCursolBack(int16_t x, int16_t y)
{
    uint8_t size = MouseInfoTable.size;
    int16_t rows = cursol_rows[size];
    int16_t w = int16_t(cursol_pattern_bytes[size] + 1);
    sBackHeight = rows;
    sBackWidth = w;
    int16_t b = int16_t(x / 8);
    int16_t vis_w = b + w > plane_row_bytes ? int16_t(plane_row_bytes - b) : w;
    int16_t vis_rows = y + rows > screen_height_lines ? int16_t(screen_height_lines - y) : rows;
    if (vis_w <= 0 || vis_rows <= 0) return;
    uint16_t o = uint16_t(b + y * plane_row_bytes);
    for (int16_t k = 0; k < colour_planes; k++) {
        cpu::far_span plane(seg_plane[k]);
        uint8_t *d = &sBackBuffer[k * rows * w];
        if (vis_w == w) {
            read_full_rows(plane, o, d, w, vis_rows);
            continue;
        }
        uint16_t at = o;
        for (int16_t r = 0; r < vis_rows; r++, d += w, at = uint16_t(at + plane_row_bytes))
            plane.read(at, d, uint16_t(vis_w));
    }
}

// One routine draws the saved background back and the composed image: for
// each screen byte, the four planes' bytes go to the tile registers and one
// write to plane 0 stores them all.
static inline void put_byte(cpu::far_span &plane0, const uint8_t *s, int16_t plane_stride, uint16_t at)
{
    io::outp(port_grcg_tile, s[0]);
    io::outp(port_grcg_tile, s[plane_stride]);
    io::outp(port_grcg_tile, s[2 * plane_stride]);
    io::outp(port_grcg_tile, s[3 * plane_stride]);
    plane0.put8(at, 0);
}

// A rectangle of a class whose rows all lie on the screen in full: its
// sizes constants, so that each row is one straight run of bytes.
template <int16_t Rows, int16_t W>
static void put_full_rows(const uint8_t *src, uint16_t line, int16_t vis_rows)
{
    cpu::far_span plane0(seg_plane[0]);
    for (const uint8_t *end = src + vis_rows * W; src != end; src += W, line = uint16_t(line + plane_row_bytes)) {
        uint16_t at = line;
#pragma GCC unroll 5
        for (int16_t j = 0; j < W; j++, at++) put_byte(plane0, src + j, Rows * W, at);
    }
}

static void put_rect(const uint8_t *src, int16_t rows, int16_t w, int16_t x, int16_t y)
{
    int16_t b = int16_t(x / 8);
    int16_t vis_w = b + w > plane_row_bytes ? int16_t(plane_row_bytes - b) : w;
    int16_t vis_rows = y + rows > screen_height_lines ? int16_t(screen_height_lines - y) : rows;
    int16_t plane_stride = int16_t(rows * w);
    uint16_t line = uint16_t(b + y * plane_row_bytes);
    io::outp(port_grcg_mode, grcg_tile_mode);
    if (vis_w == w && rows == cursol_rows[0] && w == cursol_pattern_bytes[0] + 1) {
        put_full_rows<cursol_rows[0], cursol_pattern_bytes[0] + 1>(src, line, vis_rows);
    } else if (vis_w == w && rows == cursol_rows[1] && w == cursol_pattern_bytes[1] + 1) {
        put_full_rows<cursol_rows[1], cursol_pattern_bytes[1] + 1>(src, line, vis_rows);
    } else if (vis_w == w && rows == cursol_rows[2] && w == cursol_pattern_bytes[2] + 1) {
        put_full_rows<cursol_rows[2], cursol_pattern_bytes[2] + 1>(src, line, vis_rows);
    } else {
        cpu::far_span plane0(seg_plane[0]);
        for (int16_t r = 0; r < vis_rows; r++, src += w, line = uint16_t(line + plane_row_bytes))
            for (int16_t j = 0; j < vis_w; j++) put_byte(plane0, src + j, plane_stride, uint16_t(line + j));
    }
    // The GRCG goes back to what the system's copies say it was.
    io::outp(port_grcg_mode, cpu::peekb(seg_bios_work, off_bios_grcg_mode));
    for (int16_t k = 0; k < colour_planes; k++)
        io::outp(port_grcg_tile, cpu::peekb(seg_bios_work, uint16_t(off_bios_grcg_tiles + k)));
}

void RestoreCursolBack(int16_t x, int16_t y)
{
    put_rect(sBackBuffer, sBackHeight, sBackWidth, x, y);
}

void PutCursol(int16_t x, int16_t y)
{
    uint8_t size = MouseInfoTable.size;
    put_rect(sImageBuffer, cursol_rows[size], int16_t(cursol_pattern_bytes[size] + 1), x, y);
}

// The drawing rule, dot by dot: new = ((old AND m) OR ck) AND f, with the
// frame's bytes shifted to the image's dot position s. A pattern byte falls
// on two image bytes, taken together as one word with the left byte low: the
// byte rotated right by s in sixteen bits has the left image byte's part in
// its low byte and the right one's at the top of its high byte, and a high
// byte of ones rotated with m and f fills the dots shifted in, which keep
// the background (m and f 1, ck 0). The rotation is the straight copy at
// s = 0. The mask and keep words of a pattern byte serve all four planes.
// At a dot position that is a multiple of 8 the straight path applies the
// rule to the image byte itself, without a shift. One routine a class and
// path, so that its sizes are constants and its loops unroll.
static_assert(std::endian::native == std::endian::little, "an image word holds its left byte low");

template <uint8_t Class, bool Shifted>
static void compose_class(int s)
{
    constexpr int16_t rows = cursol_rows[Class];
    constexpr int16_t pb = cursol_pattern_bytes[Class];
    constexpr int16_t w = pb + 1;
    constexpr int16_t n = rows * pb;
    constexpr int16_t plane_stride = rows * w;
    std::memcpy(sImageBuffer, sBackBuffer, colour_planes * plane_stride);
    uint8_t *d = sImageBuffer;
    for (int16_t at = 0; at < n; at = int16_t(at + pb), d += w) {
#pragma GCC unroll 4
        for (int16_t j = 0; j < pb; j++) {
            if (!Shifted) {
                const uint8_t m = sMaskBuffer[at + j];
                const uint8_t f = sFrameBuffer[keep_plane * n + at + j];
#pragma GCC unroll 4
                for (int16_t k = 0; k < colour_planes; k++) {
                    uint8_t &dk = d[k * plane_stride + j];
                    dk = uint8_t(((dk & m) | sFrameBuffer[k * n + at + j]) & f);
                }
                continue;
            }
            const uint16_t m = std::rotr(uint16_t(0xFF00 | sMaskBuffer[at + j]), s);
            const uint16_t f = std::rotr(uint16_t(0xFF00 | sFrameBuffer[keep_plane * n + at + j]), s);
#pragma GCC unroll 4
            for (int16_t k = 0; k < colour_planes; k++) {
                uint8_t *dk = d + k * plane_stride + j;
                uint16_t v;
                __builtin_memcpy(&v, dk, sizeof v);
                v = uint16_t(((v & m) | std::rotr(uint16_t(sFrameBuffer[k * n + at + j]), s)) & f);
                __builtin_memcpy(dk, &v, sizeof v);
            }
        }
    }
}

template <uint8_t Class>
static void compose_class_at(int s)
{
    if (s == 0) compose_class<Class, false>(s);
    else compose_class<Class, true>(s);
}

// The frame is read where it lies, in one block move into the compose's
// copy of it.
void MakeCursolImage(int16_t x, int16_t y)
{
    (void)y;
    const uint8_t size = MouseInfoTable.size;
    cpu::far_read(MouseInfoTable.pattern, sFrameBuffer, uint16_t(cursol_frame_bytes(size)));
    const int s = x & 7;
    if (size == 0) compose_class_at<0>(s);
    else if (size == 1) compose_class_at<1>(s);
    else compose_class_at<2>(s);
}
