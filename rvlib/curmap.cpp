// curmap: cursor maps, the cursor animation and the event map.
#include "rvlib/curmap.h"

#include "platform/cpu.h"
#include "platform/dgroup.h"
#include "rvlib/pc98io.h"

// --- module state: none of it reset by MouseInit --------------------------

DGROUP static cpu::far_data<const uint8_t> sCursolMap = nullptr;
DGROUP static int16_t sCursolMapCellW = 0;
DGROUP static int16_t sCursolMapCellH = 0;
DGROUP static cpu::far_data<const CursolTable> sCursolTable = nullptr;
DGROUP static uint8_t sCursolMapValue = 0;
DGROUP static cpu::far_data<const uint8_t> sEventMap = nullptr;
DGROUP static int16_t sEventMapCellW = 0;
DGROUP static int16_t sEventMapCellH = 0;
DGROUP uint16_t sAnimeCounter = 0;
DGROUP uint8_t sPatNo = 0;

static constexpr uint8_t click_buttons = mouse_stat_left | mouse_stat_right;
static constexpr int16_t max_x_dot = screen_width_dots - 1;
static constexpr int16_t max_y_line = screen_height_lines - 1;

int16_t SetCursolMap(cpu::far_data<const uint8_t> map, int16_t width, int16_t height,
                     cpu::far_data<const CursolTable> table)
{
    uint16_t flags = cpu::save_disable();
    if (map != nullptr) {
        sCursolMap = map;
        sCursolMapCellW = width;
        sCursolMapCellH = height;
    }
    if (table != nullptr) sCursolTable = table;
    cpu::restore(flags);
    return (sCursolTable != nullptr || sCursolMap != nullptr) ? 1 : 0;
}

int16_t CursolMapChange(int16_t flag)
{
    uint8_t on = uint8_t(flag);
    uint16_t flags = cpu::save_disable();
    MouseInfoTable.mapOn = on;
    sChangeCursol = on;
    cpu::restore(flags);
    return on;
}

// The value in force changes also when the table's record is refused, so
// the same cell is not looked at again until the value under it changes.
int16_t CursolMapCheck(void)
{
    if (sCursolTable == nullptr || sCursolMap == nullptr) return 0;
    if (sCursolMapCellW <= 0 || sCursolMapCellH <= 0) return 0;
    // A hot spot left of or above its image lets the image pass the screen's
    // right or bottom edge; the map, sized for the screen, is read at the
    // edge then, never past its end.
    int16_t x = MouseInfoTable.x, y = MouseInfoTable.y;
    if (x > max_x_dot) x = max_x_dot;
    if (y > max_y_line) y = max_y_line;
    int16_t i = int16_t(x / sCursolMapCellW + (y / sCursolMapCellH) * (screen_width_dots / sCursolMapCellW));
    uint8_t v = cpu::far_get(sCursolMap, i);
    if (v == sCursolMapValue) return 0;
    sCursolMapValue = v;
    if (v == 0) SelectDefaultCursol();
    else (void)LoadCursolRecord(cpu::far_get(sCursolTable, v - 1));
    SetCursolMask();
    return 1;
}

// Each frame stays animeTime + 1 ticks; with patMax 0 or 1 frame 0 is
// chosen again at every period.
int16_t AnimeCheck(void)
{
    MouseInfo &m = MouseInfoTable;
    if (m.anime == 0) return 0;
    if (sAnimeCounter != 0) {
        sAnimeCounter = uint16_t(sAnimeCounter - 1);
        return 0;
    }
    sPatNo = uint8_t(sPatNo + 1);
    if (sPatNo >= m.patMax) sPatNo = 0;
    sAnimeCounter = m.animeTime;
    m.pattern = cpu::far_add(m.patTop, int32_t(cursol_frame_bytes(m.size)) * sPatNo);
    SetCursolMask();
    return 1;
}

void SetEventMap(cpu::far_data<const uint8_t> map, int16_t width, int16_t height)
{
    sEventMap = map;
    sEventMapCellW = width;
    sEventMapCellH = height;
}

// The first two divisions are unsigned, the third signed, as the cell
// sizes are stored.
int16_t im_event(void)
{
    if (sEventMap == nullptr || sEventMapCellW == 0 || sEventMapCellH == 0) return -1;
    while (GetMouse(nullptr) & click_buttons) cpu::wait();
    MouseData d{};
    for (;;) {
        GetMouse(&d);
        if (d.stat & mouse_stat_right) return -1;
        if (d.stat & mouse_stat_left) break;
        cpu::wait();
    }
    uint16_t w = uint16_t(sEventMapCellW);
    uint16_t h = uint16_t(sEventMapCellH);
    uint16_t row_cells = uint16_t(screen_width_dots / sEventMapCellW);
    uint16_t i = uint16_t(uint16_t(d.mx) / w + (uint16_t(d.my) / h) * row_cells);
    return cpu::far_get(sEventMap, i);
}
