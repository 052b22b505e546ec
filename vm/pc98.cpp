/*
 * Builds a PC-98 board around one Machine and ties its devices together. MachineConfig supplies
 * the work-area bits and fitting flags, from which the constructor decides what to create. Port
 * reads and writes then travel from the machine through the handlers set in map_io() to a device,
 * while device signals come back through callbacks into the interrupt controller. The steps of
 * construction depend on one another: devices first, then ports and request sources, which refer
 * to them, and power-on last. The destructor detaches from the machine what the constructor
 * attached, before the devices are destroyed.
 */
#include "vm/pc98.h"

#include "vm/bios.h"
#include "vm/devices/cgrom.h"
#include "vm/cpu/cpu.h"
#include "vm/devices/dipsw.h"
#include "vm/devices/display.h"
#include "vm/devices/graphics_vram.h"
#include "vm/devices/grcg.h"
#include "vm/devices/keyboard.h"
#include "vm/devices/mouse_if.h"
#include "vm/devices/opn.h"
#include "vm/devices/palette.h"
#include "vm/devices/pic.h"
#include "vm/devices/text_vram.h"
#include "vm/devices/vsync.h"

namespace vm {

// The EGC needs the 16-colour board and the GRCG, so machines without
// either have no EGC.
MachineConfig MachineConfig::no_16colour() {
    MachineConfig c;
    // The operators promote the byte to int, hence the cast back. With the defaults 46h becomes
    // 42h here, and 054Dh goes from 40h to 00h.
    c.bios_054c = uint8_t(c.bios_054c & ~bios_crt_16colour);
    c.bios_054d = uint8_t(c.bios_054d & ~bios_gdc_egc);
    return c;
}

MachineConfig MachineConfig::no_grcg() {
    MachineConfig c;
    // 46h becomes 44h: the 16-colour bit stays set. make_devices() tests this same bit, so
    // clearing it also leaves grcg_ null and the GRCG ports unmapped.
    c.bios_054c = uint8_t(c.bios_054c & ~bios_crt_grcg);
    c.bios_054d = uint8_t(c.bios_054d & ~bios_gdc_egc);
    return c;
}

MachineConfig MachineConfig::v30() {
    MachineConfig c;
    // The work-area byte tells programs about the CPU (04h becomes 44h), while cpu_8086 changes
    // how shifts behave; the two must agree.
    c.bios_0501 = uint8_t(c.bios_0501 | bios_system_v30);
    c.cpu_8086 = true;
    return c;
}

MachineConfig MachineConfig::no_sound_board() {
    MachineConfig c;
    c.sound_board = false;
    return c;
}

Pc98::Pc98(const MachineConfig &config) : config_(config) {
    // The platform functions find their machine through Machine::current() and throw when there is
    // none.
    machine_.make_current();
    machine_.set_board(this);
    // With masking, a shift count of 33 acts as 1 (33 & 1Fh); on an 8086-class CPU it stays 33 and
    // cpu::shr8() gives 0.
    machine_.set_masks_shift_counts(!config_.cpu_8086);
    make_devices();
    map_io();
    register_request_sources();
    power_on();
}

// ---- devices ----------------------------------------------------------------

void Pc98::make_devices() {
    // The callbacks below go through pic_ whenever a device signals, so the controller is created
    // before the devices that use it.
    pic_ = std::make_unique<PicPair>(machine_);
    // The request line follows the signal's level: up while it is high, down when it ends.
    vsync_ = std::make_unique<Vsync>(machine_, [this](bool high) {
        if (high) pic_->raise(irq_vsync);
        else pic_->lower(irq_vsync);
    });
    // A pulse rather than a level: the line is low again on return, so the next key can raise it
    // anew.
    keyboard_ = std::make_unique<Keyboard>(machine_, [this] {
        pic_->raise(irq_keyboard);
        pic_->lower(irq_keyboard);
    });
    text_ = std::make_unique<TextVram>(machine_);
    display_ = std::make_unique<Display>((config_.bios_054c & bios_crt_16colour) != 0);
    graphics_ = std::make_unique<GraphicsVram>(machine_);
    display_->set_drawing_page_observer([this](uint8_t page) { graphics_->select_drawing_page(page); });
    // The palette and the character generator ask for the current mode when they need it, so they
    // keep no copy that could go stale after a mode write.
    palette_ = std::make_unique<Palette>([this] { return display_->analog(); });
    cg_ = std::make_unique<CgRom>([this] { return display_->kcg_dot_access(); },
                                  [this] { return vsync_->in_retrace(); });
    dip_ = std::make_unique<DipSwitch>(config_.dip_31);
    // The GRCG is fitted exactly when the work area says so.
    if (config_.bios_054c & bios_crt_grcg) grcg_ = std::make_unique<Grcg>(machine_);
    if (config_.bus_mouse) {
        mouse_ = std::make_unique<MouseInterface>(machine_, [this] {
            pic_->raise(irq_mouse);
            pic_->lower(irq_mouse);
        });
    }
    if (config_.sound_board) opn_ = std::make_unique<Opn>();
    // Comes last because it dereferences four of the devices made above.
    bios_ = std::make_unique<Bios>(machine_, *pic_, *keyboard_, *text_, *display_);
}

// ---- the I/O map ------------------------------------------------------------

void Pc98::map_io() {
    // A PortHandler is given as read, write and steady; {} stands for a direction with no handler.
    // Keeping the registrations in ports_ lets the destructor drop the whole map at once.
    auto map = [this](std::vector<uint16_t> ports, PortHandler h) {
        ports_.push_back(machine_.map_ports(std::move(ports), std::move(h)));
    };
    PicPair &pic = *pic_;
    // A port marked steady reads only what the program set; the others may
    // change with time alone (the hang rule tells them apart): the 8259s'
    // request registers, the GDC's status, the mouse's counters, the OPN's
    // timers.
    constexpr bool steady = true;
    map({port_pic_master_command, port_pic_slave_command},
        {[&pic](uint16_t p) { return pic.in(p); }, [&pic](uint16_t p, uint8_t v) { pic.out(p, v); }});
    map({port_pic_master_mask, port_pic_slave_mask},
        {[&pic](uint16_t p) { return pic.in(p); }, [&pic](uint16_t p, uint8_t v) { pic.out(p, v); }, steady});
    map({port_dip_switch_2}, {[this](uint16_t) { return dip_->read(); }, {}, steady});
    map({port_gdc_text_status, port_gdc_graphics_status}, {[this](uint16_t) { return vsync_->status(); }, {}});
    map({port_vsync_rearm}, {{}, [this](uint16_t, uint8_t) { vsync_->arm(); }});
    map({port_mode_ff1}, {[this](uint16_t) { return display_->read_ff1(); },
                          [this](uint16_t, uint8_t v) { display_->write_ff1(v); }, steady});
    map({port_mode_ff2}, {{}, [this](uint16_t, uint8_t v) { display_->write_ff2(v); }});
    map({port_cg_code_second, port_cg_code_first, port_cg_line}, {{}, [this](uint16_t p, uint8_t v) { cg_->write(p, v); }});
    map({port_cg_pattern}, {[this](uint16_t) { return cg_->read_pattern(); }, {}});
    map({port_display_page}, {[this](uint16_t) { return display_->display_page(); },
                              [this](uint16_t, uint8_t v) { display_->write_display_page(v); }, steady});
    map({port_drawing_page}, {[this](uint16_t) { return display_->drawing_page(); },
                              [this](uint16_t, uint8_t v) { display_->write_drawing_page(v); }, steady});
    map({port_palette_number, port_palette_green, port_palette_red, port_palette_blue},
        {{}, [this](uint16_t p, uint8_t v) { palette_->write(p, v); }});
    // The optional devices are bound by reference inside their null checks, so a handler exists
    // only where its device does. Without a device its ports stay unmapped; with no OPN, for
    // example, 188h reads FFh.
    if (grcg_) {
        Grcg &g = *grcg_;
        map({port_grcg_mode},
            {[&g](uint16_t) { return g.mode(); }, [&g](uint16_t, uint8_t v) { g.write_mode(v); }, steady});
        map({port_grcg_tile}, {{}, [&g](uint16_t, uint8_t v) { g.write_tile(v); }});
    }
    if (mouse_) {
        MouseInterface &mi = *mouse_;
        map({port_mouse_a}, {[&mi](uint16_t) { return mi.read_a(); }, {}});
        // Reads a constant without asking the device, so it can be marked steady, unlike the
        // mouse's other readable ports.
        map({port_mouse_b}, {[](uint16_t) { return mouse_b_value; }, {}, steady});
        map({port_mouse_c}, {[&mi](uint16_t) { return mi.read_c(); }, [&mi](uint16_t, uint8_t v) { mi.write_c(v); }});
        map({port_mouse_control}, {{}, [&mi](uint16_t, uint8_t v) { mi.write_control(v); }});
        map({port_mouse_timer}, {{}, [&mi](uint16_t, uint8_t v) { mi.write_timer(v); }});
    }
    if (opn_) {
        Opn &o = *opn_;
        map({port_opn_address}, {[&o](uint16_t) { return o.status(); }, [&o](uint16_t, uint8_t v) { o.write_address(v); }});
        map({port_opn_data}, {[&o](uint16_t) { return o.read_data(); }, [&o](uint16_t, uint8_t v) { o.write_data(v); }});
    }
    // Left open (reads FFh): the keyboard's 8251 (41h/43h, the BIOS handles
    // it), the GDCs' command ports, 7FE0h and BFDCh (where the high bytes of
    // the mouse driver's word writes land).
}

// ---- who raises interrupt requests by itself (for the hang rule) -------------

void Pc98::register_request_sources() {
    // Each source pairs an interrupt line with a test of whether its device could still raise it.
    // The returned ids are kept because the destructor needs them to take the sources out again.
    WaitJudge &judge = machine_.wait_judge();
    request_sources_.push_back(judge.add_request_source(irq_vsync, "the vertical sync", [this] { return vsync_->armed(); }));
    // The test dereferences mouse_, so it may be registered only when the interface is fitted.
    if (mouse_)
        request_sources_.push_back(judge.add_request_source(irq_mouse, "the mouse timer",
                                                            [this] { return mouse_->interrupt_enabled(); }));
    request_sources_.push_back(judge.add_request_source(irq_keyboard, "the keyboard",
                                                        [this] { return keyboard_->queued() > 0; }));
    // A key the front end could still give counts only while IRQ 1 can
    // reach the CPU; asking lets the front end type it.
    request_sources_.push_back(judge.add_request_source(
        irq_keyboard, "the keyboard", [this] { return keyboard_->ask_for_input(); }, true));
}

// ---- power-on ---------------------------------------------------------------

void Pc98::power_on() {
    // The BIOS is reset from the config before the controller is attached. The line change is
    // signalled last, when the machine has a controller to ask.
    bios_->reset(config_);
    machine_.set_interrupt_controller(pic_.get());
    machine_.irq_line_changed();
}

Pc98::~Pc98() {
    // The CPU was built on machine_, so it goes before anything it could reach is taken away.
    cpu_.reset();
    // These tests capture this board and read its devices, so they must not stay registered once
    // the devices are gone.
    for (uint32_t id : request_sources_) machine_.wait_judge().remove_request_source(id);
    ports_.clear();
    // The machine holds plain pointers to the controller and the board. Since machine_ is declared
    // before the devices, it outlives them, and the pointers would dangle during the rest of the
    // teardown.
    machine_.set_interrupt_controller(nullptr);
    machine_.set_board(nullptr);
}

Cpu &Pc98::cpu() {
    // Later calls return the same processor. Use has_cpu() to test for one, since calling this
    // creates it.
    if (!cpu_) cpu_ = std::make_unique<Cpu>(machine_);
    return *cpu_;
}

// Defined here because the header only forward-declares Vsync.
uint64_t Pc98::frames() const { return vsync_->frames(); }

}  // namespace vm
