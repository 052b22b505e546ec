// The machine core: memory, virtual time and events, the interrupt flag and
// interrupt dispatch, the registry of host code at far addresses, the port
// bus and its trace. The hang rule's judges (vm/hang_rule.h) read what the
// bus counts for them.
//
// Devices (pic.cpp, vsync.cpp, ...) attach to a Machine; the board (pc98.cpp)
// wires them together. The platform functions reach the one current machine.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/cpu.h"
#include "vm/hang_rule.h"

namespace vm {

// Virtual time, in nanoseconds since the machine started.
using Time = uint64_t;
constexpr Time ns_per_us = 1000;
constexpr Time ns_per_ms = 1000 * ns_per_us;
constexpr Time ns_per_s = 1000 * ns_per_ms;

constexpr std::size_t memory_bytes = std::size_t(1) << 20;

// Why a run ended other than by the program's own exit.
enum class StopKind {
    waiting_for_input,  // the program waits for a key and the front end has none
    timeout,            // the run's virtual-time limit passed
    rule,               // the program broke a rule a real PC-98 punishes with a hang or crash
    stopped,            // the person at the machine ended the run (a quit key, a signal)
};

// Thrown to end the run; caught by whoever started it (Pc98::run).
struct MachineStop : std::runtime_error {
    MachineStop(StopKind k, const std::string &why) : std::runtime_error(why), kind(k) {}
    StopKind kind;
};

// Thrown by DOS to end the running program (exit, abort, Ctrl-C); caught by
// the program loader.
struct ProgramExit {
    uint8_t status;
};

// The interrupt-request side of the board: who tells the CPU that an
// interrupt is pending and hands over its vector (the 8259 pair).
class InterruptController {
public:
    virtual ~InterruptController() = default;
    // True when a request is pending that priority and masks let through.
    virtual bool pending() const = 0;
    // INTA: takes the highest request into service and returns its vector.
    virtual uint8_t acknowledge() = 0;
    // Whether a request on line `irq` would reach the CPU's INTR now, were
    // it made (not masked, not held back behind a level in service). A
    // controller without masks lets every line through.
    virtual bool can_reach(int) const { return true; }
    // Whether a request on line `irq` is latched and waiting.
    virtual bool requested(int) const { return false; }
};

// One port's handlers. Either may be empty: an unhandled read returns FFh
// (an open bus), an unhandled write is dropped.
struct PortHandler {
    std::function<uint8_t(uint16_t port)> in;
    std::function<void(uint16_t port, uint8_t value)> out;
    // Reads give only what the program itself set (a mask, a switch, a
    // page number): they never change with time alone. The hang rule
    // counts every other read of a mapped port as one that may.
    bool steady = false;
};

// One record of the port trace.
struct PortAccess {
    Time time;
    uint16_t port;
    uint16_t value;
    uint8_t width;  // 8 or 16
    bool write;
    // The context of the access: 0 in the main program's own code, else the
    // entry number of the innermost interrupt routine running (host or
    // guest; numbered from 1 as routines are entered). Accesses of one
    // context keep their order in either build; contexts interleave as
    // interrupts happen to arrive.
    uint32_t routine = 0;
};

class Machine;
class Pc98;
class Profile;
namespace dosvm {
class Dos;
}

// A processor that executes code in the machine's memory (vm/cpu/cpu.h): what
// a call to a far address that holds no host code reaches.
class GuestProcessor {
public:
    virtual ~GuestProcessor() = default;
    // Runs the guest routine at `target` as an interrupt routine entered by
    // PUSHF, CALL FAR with the registers of `frame`, until its IRET; `frame`
    // then holds the registers and flags it returned with.
    virtual void call_interrupt(cpu::far_ptr target, cpu::regs &frame) = 0;
    // Host code wrote these bytes (a program loaded, a file read into
    // memory): what was translated from them before is gone.
    virtual void memory_written(uint32_t first, std::size_t bytes) = 0;
    // Guest instructions executed so far.
    virtual uint64_t instructions() const = 0;
    // While a host routine entered from guest code runs (an INT the
    // processor took to host code, a far call to a host address), where
    // the guest goes on when it returns; none otherwise.
    virtual std::optional<cpu::far_ptr> caller_return() const { return std::nullopt; }
};

// A registered port range; unregisters itself when destroyed.
class PortRegistration {
public:
    PortRegistration() = default;
    PortRegistration(Machine *m, std::vector<uint16_t> ports) : machine_(m), ports_(std::move(ports)) {}
    PortRegistration(PortRegistration &&o) noexcept { *this = std::move(o); }
    PortRegistration &operator=(PortRegistration &&o) noexcept;
    PortRegistration(const PortRegistration &) = delete;
    PortRegistration &operator=(const PortRegistration &) = delete;
    ~PortRegistration();

private:
    Machine *machine_ = nullptr;
    std::vector<uint16_t> ports_;
};

// A device's view of the memory range it claims (see Machine::claim_memory).
// Each is called with the linear address of one byte.
struct MemoryHandler {
    std::function<uint8_t(uint32_t addr)> read;
    std::function<void(uint32_t addr, uint8_t value)> write;
};

// A claimed memory range; the claim ends when this is destroyed.
class MemoryClaim {
public:
    MemoryClaim() = default;
    MemoryClaim(Machine *m, uint32_t slot) : machine_(m), slot_(slot) {}
    MemoryClaim(MemoryClaim &&o) noexcept { *this = std::move(o); }
    MemoryClaim &operator=(MemoryClaim &&o) noexcept;
    MemoryClaim(const MemoryClaim &) = delete;
    MemoryClaim &operator=(const MemoryClaim &) = delete;
    ~MemoryClaim();
    bool active() const { return machine_ != nullptr; }

private:
    Machine *machine_ = nullptr;
    uint32_t slot_ = 0;
};

// A scheduled event source (vertical sync, mouse timer, front-end input).
using EventId = uint32_t;

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // The machine that the platform functions reach; set by make_current.
    //
    // Host routines are plain function pointers (the platform functions,
    // the BIOS's handlers, the DOS's entry points, the loader's
    // trampolines) and carry no context of their own. There is one way from
    // such a routine to what it works on: the current machine, and from it
    // its parts, board() for the devices, the BIOS and the processor, dos()
    // for the DOS and what the DOS owns.
    static Machine *current();
    void make_current();

