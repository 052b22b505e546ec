#include "vm/devices/display.h"

namespace vm {

Display::Display(bool has_16colour) : has_16colour_(has_16colour) { reset(); }

void Display::reset() {
    graphics_shown_ = false;
    graphics_mode_ = mode_area_400;
    ff1_ = {};
    ff1_[ff1_display_on] = true;
    analog_ = false;
    modes_permitted_ = false;
    egc_extended_ = false;
    plasma_ = false;
    display_page_ = 0;
    drawing_page_ = 0;
}

void Display::set_graphics_mode(uint8_t ch) {
    graphics_mode_ = ch;
    ff1_[ff1_monochrome] = (ch & mode_monochrome) != 0;
    display_page_ = (ch & mode_page) ? 1 : 0;
}

void Display::write_ff1(uint8_t v) {
    v &= ff1_write_mask;
    ff1_[v >> 1] = (v & 1) != 0;
}

// Reading 68h gives the flip-flops as a byte, flip-flop n in bit n.
uint8_t Display::read_ff1() const {
    uint8_t v = 0;
    for (int n = 0; n < 8; ++n)
        if (ff1_[n]) v |= uint8_t(1u << n);
    return v;
}

// Commands other than those named are taken and ignored (256-colour mode,
// VRAM boundary and GDC clock selection are PC-9821 matters).
void Display::write_ff2(uint8_t v) {
    switch (v) {
    case ff2_digital: analog_ = false; break;
    case mode_ff2_analog: analog_ = has_16colour_; break;
    case ff2_grcg_compatible: egc_extended_ = false; break;
    case ff2_egc_extended:
        if (modes_permitted_) egc_extended_ = true;
        break;
    case ff2_forbid_modes: modes_permitted_ = false; break;
    case ff2_permit_modes: modes_permitted_ = true; break;
    case ff2_crt: plasma_ = false; break;
    case ff2_plasma: plasma_ = true; break;
    default: break;
    }
}

void Display::write_drawing_page(uint8_t v) {
    uint8_t page = v & 1;
    if (page == drawing_page_) return;
    drawing_page_ = page;
    if (drawing_page_changed_) drawing_page_changed_(page);
}

}  // namespace vm
