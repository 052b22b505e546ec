// mousedrv: the bus-mouse driver's tick, MouseInit and MousePurge, the
// hardware reads (mouse counts, joysticks, key groups), and the application
// calls on the position, the move area and the input modes.
#include "rvlib/mousedrv.h"

#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/dgroup.h"
#include "platform/dos.h"
#include "platform/io.h"
#include "rvlib/curmap.h"
#include "rvlib/pc98io.h"

// --- module state -------------------------------------------------------

DGROUP MouseInfo MouseInfoTable = {};
DGROUP uint8_t sKeyGroup[key_groups] = {};
DGROUP uint8_t sMouseRaw[3] = {};
DGROUP uint8_t sIsJoyStick = 0;
DGROUP uint8_t sInMouseInt = 0;
DGROUP cpu::far_ptr Int15hOld = {};
DGROUP uint8_t sKeyModeSave = 0;
DGROUP uint8_t sChangeCursol = 0;

static constexpr int16_t initial_x = 320;
static constexpr int16_t initial_y = 200;
static constexpr int16_t max_x_dot = screen_width_dots - 1;
static constexpr int16_t max_y_line = screen_height_lines - 1;
static constexpr int16_t reserve_initial[3] = {0, 320, 320};
static constexpr int16_t joy_step = 1;
static constexpr int16_t joy_step_shift = 5;
static constexpr int16_t shift_key_mask = 0x01;

// The keyboard emulation: key code, the joystick bit it drives.
struct KeyJoy {
    uint8_t code;
    uint8_t bit;
};
static const KeyJoy key_joy_table[] = {
    {0x3A, joy_up}, {0x43, joy_up},               // up arrow, ten-key 8
    {0x3D, joy_down}, {0x4B, joy_down},           // down arrow, ten-key 2
    {0x3B, joy_left}, {0x46, joy_left},           // left arrow, ten-key 4
    {0x3C, joy_right}, {0x48, joy_right},         // right arrow, ten-key 6
    {0x34, joy_trigger1}, {0x2A, joy_trigger1}, {0x4E, joy_trigger1},   // SPACE, X, ten-key 0
    {0x1C, joy_trigger2}, {0x29, joy_trigger2},   // RETURN, Z
    {0x00, joy_left_right}, {0x3F, joy_left_right},   // ESC, HELP
    {0x3E, joy_up_down}, {0x0F, joy_up_down},     // HOME CLR, TAB
};

// --- the hardware -------------------------------------------------------

// The slave's in-service register tells whether another slave line is
// still being served; only when none is may the master's cascade end.
static void end_of_interrupt(void)
{
    io::outp(port_pic_slave_command, pic_eoi);
    io::outp(port_pic_slave_command, pic_read_isr);
    if (io::inp(port_pic_slave_command) == 0) io::outp(port_pic_master_command, pic_eoi);
}

// The driver's writes to 7FDFh and BFDBh are word writes; their high byte,
// 0, lands on the port above.
static void mouse_control(uint8_t command)
{
    io::outpw(port_mouse_control, command);
}

static void stop_mouse_interrupt(void)
{
    uint16_t flags = cpu::save_disable();
    mouse_control(mouse_int_off);
    io::outp(port_pic_slave_mask, uint8_t(io::inp(port_pic_slave_mask) | pic_mask_mouse));
    cpu::restore(flags);
}

static uint8_t read_nibble(uint8_t select)
{
    io::outp(port_mouse_c, uint8_t((io::inp(port_mouse_c) & mouse_c_keep) | select));
    return io::inp(port_mouse_a);
}

void ReadMouseCounter(void)
{
    mouse_control(mouse_latch_on);
    uint8_t a = read_nibble(mouse_select_x_high);
    uint8_t buttons = a;
    uint8_t x = uint8_t(a << 4);
    a = read_nibble(mouse_select_x_low);
    buttons |= a;
    x |= uint8_t(a & mouse_a_nibble);
    a = read_nibble(mouse_select_y_high);
    buttons |= a;
    uint8_t y = uint8_t(a << 4);
    a = read_nibble(mouse_select_y_low);
    buttons |= a;
    y |= uint8_t(a & mouse_a_nibble);
    mouse_control(mouse_latch_off);
    sMouseRaw[0] = uint8_t(buttons & mouse_a_buttons);
    sMouseRaw[1] = x;
    sMouseRaw[2] = y;
}

// INT 18h AH = 04h for each group; the function takes and gives AX alone.
void KeySense(void)
{
    const bios::int18_run run;
    for (int16_t g = 0; g < key_groups; g++) {
        uint16_t ax = run.ax(uint16_t((key_bios_group_sense << 8) | uint8_t(g)));
        sKeyGroup[g] = uint8_t(ax >> 8);
    }
}