    // The board this machine belongs to. Null for a bare machine.
    void set_board(Pc98 *board) { board_ = board; }
    Pc98 *board() const { return board_; }
    // The DOS running on this machine, set by the DOS itself while it
    // lives. Null before one is made.
    void set_dos(dosvm::Dos *dos) { dos_ = dos; }
    dosvm::Dos *dos() const { return dos_; }

    // ---- memory ----------------------------------------------------------
    uint8_t *memory() { return memory_.get(); }
    const uint8_t *memory() const { return memory_.get(); }
    // Linear address of seg:off; an address past 1 MiB ends the run.
    uint32_t linear(uint16_t seg, uint16_t off, std::size_t bytes = 1) const;
    uint8_t read8(uint32_t addr) const { return memory_[addr]; }
    uint16_t read16(uint32_t addr) const { return uint16_t(memory_[addr] | (memory_[addr + 1] << 8)); }
    void write8(uint32_t addr, uint8_t v) { memory_[addr] = v; }
    void write16(uint32_t addr, uint16_t v) {
        memory_[addr] = uint8_t(v);
        memory_[addr + 1] = uint8_t(v >> 8);
    }

    // ---- claimed memory ----------------------------------------------------
    // A device that must see the processor's accesses to a range of memory
    // (the GRCG over the graphics planes while it is on) claims the range.
    // Every access the running program makes - the platform's far access, and
    // guest instructions once a CPU executes them - goes through bus_read8
    // and bus_write8, which hand a byte in a claimed range to its claimant
    // and treat the rest as plain memory. A claim covers whole pages of
    // `claim_page_bytes`; claims do not overlap. The devices' own accesses
    // (the renderer, the DOS layer) use memory() directly and are not seen.
    static constexpr uint32_t claim_page_bytes = 0x1000;
    [[nodiscard]] MemoryClaim claim_memory(uint32_t first, uint32_t bytes, MemoryHandler handler);
    // True when any byte of [addr, addr + bytes) is claimed.
    bool claimed(uint32_t addr, std::size_t bytes = 1) const {
        if (claims_live_ == 0 || bytes == 0) return false;
        for (uint32_t p = addr / claim_page_bytes; p <= (addr + bytes - 1) / claim_page_bytes; ++p)
            if (page_claim_[p] != 0) return true;
        return false;
    }
    uint8_t bus_read8(uint32_t addr) {
        uint32_t c = claims_live_ == 0 ? 0 : page_claim_[addr / claim_page_bytes];
        return c == 0 ? memory_[addr] : claims_[c].read(addr);
    }
    void bus_write8(uint32_t addr, uint8_t value) {
        uint32_t c = claims_live_ == 0 ? 0 : page_claim_[addr / claim_page_bytes];
        if (c == 0) memory_[addr] = value;
        else claims_[c].write(addr, value);
    }
    // Told, with the range, whenever a claim is made (true) or ends (false):
    // for a CPU that maps memory for itself and must route the range.
    void set_claims_observer(std::function<void(uint32_t first, uint32_t bytes, bool claimed)> observer) {
        claims_observer_ = std::move(observer);
    }
    // Ends a claim (what MemoryClaim's destructor calls).
    void end_claim(uint32_t slot);

