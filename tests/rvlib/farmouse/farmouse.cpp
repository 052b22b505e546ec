// FARMOUSE.EXE: a cursor record, an animated cursor table with its cursor
// map, and a MouseData record, all in a DOS memory block, handed to the
// mouse driver as far pointers. Each case compares what the driver made of
// the block with what it makes of the same bytes in the program's own data:
//   record  the cursor drawn from a record in the block is the cursor drawn
//           from its copy in DGROUP, and the driver's frame pointer is the
//           block's
//   map     a map and a table in the block select the table's animated
//           record under the pointer, and the animation moves on in the block
//   data    GetMouse writes the block's MouseData as it writes a local one
//   area    a move area read from the block is the area the corners give,
//           and GetMouseMoveSphere writes it into the block
//   event   with the event map in the block, im_event gives the block's
//           cell under the hot spot for the click the test's hand makes
#include "tests/rvlib/farmouse/farmouse.h"

#include <cstring>

#include "platform/cpu.h"
#include "platform/crt.h"
#include "platform/dgroup.h"
#include "platform/dos.h"
#include "rvlib/curmap.h"
#include "rvlib/ginit.h"
#include "rvlib/mousedrv.h"
#include "rvlib/pc98io.h"

namespace {

// The block: a class-2 record, a class-1 record of two frames, the table
// of the two, the MouseData, and a map of 4 x 4 dot cells (160 x 100).
constexpr uint16_t at_ring = 0x0000;
constexpr uint16_t at_bar = 0x0300;
constexpr uint16_t at_table = 0x0600;
constexpr uint16_t at_data = 0x0700;
constexpr uint16_t at_map = 0x0800;
constexpr int16_t map_cell = 4;
constexpr uint16_t map_bytes = (640 / map_cell) * (400 / map_cell);
constexpr uint16_t at_area = 0x0710;
constexpr uint16_t at_area_back = 0x0720;
constexpr uint16_t at_events = uint16_t(at_map + map_bytes);
constexpr int16_t event_cell = 8;
constexpr int16_t event_row_cells = 640 / event_cell;
constexpr uint16_t event_bytes = event_row_cells * (400 / event_cell);
constexpr uint16_t block_paragraphs = uint16_t((at_events + event_bytes + 15) / 16);
static_assert(at_data + sizeof(MouseData) <= at_area && at_area + sizeof(MoveSphere) <= at_area_back &&
              at_area_back + sizeof(MoveSphere) <= at_map);

// The event map's value for cell i: never 0 and unlike its neighbours.
uint8_t event_value(uint16_t i) { return uint8_t(i * 7 % 251 + 1); }

constexpr int16_t header_bytes = 16;
constexpr int16_t ring_bytes = header_bytes + cursol_frame_bytes(2);
constexpr int16_t bar_bytes = header_bytes + 2 * cursol_frame_bytes(1);
constexpr uint8_t bar_frame_time = 1;   // 10 ticks a frame

DGROUP uint8_t s_ring[ring_bytes] = {};
DGROUP uint8_t s_bar[bar_bytes] = {};

// A record of `size` with `frames` frames whose bytes follow a rule, so
// that each plane and frame differs.
void make_record(uint8_t *r, uint8_t size, uint8_t frames, uint8_t frame_time, int16_t bytes)
{
    std::memset(r, 0, std::size_t(bytes));
    r[0] = 'M';
    r[1] = 'C';
    r[2] = 'D';
    r[4] = size;
    r[5] = 2;
    r[6] = 3;
    r[7] = frames > 1 ? 1 : 0;
    r[8] = frames;
    r[9] = frame_time;
    for (int16_t i = header_bytes; i < bytes; i++) r[i] = uint8_t(i * 37 + (i >> 3));
}

template <class T>
cpu::far_data<T> in_block(uint16_t seg, uint16_t off)
{
    return cpu::far_data_at<T>(cpu::make_far(seg, off));
}

// The planes' bytes in the rectangle of a class-2 cursor at (x, y), summed
// with their places.
uint32_t planes_sum(int16_t x, int16_t y)
{
    uint32_t sum = 0;
    for (int16_t k = 0; k < colour_planes; k++)
        for (int16_t r = 0; r < 32; r++)
            for (int16_t b = 0; b < 5; b++) {
                uint16_t off = uint16_t((y + r) * plane_row_bytes + x / 8 + b);
                sum = sum * 31 + uint32_t(cpu::peekb(seg_plane[k], off)) + uint32_t(k);
            }
    return sum;
}

// A background for the cursor to be composed over.
void fill_planes(void)
{
    for (int16_t k = 0; k < colour_planes; k++)
        for (uint16_t off = 0; off < uint16_t(plane_row_bytes * screen_height_lines); off++)
            cpu::pokeb(seg_plane[k], off, uint8_t(off * (k + 3)));
}

void ticks(int16_t frames) { CompulsoryWait(frames); }

bool record_case(uint16_t seg)
{
    const int16_t x = 101, y = 100;
    cpu::far_data<const MouseCursolRecord> far_ring = in_block<const MouseCursolRecord>(seg, at_ring);
    SetMouse(x, y);
    SetMouseCursol(far_ring);
    MouseCursolOn();
    ticks(2);
    const bool frames_there = MouseInfoTable.pattern == in_block<const uint8_t>(seg, uint16_t(at_ring + header_bytes));
    const uint32_t from_block = planes_sum(MouseInfoTable.x, MouseInfoTable.y);
    MouseCursolOff();
    SetMouseCursol(reinterpret_cast<const MouseCursolRecord *>(s_ring));
    MouseCursolOn();
    ticks(2);
    const uint32_t from_dgroup = planes_sum(MouseInfoTable.x, MouseInfoTable.y);
    MouseCursolOff();
    const bool ok = frames_there && from_block == from_dgroup && MouseInfoTable.size == 2;
    crt::printf("record: frames in the block %d, the same cursor %d, class %d\n", frames_there ? 1 : 0,
                from_block == from_dgroup ? 1 : 0, MouseInfoTable.size);
    return ok;
}

bool map_case(uint16_t seg)
{
    // The table: the ring, then the bar; the map's right half selects the bar.
    cpu::far_put(in_block<CursolTable>(seg, at_table), CursolTable(in_block<const MouseCursolRecord>(seg, at_ring)));
    cpu::far_put(in_block<CursolTable>(seg, uint16_t(at_table + sizeof(CursolTable))),
                 CursolTable(in_block<const MouseCursolRecord>(seg, at_bar)));
    const int16_t row_cells = 640 / map_cell;
    for (uint16_t i = 0; i < map_bytes; i++)
        cpu::pokeb(seg, uint16_t(at_map + i), uint8_t(int16_t(i % row_cells) >= row_cells / 2 ? 2 : 1));
    SetCursolMap(in_block<const uint8_t>(seg, at_map), map_cell, map_cell, in_block<const CursolTable>(seg, at_table));
    CursolMapChange(1);
    SetMouse(400, 40);
    MouseCursolOn();
    ticks(2);
    const cpu::far_data<const uint8_t> bar_frames = in_block<const uint8_t>(seg, uint16_t(at_bar + header_bytes));
    const bool selected = MouseInfoTable.size == 1 && MouseInfoTable.patTop == bar_frames;
    // Ten ticks a frame: within 12 frames (about 24 ticks) the second frame.
    bool moved_on = false;
    for (int16_t f = 0; f < 12 && !moved_on; f++) {
        ticks(1);
        moved_on = MouseInfoTable.pattern == cpu::far_add(bar_frames, cursol_frame_bytes(1));
    }
    SetMouse(40, 40);
    ticks(2);
    const bool back = MouseInfoTable.size == 2;
    MouseCursolOff();
    CursolMapChange(0);
    crt::printf("map: the bar selected %d, its next frame %d, the ring again %d\n", selected ? 1 : 0,
                moved_on ? 1 : 0, back ? 1 : 0);
    return selected && moved_on && back;
}

bool data_case(uint16_t seg)
{
    SetMouse(222, 111);
    MouseData local{};
    const uint8_t stat = GetMouse(&local);
    const uint8_t far_stat = GetMouse(in_block<MouseData>(seg, at_data));
    uint8_t there[sizeof(MouseData)];
    cpu::read_far(seg, at_data, there, sizeof there);
    const bool same = stat == far_stat && std::memcmp(there, &local, sizeof there) == 0;
    crt::printf("data: the same record %d, at %d,%d\n", same ? 1 : 0, int16_t(there[1] | (there[2] << 8)),
                int16_t(there[3] | (there[4] << 8)));
    return same;
}

bool area_case(uint16_t seg)
{
    const MoveSphere in{30, 420, 25, 310};   // left, right, top, bottom
    MoveSphere want{};
    SetMouseMoveSphere(in.left, in.top, in.right, in.bottom);
    GetMouseMoveSphere(&want);
    SetMouseMoveSphere(0, 0, 639, 399);
    cpu::far_put(in_block<MoveSphere>(seg, at_area), in);
    SetMouseMoveSphereStruct(in_block<const MoveSphere>(seg, at_area));
    GetMouseMoveSphere(in_block<MoveSphere>(seg, at_area_back));
    const MoveSphere got = cpu::far_get(in_block<const MoveSphere>(seg, at_area_back));
    const bool same = std::memcmp(&got, &want, sizeof got) == 0;
    SetMouseMoveSphere(0, 0, 639, 399);
    crt::printf("area: the same area %d, %d..%d x %d..%d\n", same ? 1 : 0, got.left, got.right, got.top, got.bottom);
    return same;
}

// The test's hand clicks the left button once this case's line is shown.
bool event_case(uint16_t seg)
{
    for (uint16_t i = 0; i < event_bytes; i++) cpu::pokeb(seg, uint16_t(at_events + i), event_value(i));
    SetEventMap(in_block<const uint8_t>(seg, at_events), event_cell, event_cell);
    SetMouse(333, 222);
    MouseData d{};
    GetMouse(&d);
    const uint8_t want = event_value(uint16_t(d.mx / event_cell + (d.my / event_cell) * event_row_cells));
    crt::printf("event: click now\n");
    const int16_t got = im_event();
    SetEventMap(nullptr, 0, 0);
    crt::printf("event: the block's cell %d (%d)\n", got == want ? 1 : 0, got);
    return got == want;
}

}  // namespace

int farmouse::main(int, char **)
{
    make_record(s_ring, 2, 1, 0, ring_bytes);
    make_record(s_bar, 1, 2, bar_frame_time, bar_bytes);
    uint16_t seg = 0;
    if (dos::allocmem(block_paragraphs, &seg) != 0) {
        crt::printf("FARMOUSE: no block\n");
        return 2;
    }
    cpu::write_far(seg, at_ring, s_ring, sizeof s_ring);
    cpu::write_far(seg, at_bar, s_bar, sizeof s_bar);
    GraphInit(0);
    fill_planes();
    MouseInit(0);
    bool ok = record_case(seg);
    ok = map_case(seg) && ok;
    ok = data_case(seg) && ok;
    ok = area_case(seg) && ok;
    ok = event_case(seg) && ok;
    MousePurge();
    GraphPurge();
    dos::freemem(seg);
    return ok ? 0 : 1;
}