uint8_t KeyToJoy(void)
{
    uint8_t j = 0;
    for (const KeyJoy &k : key_joy_table)
        if (sKeyGroup[k.code >> 3] & (1u << (k.code & 7))) j |= k.bit;
    return j;
}

int16_t JoyInit(void)
{
    if (io::inp(port_opn_address) == opn_absent) return 0;
    io::outp(port_opn_address, opn_reg_enable);
    uint8_t v = io::inp(port_opn_data);
    io::outp(port_opn_data, uint8_t((v & opn_enable_keep) | opn_port_b_out));
    sIsJoyStick = 1;
    return 1;
}

uint8_t GetJoyStick(int16_t n)
{
    if (sIsJoyStick == 0) return 0;
    uint16_t flags = cpu::save_disable();
    io::outp(port_opn_address, opn_reg_port_b);
    io::outp(port_opn_data, uint8_t((n * opn_stick_select) | opn_port_b_select));
    io::outp(port_opn_address, opn_reg_port_a);
    uint8_t v = uint8_t(~io::inp(port_opn_data) & opn_stick_bits);
    // A stick reports both directions of an axis at once as an extra button.
    if ((v & (joy_up | joy_down)) == (joy_up | joy_down)) {
        v = uint8_t((v | joy_up_down) & ~(joy_up | joy_down));
    } else if ((v & (joy_left | joy_right)) == (joy_left | joy_right)) {
        v = uint8_t((v | joy_left_right) & ~(joy_left | joy_right));
    }
    cpu::restore(flags);
    return v;
}

// --- the tick -----------------------------------------------------------

static uint8_t button_stat(uint8_t buttons)
{
    uint8_t stat = 0;
    if (!(buttons & mouse_a_left_up)) stat |= mouse_stat_left;
    if (!(buttons & mouse_a_right_up)) stat |= mouse_stat_right;
    if (!(buttons & mouse_a_middle_up)) stat |= mouse_stat_middle;
    return stat;
}

static uint8_t joy_button_stat(uint8_t j)
{
    uint8_t stat = 0;
    if (j & joy_trigger1) stat |= mouse_stat_right;
    if (j & joy_trigger2) stat |= mouse_stat_left;
    if (j & joy_up_down) stat |= mouse_stat_extra;
    if (j & joy_left_right) stat |= mouse_stat_middle;
    return stat;
}

static uint8_t direction_stat(int16_t dx, int16_t dy)
{
    uint8_t stat = 0;
    if (dy < 0) stat |= mouse_stat_up;
    if (dy > 0) stat |= mouse_stat_down;
    if (dx < 0) stat |= mouse_stat_left_move;
    if (dx > 0) stat |= mouse_stat_right_move;
    return stat;
}

// One axis of the move: the lower bound first, then the hot spot's upper
// bound. Fault fixed: the result is then kept at 0 or more, so that a move
// area narrower than the hot-spot offset never hands the cursor routines a
// negative position. There is no upper clamp: a hot spot left of or above
// its image (a hot-spot byte of 80h or more) must reach the area's right and
// bottom bounds, which puts the image beyond the screen's edge; the cursor
// routines draw only what lies on the screen and the map step looks at the
// edge's cell.
static int16_t move_axis(int16_t pos, int16_t d, int16_t min, int16_t max, int8_t hot)
{
    int16_t low = min < 0 ? 0 : min;
    int16_t p = int16_t(pos + d);
    if (p < low) p = low;
    else if (p + hot > max) p = int16_t(max - hot);
    if (p < 0) p = 0;
    return p;
}

// The shape step. Both results count: sChangeCursol is non-zero exactly on
// the ticks on which the map or the animation changed the shape.
static void shape_step(void)
{
    uint8_t changed = 0;
    if (MouseInfoTable.mapOn != 0) changed |= uint8_t(CursolMapCheck());
    if (MouseInfoTable.anime != 0) changed |= uint8_t(AnimeCheck());
    sChangeCursol = changed;
}