    // ---- time and events -------------------------------------------------
    Time now() const { return now_; }
    // Costs of the program's own steps, in virtual time.
    static constexpr Time cost_port = 1 * ns_per_us;       // an IN or OUT on the ISA bus
    static constexpr Time cost_memory = 100;               // a far memory access
    static constexpr Time cost_call = 500;                 // a BIOS or DOS entry
    // An interrupt entry the machine delivers to a routine again at the
    // same instant (INT n's 37 clocks on a 16 MHz 386).
    static constexpr Time cost_interrupt_entry = 2312;

    // Registers a source of events; `fire` is called when its time comes and
    // returns the time of its next event, or nullopt to stop.
    EventId add_event(std::string name, Time first, std::function<std::optional<Time>(Time)> fire);
    void reschedule(EventId id, std::optional<Time> when);
    void remove_event(EventId id);

    // Reads of ports whose values may change with time alone, and routines
    // run (interrupts, services), so far: what a loop can see change.
    uint64_t varying_reads() const { return varying_reads_; }
    // The program's last accesses, for a hang report: port accesses, and
    // the memory accesses the platform's far access makes (it notes them).
    // Guest instructions' own memory accesses are not among them (the
    // processor does not hook plain memory, for speed).
    RecentAccesses &recent_accesses() { return recent_; }
    const RecentAccesses &recent_accesses() const { return recent_; }
    // The judge of host waits, which also holds the devices' word on what
    // interrupt requests are still to come.
    WaitJudge &wait_judge() { return wait_judge_; }

    // Lets `t` of virtual time pass, running due events and delivering
    // interrupts, as an instruction that takes that long.
    void advance(Time t);
    // Time spent inside one step, without events: a service's work inside
    // one call, or a slice of guest instructions. The clock moves on at
    // once, and what fell due meanwhile runs at the next instruction
    // boundary, in order, as an interrupt held off until the step ends.
    void spend(Time t) { now_ += t; }
    // An instruction boundary: run due events and deliver pending interrupts.
    void boundary() {
        run_due_events();
        if (attention_) deliver_interrupts();
    }
    // Only the due events, for a processor that takes interrupts itself.
    void run_due_events() {
        if (now_ >= next_event_) run_events();
    }
    // The wait primitive: time jumps to the next event.
    void wait(compat::source_location where);
    // Ends the run with a timeout once virtual time passes `t` (0: never).
    void set_time_limit(Time t) { time_limit_ = t; }
    // The limit still to come, 0 when none is set or it has passed.
    Time time_limit() const { return time_limit_; }

