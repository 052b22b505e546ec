// Display control: the graphics display on/off and area (INT 18h AH=40h,
// 41h, 42h), mode flip-flop 1 (port 68h), mode flip-flop 2 (port 6Ah), and
// the graphics display and drawing pages (A4h, A6h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/pc98_abi.h"

namespace vm {

using pc98::port_mode_ff1;        // W: 0000 sss v (flip-flop sss := v); R: the flip-flops
using pc98::port_mode_ff2;        // W: mode commands (below)
using pc98::port_display_page;    // W/R: bit 0 graphics page shown
using pc98::port_drawing_page;    // W/R: bit 0 graphics page the CPU reaches

// Mode flip-flop 1 (port 68h), written as (flip-flop << 1) | value:
enum ModeFlipFlop1 : uint8_t {
    ff1_simple_graphic = 0,  // 00h/01h attribute bit 4: vertical line / simple graphic
    ff1_monochrome = 1,      // 02h/03h colour / monochrome graphics
    ff1_40_columns = 2,      // 04h/05h 80 / 40 columns
    ff1_font_select = 3,     // 06h/07h 200-line text font select
    ff1_hide_odd = 4,        // 08h/09h 200-line graphics: show / hide odd rasters
    ff1_kcg_dot_access = 5,  // 0Ah/0Bh KCG code access / dot access
    ff1_memsw_write = 6,     // 0Ch/0Dh memory switch write protect / permit
    ff1_display_on = 7,      // 0Eh/0Fh display off / on
};
constexpr uint8_t ff1_write_mask = 0x0F;
using pc98::mode_ff1_kcg_code_access;
using pc98::mode_ff1_kcg_dot_access;

// Mode flip-flop 2 (port 6Ah) commands, as (setting << 1) | value:
constexpr uint8_t ff2_digital = 0x00;    // 8-colour digital palette
using pc98::mode_ff2_analog;     // 16-colour analog palette (needs the 16-colour board)
constexpr uint8_t ff2_grcg_compatible = 0x04;
constexpr uint8_t ff2_egc_extended = 0x05;  // only after ff2_permit_modes
constexpr uint8_t ff2_forbid_modes = 0x06;
constexpr uint8_t ff2_permit_modes = 0x07;
constexpr uint8_t ff2_crt = 0x40;        // CRT display mode
constexpr uint8_t ff2_plasma = 0x41;     // plasma (LCD) display mode; no effect on a CRT machine

// INT 18h AH=42h CH: 7-6 area (11 640x400, 01 upper 640x200, 10 lower
// 640x200, 00 none) | 5 monochrome | 4 display page | 3-0 unused
constexpr uint8_t mode_area_mask = 0xC0;
constexpr uint8_t mode_area_400 = 0xC0;
constexpr uint8_t mode_area_200_upper = 0x40;
constexpr uint8_t mode_area_200_lower = 0x80;
constexpr uint8_t mode_monochrome = 0x20;
constexpr uint8_t mode_page = 0x10;

class Display {
public:
    // `has_16colour`: whether the 16-colour board is there (6Ah <- 01h works).
    explicit Display(bool has_16colour);

    void reset();

    // ---- BIOS ----------------------------------------------------------------
    void set_graphics_shown(bool on) { graphics_shown_ = on; }  // AH=40h / 41h
    bool graphics_shown() const { return graphics_shown_; }
    void set_graphics_mode(uint8_t ch);                          // AH=42h
    uint8_t graphics_mode() const { return graphics_mode_; }

    // ---- ports ---------------------------------------------------------------
    void write_ff1(uint8_t v);
    uint8_t read_ff1() const;
    bool ff1(ModeFlipFlop1 which) const { return ff1_[which]; }
    void write_ff2(uint8_t v);
    void write_display_page(uint8_t v) { display_page_ = v & 1; }
    void write_drawing_page(uint8_t v);
    uint8_t display_page() const { return display_page_; }
    uint8_t drawing_page() const { return drawing_page_; }

    bool analog() const { return analog_; }
    bool egc_extended() const { return egc_extended_; }
    bool plasma() const { return plasma_; }
    bool kcg_dot_access() const { return ff1_[ff1_kcg_dot_access]; }

    // Told when the drawing page changes (the graphics planes swap banks).
    void set_drawing_page_observer(std::function<void(uint8_t)> f) { drawing_page_changed_ = std::move(f); }

private:
    bool has_16colour_;
    std::function<void(uint8_t)> drawing_page_changed_;

    // State, all of it reset by reset():
    bool graphics_shown_;
    uint8_t graphics_mode_;
    std::array<bool, 8> ff1_;
    bool analog_;
    bool modes_permitted_;
    bool egc_extended_;
    bool plasma_;
    uint8_t display_page_;
    uint8_t drawing_page_;
};

}  // namespace vm
