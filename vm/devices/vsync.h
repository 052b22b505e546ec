// The graphics GDC's vertical sync, 640x400 at 24.83 kHz: one frame every
// 1/56.42 s. At the start of each retrace the sync raises IRQ 2 (INT 0Ah) -
// but only when a write to port 64h has armed it since the last one: the
// vertical-sync line raises one request per write to port 64h. The GDC
// status ports show bit 5 during the vertical blanking.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/pc98_abi.h"
#include "vm/machine.h"

namespace vm {

using pc98::port_gdc_text_status;      // R: text GDC status
using pc98::port_vsync_rearm;          // W (any value): arm the next vsync interrupt
using pc98::port_gdc_graphics_status;  // R: graphics GDC status

// GDC status (60h, A0h): 7 light pen | 6 horizontal blank | 5 vertical sync |
// 4 DMA | 3 drawing | 2 FIFO empty | 1 FIFO full | 0 data ready
using pc98::gdc_status_vsync;
using pc98::gdc_status_fifo_empty;

// One frame: 440 lines at 24.83 kHz, 56.42 Hz.
constexpr Time vsync_frame_ns = 17'724'211;
// The vertical blanking: 40 of the 440 lines, at the start of each frame.
constexpr Time vsync_blank_ns = vsync_frame_ns * 40 / 440;

class Vsync {
public:
    // `irq_line` drives the request line (IRQ 2): high at the start of an
    // armed retrace, low at its end.
    Vsync(Machine &machine, std::function<void(bool high)> irq_line);
    ~Vsync();
    Vsync(const Vsync &) = delete;
    Vsync &operator=(const Vsync &) = delete;

    void reset();

    // Port 64h: the next retrace raises IRQ 2.
    void arm() { armed_ = true; }
    bool armed() const { return armed_; }
    // Ports 60h and A0h.
    uint8_t status() const { return uint8_t(gdc_status_fifo_empty | (in_retrace_ ? gdc_status_vsync : 0)); }
    bool in_retrace() const { return in_retrace_; }

    // Retraces since power-on.
    uint64_t frames() const { return frames_; }
    // When the next retrace starts.
    Time next_retrace() const { return next_retrace_; }

    // Observers told of each frame at the start of its retrace (a front end
    // that shows the screen). The subscription ends when its handle dies.
    using Observer = std::function<void(uint64_t frame)>;
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Vsync *v, int id) : vsync_(v), id_(id) {}
        Subscription(Subscription &&o) noexcept { *this = std::move(o); }
        Subscription &operator=(Subscription &&o) noexcept;
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;
        ~Subscription();

    private:
        Vsync *vsync_ = nullptr;
        int id_ = 0;
    };
    [[nodiscard]] Subscription on_frame(Observer observer);

private:
    std::optional<Time> tick(Time now);

    Machine &machine_;
    std::function<void(bool)> irq_line_;
    EventId event_;
    std::map<int, Observer> observers_;
    int next_observer_id_ = 1;

    // State, all of it reset by reset():
    bool armed_;
    bool in_retrace_;
    uint64_t frames_;
    Time next_retrace_;
};

}  // namespace vm