    // ---- for a processor that executes guest code (vm/cpu/cpu.h) ---------------
    // The guest processor runs instructions in slices and keeps the clock
    // itself: time passes inside a slice without events, and at the slice's
    // end it runs the events that came due and takes the interrupts.
    void set_guest(GuestProcessor *guest) { guest_ = guest; }
    GuestProcessor *guest() const { return guest_; }
    // Host code (the DOS's loader, a file read) wrote memory that guest code
    // may run: the processor forgets what it translated from it.
    void host_wrote(uint32_t first, std::size_t bytes) {
        if (guest_) guest_->memory_written(first, bytes);
    }
    Time next_event() const { return next_event_; }
    // Time that passes with the processor idle, waiting for an interrupt
    // (a HLT): as spend, and the profile counts it as no one's work.
    void pass_idle_time(Time t) {
        if (profile_) profile_idle(t);
        now_ += t;
    }
    // The guest's interrupt flag as its FLAGS register holds it, noted
    // without the delivery that set_interrupt_flag does: the processor
    // takes interrupts itself.
    void note_guest_interrupt_flag(bool on) {
        if (on) wait_judge_.flag_was_set();
        if_ = on;
        attention_ = if_ && irq_line_;
    }
    // The request line, whatever the interrupt flag says.
    bool interrupt_requested() const { return irq_line_; }
    // INTA, when the flag is set and a request is pending: its vector.
    std::optional<uint8_t> acknowledge_interrupt();
    // Port accesses without time or delivery: the guest processor accounts
    // for both.
    uint16_t bus_in(uint16_t port, uint8_t width);
    void bus_out(uint16_t port, uint8_t width, uint16_t value);

    // ---- the processor ------------------------------------------------------
    // An 8086-class processor does not mask shift counts to five bits.
    bool masks_shift_counts() const { return masks_shift_counts_; }
    void set_masks_shift_counts(bool on) { masks_shift_counts_ = on; }

    // ---- the interrupt flag and dispatch ---------------------------------
    bool interrupt_flag() const { return if_; }
    // STI or CLI of host code: a request waiting for the flag is delivered
    // at once.
    void set_interrupt_flag(bool on) {
        if (on) wait_judge_.flag_was_set();
        if_ = on;
        attention_ = on && irq_line_;
        if (attention_) deliver_interrupts();
    }
    void set_interrupt_controller(InterruptController *pic) { pic_ = pic; }
    const InterruptController *interrupt_controller() const { return pic_; }
    // The interrupt controller's output line changed (INTR).
    void irq_line_changed() {
        irq_line_ = pic_ != nullptr && pic_->pending();
        attention_ = if_ && irq_line_;
    }

    // Vector table access.
    cpu::far_ptr vector(uint8_t n) const;
    void set_vector(uint8_t n, cpu::far_ptr p);

    // Runs the code at `target` as an interrupt routine (PUSHF, CALL FAR).
    void call_interrupt(cpu::far_ptr target, cpu::regs &frame);
    // INT n.
    void software_interrupt(uint8_t n, cpu::regs &frame);

    // Depth of interrupt routines now running (0 in the main program).
    int interrupt_depth() const { return depth_; }
    // A guest interrupt routine entered (the processor took an interrupt
    // into guest code) and left again (its IRET came back): a context of
    // the trace like a host routine's.
    void enter_guest_routine() {
        routines_.push_back(++routine_entries_);
        if (profile_) profile_entered();
    }
    void leave_guest_routine() {
        if (!routines_.empty()) routines_.pop_back();
        if (profile_) profile_left();
    }
    // Routines entered and not left; a program that ends inside its own
    // routines gives them up (drop_routines_above).
    std::size_t routines_running() const { return routines_.size(); }
    void drop_routines_above(std::size_t running) {
        if (routines_.size() > running) routines_.resize(running);
        if (profile_) profile_left();
    }

    // ---- the profile (vm/profile.h) ---------------------------------------
    // Told of every routine entered and left, and of the interrupt each was
    // delivered for; null: none.
    void set_profile(Profile *profile) {
        profile_ = profile;
        acknowledged_.reset();
    }
    // Port accesses so far (a word access is one).
    uint64_t port_accesses() const { return port_accesses_; }
    // The 8259 tells of a request that came while one on its line still
    // waited, for the vector of that line.
    void request_while_pending(uint8_t vector);

    // ---- host code at far addresses --------------------------------------
    // Places `fn` at a far address of segment `seg` (a code segment of the
    // BIOS, of DOS or of a program), unique per function within it.
    cpu::far_ptr place_code(uint16_t seg, cpu::int_handler fn, std::string name);
    // The code segment that program code is placed in now (the running
    // program's), and the segment owning each placed routine.
    void set_program_code_segment(uint16_t seg) { program_code_seg_ = seg; }
    uint16_t program_code_segment() const { return program_code_seg_; }
    cpu::far_ptr program_code_address(cpu::int_handler fn);
    // Forgets all code placed in `seg` (the program that owned it has ended).
    void drop_code_segment(uint16_t seg);
    // The routine at a far address, or null.
    cpu::int_handler code_at(cpu::far_ptr p) const;
    std::string code_name(cpu::far_ptr p) const;

