// The board: a PC-9801 with its devices wired to ports, interrupt lines and
// memory. Read top to bottom, pc98.cpp is the machine's I/O map.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vm/machine.h"

namespace vm {

class PicPair;
class Vsync;
class TextVram;
class Display;
class Keyboard;
class Bios;
class CgRom;
class Palette;
class GraphicsVram;
class DipSwitch;
class Cpu;
class Grcg;
class MouseInterface;
class Opn;

// What kind of PC-98 the board is. The defaults are a 16-colour PC-9801 with
// GRCG and EGC, an 80286-class CPU, 640 KB and a 2.5 MHz GDC clock, with the
// work-area bits as the real BIOS sets them: a feature bit reads 1 when the
// feature is there.
struct MachineConfig {
    uint8_t bios_0500 = 0x21;   // 0000:0500h: no beep on a full key buffer, not the first PC-9801
    uint8_t bios_0501 = 0x04;   // 0000:0501h: Intel CPU (bit 6 clear), normal mode, 640 KB
    uint8_t bios_054c = 0x46;   // 0000:054Ch: 24 kHz (bit 6), 16-colour board (bit 2), GRCG (bit 1)
    uint8_t bios_054d = 0x40;   // 0000:054Dh: EGC (bit 6), GDC 2.5 MHz (bit 2 clear)
    uint8_t dip_31 = 0xE3;      // port 31h: DIP switches 2-1..2-8 (bit 7 set: GDC at 2.5 MHz)
    uint8_t bios_0495[5] = {0, 0, 0, 0, 0};  // 0000:0495h-0499h: GRCG mode and tiles
    bool cpu_8086 = false;      // an 8086-class CPU: shift counts are not masked
    bool bus_mouse = true;      // the bus-mouse interface (7FD9h-7FDFh, BFDBh, IRQ 13)
    bool sound_board = true;    // a sound board whose OPN (188h, 18Ah) reads two joysticks

    static MachineConfig no_16colour();   // no 16-colour board
    static MachineConfig no_grcg();       // no GRCG (the device is fitted when 054Ch says so)
    static MachineConfig v30();           // a V30 (8086-class) CPU
    static MachineConfig no_sound_board();  // no OPN: 188h reads FFh
};

class Pc98 {
public:
    explicit Pc98(const MachineConfig &config = {});
    ~Pc98();
    Pc98(const Pc98 &) = delete;
    Pc98 &operator=(const Pc98 &) = delete;

    Machine &machine() { return machine_; }
    const MachineConfig &config() const { return config_; }

    PicPair &pic() { return *pic_; }
    Vsync &vsync() { return *vsync_; }
    TextVram &text() { return *text_; }
    Display &display() { return *display_; }
    Keyboard &keyboard() { return *keyboard_; }
    Bios &bios() { return *bios_; }
    CgRom &cg() { return *cg_; }
    Palette &palette() { return *palette_; }
    GraphicsVram &graphics() { return *graphics_; }
    DipSwitch &dip_switch() { return *dip_; }
    // The processor for guest code, made when first asked for (a machine
    // that runs only host code never starts one).
    Cpu &cpu();
    bool has_cpu() const { return cpu_ != nullptr; }
    // Null when the machine has none.
    Grcg *grcg() { return grcg_.get(); }
    MouseInterface *mouse() { return mouse_.get(); }
    Opn *opn() { return opn_.get(); }

    // Vertical syncs since power-on.
    uint64_t frames() const;

private:
    // Power-on, in its order.
    void make_devices();
    void map_io();
    void register_request_sources();
    void power_on();

    MachineConfig config_;
    Machine machine_;
    std::unique_ptr<PicPair> pic_;
    std::unique_ptr<Vsync> vsync_;
    std::unique_ptr<TextVram> text_;
    std::unique_ptr<Display> display_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<Bios> bios_;
    std::unique_ptr<CgRom> cg_;
    std::unique_ptr<Palette> palette_;
    std::unique_ptr<GraphicsVram> graphics_;
    std::unique_ptr<DipSwitch> dip_;
    std::unique_ptr<Grcg> grcg_;
    std::unique_ptr<MouseInterface> mouse_;
    std::unique_ptr<Opn> opn_;
    std::vector<PortRegistration> ports_;  // the I/O map; unmapped before the devices go
    std::unique_ptr<Cpu> cpu_;
    std::vector<uint32_t> request_sources_;
};

}  // namespace vm