static void run_tick(void)
{
    MouseInfo &m = MouseInfoTable;
    ReadMouseCounter();
    KeySense();
    uint8_t stat = button_stat(sMouseRaw[0]);
    int16_t dx = int16_t(int16_t(int8_t(sMouseRaw[1])) / int16_t(m.divX));
    int16_t dy = int16_t(int16_t(int8_t(sMouseRaw[2])) / int16_t(m.divY));

    uint8_t j = uint8_t(GetJoyStick(0) | GetJoyStick(1));
    if (m.mode & mouse_mode_keys) j |= KeyToJoy();
    int16_t kx = 0, ky = 0;
    if (j != 0) {
        int16_t step = GetShiftKey(shift_key_mask) != 0 ? joy_step_shift : joy_step;
        stat |= joy_button_stat(j);
        if (j & (joy_up | joy_down)) {
            if (j & joy_up) ky = int16_t(ky - step);
            if (j & joy_down) ky = int16_t(ky + step);
            dy = int16_t(dy + ky);
        }
        if (j & (joy_left | joy_right)) {
            if (j & joy_left) kx = int16_t(kx - step);
            if (j & joy_right) kx = int16_t(kx + step);
            dx = int16_t(dx + kx);
        }
    }
    if (!(m.mode & mouse_mode_joy_dirs) || j != 0) stat |= direction_stat(dx, dy);
    if ((m.mode & mouse_mode_joy_still) && j != 0) {
        dx = int16_t(dx - kx);
        dy = int16_t(dy - ky);
    }
    m.stat = stat;

    shape_step();
    bool moved = dx != 0 || dy != 0;
    uint8_t request = sCursolRequest;
    if (sBackSaved != 0 && (moved || request == cursol_request_hide || sChangeCursol != 0)) {
        RestoreCursolBack(m.x, m.y);
        sBackSaved = 0;
    }
    m.x = move_axis(m.x, dx, m.minX, m.maxX, m.hotX);
    m.y = move_axis(m.y, dy, m.minY, m.maxY, m.hotY);
    if (request != cursol_request_none) m.CursolOn = request == cursol_request_show ? 1 : 0;
    if (m.CursolOn == 1) {
        if (moved || request == cursol_request_show || sChangeCursol != 0) {
            SaveCursolBack(m.x, m.y);
            sBackSaved = 1;
        }
        MakeCursolImage(m.x, m.y);
        PutCursol(m.x, m.y);
    }

    // A second look at the keys: their buttons count, their directions do not.
    KeySense();
    if (m.mode & mouse_mode_keys) {
        uint8_t k = KeyToJoy();
        if (k != 0) m.stat = uint16_t(m.stat | joy_button_stat(k));
    }
    sCursolRequest = cursol_request_none;
}

// The rest of the tick runs with interrupts enabled, so the vertical sync
// can break in; a mouse interrupt that comes meanwhile only ends itself,
// and the interface goes on counting until the next latch.
void Int15hHandler(cpu::regs &)
{
    end_of_interrupt();
    cpu::enable();
    if (sInMouseInt != 0) return;
    sInMouseInt = 1;
    run_tick();
    sInMouseInt = 0;
}

// --- MouseInit and MousePurge --------------------------------------------

static void init_state(void)
{
    MouseInfo &m = MouseInfoTable;
    InitDefaultCursol();
    sCursolRequest = cursol_request_none;
    m.stat = 0;
    m.x = initial_x;
    m.y = initial_y;
    m.maxX = max_x_dot;
    m.maxY = max_y_line;
    m.minX = 0;
    m.minY = 0;
    m.divX = 1;
    m.divY = 1;
    m.hotX = 0;
    m.hotY = 0;
    m.size = 0;
    m.anime = 0;
    m.CursolOn = 0;
    sInMouseInt = 0;
    sBackSaved = 0;
    m.reserve = 0;
    for (int16_t i = 0; i < reserve_entries; i++)
        for (int16_t k = 0; k < 3; k++) m.reserveTable[i][k] = reserve_initial[k];
    m.pattern = DefaultMouseCursol;
    SetCursolMask();
}

int16_t MouseInit(int16_t reinit)
{
    if (reinit == 0) init_state();
    stop_mouse_interrupt();
    cpu::disable();
    Int15hOld = dos::getvect(vector_mouse);
    dos::setvect(vector_mouse, cpu::code_address(Int15hHandler));
    io::outpw(port_mouse_timer, mouse_timer_120hz);
    end_of_interrupt();
    io::outp(port_pic_slave_mask, uint8_t(io::inp(port_pic_slave_mask) & ~pic_mask_mouse));
    mouse_control(mouse_mode_word);
    mouse_control(mouse_int_on);
    cpu::enable();
    return JoyInit();
}

// IR5 stays masked and the interface's interrupt off; the period stays.
int16_t MousePurge(void)
{
    MouseCursolOff();
    while (sCursolRequest != cursol_request_none) cpu::wait();
    stop_mouse_interrupt();
    cpu::disable();
    dos::setvect(vector_mouse, Int15hOld);
    cpu::enable();
    return ChangeKeyMode(0);
}

// --- position, move area and modes ----------------------------------------