    // ---- the port bus ----------------------------------------------------
    [[nodiscard]] PortRegistration map_ports(std::vector<uint16_t> ports, PortHandler handler);
    [[nodiscard]] PortRegistration map_port(uint16_t port, PortHandler handler) {
        return map_ports({port}, std::move(handler));
    }
    void unmap_port(uint16_t port);

    uint8_t in8(uint16_t port);
    void out8(uint16_t port, uint8_t value);
    uint16_t in16(uint16_t port);
    void out16(uint16_t port, uint16_t value);

    void set_trace(bool on) { tracing_ = on; }
    const std::vector<PortAccess> &trace() const { return trace_; }
    void clear_trace() { trace_.clear(); }
    // Called for every traced access as it happens (for streaming to a file).
    void set_trace_sink(std::function<void(const PortAccess &)> sink) { trace_sink_ = std::move(sink); }

    // ---- rule checks -----------------------------------------------------
    // Ends the run (throws MachineStop); changes nothing of the machine.
    [[noreturn]] void stop(StopKind kind, const std::string &why) const;

private:
    void run_events();
    void deliver_interrupts();
    void recompute_next_event();
    void check_time_limit();

    struct Event {
        std::string name;
        std::optional<Time> when;
        std::function<std::optional<Time>(Time)> fire;
        bool live = true;
    };

    std::unique_ptr<uint8_t[]> memory_;
    struct ClaimSlot {
        MemoryHandler handler;
        uint32_t first = 0, bytes = 0;
        bool live = false;
        uint8_t read(uint32_t a) const { return handler.read ? handler.read(a) : 0xFF; }
        void write(uint32_t a, uint8_t v) const {
            if (handler.write) handler.write(a, v);
        }
    };
    // Each page's slot in claims_; slot 0 stays empty (plain memory).
    std::array<uint8_t, memory_bytes / claim_page_bytes> page_claim_{};
    std::vector<ClaimSlot> claims_ = std::vector<ClaimSlot>(1);
    uint32_t claims_live_ = 0;
    std::function<void(uint32_t, uint32_t, bool)> claims_observer_;
    Time now_ = 0;
    Time next_event_ = ~Time(0);
    Time time_limit_ = 0;
    std::deque<Event> events_;  // a deque: an event may add another while it fires

    bool masks_shift_counts_ = true;
    bool if_ = false;
    bool irq_line_ = false;
    bool attention_ = false;
    int depth_ = 0;
    std::vector<uint32_t> routines_;   // entry numbers of the routines running, innermost last
    uint32_t routine_entries_ = 0;
    InterruptController *pic_ = nullptr;

    struct HostCode {
        cpu::int_handler fn;
        std::string name;
        uint16_t seg;   // the code segment it was placed in
    };
    std::unordered_map<uint32_t, HostCode> code_;              // linear address -> routine
    std::unordered_map<uint16_t, uint16_t> code_next_off_;     // segment -> next free offset
    uint16_t program_code_seg_ = 0;

    struct PortSlot {
        PortHandler handler;
        bool mapped = false;
    };
    // Each port's slot in port_slots_; slot 0 stays empty (an unmapped port).
    // Only mapped ports have a slot, so a machine is quick to make and drop.
    std::unique_ptr<uint32_t[]> port_index_;
    std::vector<PortSlot> port_slots_;
    std::vector<uint32_t> free_port_slots_;
    const PortSlot &port_slot(uint16_t port) const { return port_slots_[port_index_[port]]; }
    bool tracing_ = false;
    std::vector<PortAccess> trace_;
    std::function<void(const PortAccess &)> trace_sink_;

    Pc98 *board_ = nullptr;
    dosvm::Dos *dos_ = nullptr;
    GuestProcessor *guest_ = nullptr;

    Profile *profile_ = nullptr;
    uint64_t port_accesses_ = 0;
    // The vector of the interrupt acknowledged last, until the routine it
    // leads to is entered.
    std::optional<uint8_t> acknowledged_;
    void profile_entered();
    void profile_left();
    void profile_idle(Time t);

    uint64_t varying_reads_ = 0;
    RecentAccesses recent_;
    WaitJudge wait_judge_{*this};
};

}  // namespace vm
