// SHIELD.EXE: each case waits for a tick, spins a delay of d instructions
// and makes one call, so that the next tick falls d instructions earlier in
// the call than in the case before. The tick runs through a watcher that
// copies MouseInfoTable as the tick left it; the main loop then checks that
// the copy is wholly the record before the call or wholly the record after
// it. Over the cases d falls one instruction at a time, from a tick that
// comes before the call starts to one that comes after it returns.
#include "tests/rvlib/shield/shield.h"

#include <cstring>

#include "platform/cpu.h"
#include "platform/crt.h"
#include "platform/dgroup.h"
#include "platform/dos.h"
#include "platform/io.h"
#include "rvlib/mousedrv.h"
#include "rvlib/pc98io.h"

namespace {

#if PC98_REAL_MODE
constexpr bool on_processor = true;
#else
constexpr bool on_processor = false;
#endif

constexpr uint8_t vector_mouse_tick = 0x15;
constexpr uint32_t delay_limit = 60000;    // more than a period, in instructions
constexpr int32_t sweep_limit = 6000;      // the longest call swept, in instructions
constexpr uint8_t phase_before = 0, phase_inside = 1, phase_after = 2;

enum Status { status_whole = 0, status_torn = 1, status_short = 2, status_host = 3, status_usage = 4 };

DGROUP cpu::far_ptr s_tick = {};
DGROUP volatile uint16_t s_ticks = 0;
DGROUP volatile uint8_t s_armed = 0;     // the next tick is a case's: the driver's tick runs
DGROUP volatile uint8_t s_phase = phase_before;
DGROUP MouseInfo s_seen = {};
DGROUP uint8_t s_seen_phase = phase_before;
// For the mode sweep: the watcher sets a bit of `mode` that the driver does
// not use, standing for a writer in interrupt context, and the call must
// not lose it.
constexpr uint8_t mode_mark = 0x80;
DGROUP volatile uint8_t s_mark_mode = 0;

// The tick a case starts from only ends the interrupt (the driver's tick
// costs most of the run's time); the case's own tick is the driver's, then
// a copy of what it left, which takes the same time whatever it finds. The
// chained call gets a copy of the frame: the FLAGS it hands back are those
// inside this handler.
void watch_tick(cpu::regs &frame)
{
    if (!s_armed) {
        io::outp(port_pic_slave_command, pic_eoi);
        io::outp(port_pic_master_command, pic_eoi);
        s_ticks = uint16_t(s_ticks + 1);
        return;
    }
    cpu::regs chained = frame;
    cpu::call_int(s_tick, chained);
    std::memcpy(&s_seen, &MouseInfoTable, sizeof s_seen);
    s_seen_phase = s_phase;
    if (s_mark_mode) MouseInfoTable.mode = uint8_t(MouseInfoTable.mode | mode_mark);
    s_ticks = uint16_t(s_ticks + 1);
}

// Sleeps until the next tick has run: the case starts at a fixed distance
// from it.
void next_tick(void)
{
    uint16_t c = s_ticks;
    while (s_ticks == c) cpu::wait();
}

// Exactly n + a fixed number of instructions: blocks of 64 for the bulk,
// then single ones, each loop run once more than its count so that no
// branch depends on n.
void delay(uint32_t n)
{
#if PC98_REAL_MODE
    uint32_t bulk = n / 64 + 1, single = n % 64 + 1;
    asm volatile("1:\n\t.rept 63\n\tnop\n\t.endr\n\tloop 1b" : "+c"(bulk) : : "memory");
    asm volatile("2:\n\tloop 2b" : "+c"(single) : : "memory");
#else
    (void)n;
#endif
}

// One case: the call with target t, d instructions after a tick.
using Call = void (*)(int16_t t);

void one_case(Call call, int16_t t, uint32_t d)
{
    s_armed = 0;
    next_tick();
    uint16_t c = s_ticks;
    s_armed = 1;
    s_phase = phase_before;
    delay(d);
    s_phase = phase_inside;
    call(t);
    s_phase = phase_after;
    while (s_ticks == c) cpu::wait();
}

// The smallest delay after which the next tick has already come.
uint32_t find_period(void)
{
    uint32_t lo = 0, hi = delay_limit;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        next_tick();
        uint16_t c = s_ticks;
        delay(mid);
        if (s_ticks != c) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// --- the three calls and their two records ----------------------------------

struct Target {
    const char *name;
    Call call;
    // 1 when the copy is the whole record the call with target t leaves.
    int (*is)(const MouseInfo &m, int16_t t);
    void (*show)(const MouseInfo &m);
    // When set: 1 when the tick's own write survived the call with target
    // t; it then undoes that write for the next case.
    int (*kept)(int16_t t) = nullptr;
};

constexpr int16_t pos_x[2] = {100, 500}, pos_y[2] = {300, 50};

void set_pos(int16_t t) { SetMouse(pos_x[t], pos_y[t]); }
int is_pos(const MouseInfo &m, int16_t t) { return m.x == pos_x[t] && m.y == pos_y[t]; }
void show_pos(const MouseInfo &m) { crt::printf("x=%d y=%d\n", m.x, m.y); }

// Each area leaves the position outside the other, so the call moves it too.
constexpr int16_t area_x1[2] = {0, 200}, area_y1[2] = {0, 200}, area_x2[2] = {99, 299}, area_y2[2] = {99, 299};

void set_area(int16_t t) { SetMouseMoveSphere(area_x1[t], area_y1[t], area_x2[t], area_y2[t]); }
int is_area(const MouseInfo &m, int16_t t)
{
    return m.minX == area_x1[t] && m.minY == area_y1[t] && m.maxX == area_x2[t] && m.maxY == area_y2[t] &&
           m.x == area_x1[t] && m.y == area_y1[t];
}
void show_area(const MouseInfo &m)
{
    crt::printf("min=(%d,%d) max=(%d,%d) x=%d y=%d\n", m.minX, m.minY, m.maxX, m.maxY, m.x, m.y);
}

// Two records of different classes, hot spots, frame counts and frame
// times; neither animated, so the tick changes none of their fields.
constexpr uint8_t shape_size[2] = {0, 1};
constexpr int8_t shape_hot_x[2] = {3, 10}, shape_hot_y[2] = {4, 12};
constexpr uint8_t shape_frames[2] = {1, 2}, shape_frame_time[2] = {1, 2};
constexpr int shape_bytes = 16 + 2 * cursol_frame_bytes(1);
DGROUP uint8_t s_shape[2][shape_bytes] = {};

const MouseCursolRecord *shape(int16_t t) { return reinterpret_cast<const MouseCursolRecord *>(s_shape[t]); }

void make_shapes(void)
{
    for (int16_t t = 0; t < 2; t++) {
        uint8_t *r = s_shape[t];
        r[0] = 'M';
        r[1] = 'C';
        r[2] = 'D';
        r[4] = shape_size[t];
        r[5] = uint8_t(shape_hot_x[t]);
        r[6] = uint8_t(shape_hot_y[t]);
        r[8] = shape_frames[t];
        r[9] = shape_frame_time[t];
        for (int i = 16; i < shape_bytes; i++) r[i] = uint8_t(i * 7 + t);
    }
}

void set_shape(int16_t t) { SetMouseCursol(shape(t)); }
int is_shape(const MouseInfo &m, int16_t t)
{
    const cpu::far_data<const uint8_t> frames = shape(t)->data;
    return m.pattern == frames && m.patTop == frames && m.size == shape_size[t] &&
           m.hotX == shape_hot_x[t] && m.hotY == shape_hot_y[t] && m.patMax == shape_frames[t] &&
           m.animeTime == uint8_t(shape_frame_time[t] * 10) && m.minX == -shape_hot_x[t] &&
           m.minY == -shape_hot_y[t] && m.anime == 0;
}
void show_shape(const MouseInfo &m)
{
    crt::printf("size=%d hot=(%d,%d) frames=%d time=%d min=(%d,%d)\n", m.size, m.hotX, m.hotY, m.patMax,
                m.animeTime, m.minX, m.minY);
}

// ChangeMode between 00h and 06h, against a tick that sets mode_mark.
constexpr int16_t mode_flags[2] = {0x00, 0x06};

void set_mode(int16_t t) { ChangeMode(mode_flags[t]); }
int is_mode(const MouseInfo &m, int16_t t) { return (m.mode & 0x06) == mode_flags[t]; }
void show_mode(const MouseInfo &m) { crt::printf("mode=%02X\n", m.mode); }
int kept_mode(int16_t t)
{
    uint16_t flags = cpu::save_disable();
    uint8_t mode = MouseInfoTable.mode;
    MouseInfoTable.mode = uint8_t(mode & ~mode_mark);
    cpu::restore(flags);
    return (mode & mode_mark) != 0 && (mode & 0x06) == mode_flags[t];
}

const Target targets[] = {
    {"pos", set_pos, is_pos, show_pos},
    {"area", set_area, is_area, show_area},
    {"shape", set_shape, is_shape, show_shape},
    {"mode", set_mode, is_mode, show_mode, kept_mode},
};

// From a delay whose tick comes before the call down to one whose tick
// comes after it, both ways between the two records at each delay.
int sweep(const Target &target)
{
    uint32_t period = find_period();
    int32_t cases = 0, inside = 0, torn = 0;
    int16_t t = 0;
    target.call(t);
    bool spanned = false;
    for (int32_t back = -4; back < sweep_limit && !spanned; back++) {
        if (int32_t(period) - back < 0) break;
        uint32_t d = uint32_t(int32_t(period) - back);
        spanned = true;
        for (int k = 0; k < 2; k++) {
            int16_t from = t;
            t = int16_t(1 - t);
            one_case(target.call, t, d);
            cases++;
            if (back == -4 && s_seen_phase != phase_before) {
                crt::printf("%s: the first tick came after the call began\n", target.name);
                return status_short;
            }
            if (s_seen_phase == phase_inside) inside++;
            if (s_seen_phase != phase_after) spanned = false;
            bool whole = target.is(s_seen, from) || target.is(s_seen, t);
            bool kept = target.kept == nullptr || target.kept(t) != 0;
            if (!(whole && kept)) {
                if (torn == 0) {
                    crt::printf("%s: tick at %d %s ", target.name, int(back), whole ? "lost its own write, saw" : "saw");
                    target.show(s_seen);
                }
                torn++;
            }
        }
    }
    crt::printf("%s: %d cases, %d ticks inside the call, %d torn\n", target.name, int(cases), int(inside), int(torn));
    if (torn != 0) return status_torn;
    if (!spanned) {
        crt::printf("%s: the sweep did not reach the call's end\n", target.name);
        return status_short;
    }
    return status_whole;
}

}  // namespace

int shield::main(int argc, char **argv)
{
    const Target *target = nullptr;
    for (const Target &t : targets)
        if (argc == 2 && std::strcmp(argv[1], t.name) == 0) target = &t;
    if (target == nullptr) {
        crt::printf("usage: SHIELD pos|area|shape|mode\n");
        return status_usage;
    }
    if (!on_processor) {
        crt::printf("SHIELD: no tick falls inside a call on the host build\n");
        return status_host;
    }
    make_shapes();
    MouseInit(0);
    s_mark_mode = target->kept != nullptr ? 1 : 0;
    // The cursor stays paused: the calls then wait for no tick of their own.
    MouseCursolPause();
    s_tick = dos::getvect(vector_mouse_tick);
    dos::setvect(vector_mouse_tick, cpu::code_address(watch_tick));
    int status = sweep(*target);
    dos::setvect(vector_mouse_tick, s_tick);
    s_mark_mode = 0;
    ChangeMode(0);
    MouseInfoTable.mode = uint8_t(MouseInfoTable.mode & ~mode_mark);
    MousePurge();
    return status;
}