// The record is written where it lies, in DGROUP or any other segment.
uint8_t GetMouse(cpu::far_data<MouseData> data)
{
    uint8_t stat = uint8_t(MouseInfoTable.stat);
    if (data != nullptr) {
        MouseData d;
        d.stat = stat;
        d.mx = int16_t(MouseInfoTable.x + MouseInfoTable.hotX);
        d.my = int16_t(MouseInfoTable.y + MouseInfoTable.hotY);
        cpu::far_put(data, d);
    }
    return stat;
}

static int16_t clamp16(int16_t v, int16_t low, int16_t high)
{
    if (v < low) return low;
    if (v > high) return high;
    return v;
}

// The writes are made with interrupts disabled, so a tick never moves the
// pointer with half of them. Fault fixed: the position is kept at 0 or more
// at once, not only from the next tick, so that the map step, which looks
// before the move, never addresses a cell left of or above the map.
int16_t SetMouse(int16_t x, int16_t y)
{
    MouseCursolPause();
    MouseInfo &m = MouseInfoTable;
    uint16_t flags = cpu::save_disable();
    if (x < m.minX) x = m.minX;
    else if (x > m.maxX) x = m.maxX;
    if (y < m.minY) y = m.minY;
    else if (y > m.maxY) y = m.maxY;
    m.x = x < 0 ? 0 : x;
    m.y = y < 0 ? 0 : y;
    cpu::restore(flags);
    MouseCursolResume();
    return 0;
}

// Fault fixed: every corner is kept on the screen, not only x1 and y1 at 0
// and x2 and y2 at the far edge, so an area wholly off the screen becomes
// the screen edge nearest to it instead of pushing the image off the screen.
void SetMouseMoveSphere(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    MouseCursolPause();
    if (x2 < x1) {
        int16_t t = x1;
        x1 = x2;
        x2 = t;
    }
    if (y2 < y1) {
        int16_t t = y1;
        y1 = y2;
        y2 = t;
    }
    x1 = clamp16(x1, 0, max_x_dot);
    x2 = clamp16(x2, 0, max_x_dot);
    y1 = clamp16(y1, 0, max_y_line);
    y2 = clamp16(y2, 0, max_y_line);
    MouseInfo &m = MouseInfoTable;
    uint16_t flags = cpu::save_disable();
    m.minX = int16_t(x1 - m.hotX);
    m.minY = int16_t(y1 - m.hotY);
    m.maxX = x2;
    m.maxY = y2;
    if (!(x1 <= m.x && m.x <= x2 && y1 <= m.y && m.y <= y2)) {
        m.x = x1;
        m.y = y1;
    }
    cpu::restore(flags);
    MouseCursolResume();
}

void SetMouseMoveSphereStruct(cpu::far_data<const MoveSphere> sphere)
{
    const MoveSphere s = cpu::far_get(sphere);
    SetMouseMoveSphere(s.left, s.top, s.right, s.bottom);
}

void GetMouseMoveSphere(cpu::far_data<MoveSphere> sphere)
{
    MoveSphere s;
    s.left = MouseInfoTable.minX;
    s.right = MouseInfoTable.maxX;
    s.top = MouseInfoTable.minY;
    s.bottom = MouseInfoTable.maxY;
    cpu::far_put(sphere, s);
}

// The compiler makes one load, register arithmetic and one store of the
// update, which a tick could split: the byte is changed with interrupts
// disabled, as ChangeKeyMode changes it.
void ChangeMode(int16_t flags)
{
    static constexpr uint8_t changed = mouse_mode_joy_dirs | mouse_mode_joy_still;
    uint16_t saved = cpu::save_disable();
    MouseInfoTable.mode = uint8_t((MouseInfoTable.mode & ~changed) | (flags & changed));
    cpu::restore(saved);
}

// Bit 5 of 0000:0500h is set while the emulation is on and given back its
// saved value when it goes off.
int16_t ChangeKeyMode(int16_t on)
{
    uint16_t flags = cpu::save_disable();
    int16_t was_on = (MouseInfoTable.mode & mouse_mode_keys) ? 1 : 0;
    uint8_t b = cpu::peekb(seg_bios_work, off_bios_system_flags);
    if ((on & 0xFF) != 0) {
        MouseInfoTable.mode |= mouse_mode_keys;
        sKeyModeSave = b;
        cpu::pokeb(seg_bios_work, off_bios_system_flags, uint8_t(b | bios_system_no_beep));
    } else {
        MouseInfoTable.mode &= uint8_t(~mouse_mode_keys);
        cpu::pokeb(seg_bios_work, off_bios_system_flags,
                   uint8_t((b & ~bios_system_no_beep) | (sKeyModeSave & bios_system_no_beep)));
    }
    cpu::restore(flags);
    return was_on;
}

int16_t GetShiftKey(int16_t mask)
{
    return int16_t(sKeyGroup[key_group_shift] & (mask & 0xFF));
}
