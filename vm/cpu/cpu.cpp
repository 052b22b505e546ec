#include "vm/cpu/cpu.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "vm/bios.h"
#include "vm/cpu/x86.h"
#include "vm/cpu/x86_clocks.h"
#include "vm/hex.h"

namespace vm {

namespace {

std::string at_text(uint16_t cs, uint32_t ip) { return hex4(cs) + ":" + hex4(ip); }

constexpr uint32_t flag_interrupt = cpu::flag_interrupt;

// The machine's wait on every IN and OUT (Machine::cost_port), in the
// processor's clocks: it counts toward the slice like the instruction's own.
constexpr uint64_t io_wait_clocks = x86::clocks_from_ns(Machine::cost_port);
static_assert(x86::ns_from_clocks(io_wait_clocks) == Machine::cost_port);
// The machine's own deliveries charge an entry as the processor does.
static_assert(x86::ns_from_clocks(x86::clocks::interrupt_entry) == Machine::cost_interrupt_entry);

// A slice with no event to end it runs this long at most before the
// processor looks again (the time limit and a stop asked for are seen then).
constexpr uint64_t longest_slice_clocks = x86::clock_hz / 100;

// The address a halted guest returns to its host caller at: a routine of
// its own in the BIOS segment that only the processor ever reaches.
void return_to_host(cpu::regs &) {}

}  // namespace

struct Cpu::Impl final : x86::Bus {
    Machine &machine;
    x86::Processor proc{*this, machine.memory(), uint32_t(memory_bytes)};
    cpu::far_ptr return_trap{};
    // The processor's clocks that the machine's clock has taken in.
    uint64_t clocks_in_time = 0;
    // A failure inside a bus access (a device or the machine ended the
    // run): the processor finishes the instruction, then it is thrown.
    std::exception_ptr bus_failure;
    bool stop_asked = false;
    int guests_live = 0;   // guest contexts running or suspended in host code

    // The hang rule's judge of what the guest runs (vm/hang_rule.h), and
    // the processor's watched accesses already noted for its report.
    LoopJudge loop_judge{machine};
    uint64_t watched_noted = 0;

    explicit Impl(Machine &m);
    ~Impl() override;

    // ---- x86::Bus
    uint32_t in(uint16_t port, unsigned width) override;
    void out(uint16_t port, unsigned width, uint32_t value) override;
    uint8_t read(uint32_t address) override;
    void write(uint32_t address, uint8_t value) override;
    void bus_failed() {
        bus_failure = std::current_exception();
        ask_stop();
    }
    void ask_stop() {
        stop_asked = true;
        proc.request_stop();
    }

    // ---- time
    // The machine's clock takes in the clocks the processor counted since.
    void take_in_time() {
        uint64_t c = proc.clocks();
        machine.spend(x86::ns_from_clocks(c) - x86::ns_from_clocks(clocks_in_time));
        clocks_in_time = c;
    }
    uint64_t clocks_to_next_event() const;

    // ---- registers
    bool interrupt_flag() const { return (proc.eflags() & flag_interrupt) != 0; }
    void set_reg16(x86::Reg r, uint16_t v) { proc.set_gpr(r, (proc.gpr(r) & 0xFFFF0000u) | v); }
    cpu::regs read_frame() const;
    void write_frame(const cpu::regs &r);
    uint32_t code_linear() const { return (uint32_t(proc.seg(x86::cs)) << 4) + (proc.eip() & 0xFFFF); }
    uint32_t stack_linear() const { return (uint32_t(proc.seg(x86::ss)) << 4) + (proc.gpr(x86::esp) & 0xFFFF); }
    void push16(uint16_t v);
    uint16_t pop16();
    LoopJudge::Registers judged_registers() const;

    struct Saved {
        Impl &impl;
        x86::Registers values;
        explicit Saved(Impl &i) : impl(i), values(i.proc.registers()) {}
        ~Saved() { impl.proc.set_registers(values); }
    };

    // ---- running
    void run_slices(const uint32_t *return_stack);
    x86::StopInfo run_slice();
    void boundary();
    void note_watched_accesses();
    // The watch ends without a verdict: a turn that an interrupt or a new
    // program broke into is no quiet turn.
    void end_watch() {
        loop_judge.abandon();
        if (proc.watching()) proc.set_watch(false);
    }
    void take_interrupt(uint8_t vector);
    void intercepted(const x86::StopInfo &info);
    void enter_routine(cpu::far_ptr target);
    // The guest halted; true when it returned to the host caller waiting
    // with `return_stack` as its stack's linear address.
    bool halted(const x86::StopInfo &info, const uint32_t *return_stack);
    void wait_for_interrupt(uint16_t cs, uint32_t ip);
    [[noreturn]] void fault_report(const x86::StopInfo &info);

    // Guest interrupt routines entered and not yet left: where each one's
    // IRET comes back to (the interrupted CS:IP and SS:SP, linear).
    struct GuestReturn {
        uint32_t code;
        uint32_t stack;
    };
    std::vector<GuestReturn> guest_returns;

    // Host routines entered from guest code and still running: where the
    // guest goes on after each, innermost last.
    std::vector<cpu::far_ptr> callers;
    struct Caller {
        std::vector<cpu::far_ptr> &callers;
        Caller(std::vector<cpu::far_ptr> &c, cpu::far_ptr at) : callers(c) { callers.push_back(at); }
        ~Caller() { callers.pop_back(); }
        Caller(const Caller &) = delete;
        Caller &operator=(const Caller &) = delete;
    };

    void note_routine_left() {
        if (!guest_returns.empty() && code_linear() == guest_returns.back().code &&
            stack_linear() == guest_returns.back().stack) {
            guest_returns.pop_back();
            machine.leave_guest_routine();
        }
    }
};

Cpu::Impl::Impl(Machine &m) : machine(m) {
    // Every vector ends the run where it would be entered: a vector may hold
    // host code, which runs in the guest's place.
    for (int v = 0; v < 256; ++v) proc.set_intercept(uint8_t(v), true);
    return_trap = machine.place_code(seg_bios_code, return_to_host, "return to host");
    // Ranges a device claimed before the processor was made, and later ones.
    for (uint32_t page = 0; page < memory_bytes; page += Machine::claim_page_bytes)
        if (machine.claimed(page)) proc.set_device_pages(page, Machine::claim_page_bytes, true);
    machine.set_claims_observer(
        [this](uint32_t first, uint32_t bytes, bool on) { proc.set_device_pages(first, bytes, on); });
}

Cpu::Impl::~Impl() { machine.set_claims_observer({}); }

// ---- the bus ---------------------------------------------------------------

uint32_t Cpu::Impl::in(uint16_t port, unsigned width) {
    try {
        proc.charge(io_wait_clocks);
        take_in_time();
        note_watched_accesses();
        uint32_t v = width == 32 ? machine.bus_in(port, 16) | (uint32_t(machine.bus_in(uint16_t(port + 2), 16)) << 16)
                                 : machine.bus_in(port, uint8_t(width));
        if (machine.now() >= machine.next_event()) ask_stop();
        return v;
    } catch (...) {
        bus_failed();
        return 0xFFFFFFFFu;
    }
}

void Cpu::Impl::out(uint16_t port, unsigned width, uint32_t value) {
    try {
        proc.charge(io_wait_clocks);
        take_in_time();
        note_watched_accesses();
        if (width == 32) {
            machine.bus_out(port, 16, uint16_t(value));
            machine.bus_out(uint16_t(port + 2), 16, uint16_t(value >> 16));
        } else {
            machine.bus_out(port, uint8_t(width), uint16_t(value));
        }
        // A request the OUT let through (an unmask, an EOI) comes in after
        // this instruction.
        if (machine.interrupt_requested() || machine.now() >= machine.next_event()) ask_stop();
    } catch (...) {
        bus_failed();
    }
}

uint8_t Cpu::Impl::read(uint32_t address) {
    try {
        return machine.bus_read8(address);
    } catch (...) {
        bus_failed();
        return 0xFF;
    }
}

void Cpu::Impl::write(uint32_t address, uint8_t value) {
    try {
        machine.bus_write8(address, value);
    } catch (...) {
        bus_failed();
    }
}

// ---- registers -----------------------------------------------------------

cpu::regs Cpu::Impl::read_frame() const {
    cpu::regs r;
    r.ax = uint16_t(proc.gpr(x86::eax));
    r.bx = uint16_t(proc.gpr(x86::ebx));
    r.cx = uint16_t(proc.gpr(x86::ecx));
    r.dx = uint16_t(proc.gpr(x86::edx));
    r.si = uint16_t(proc.gpr(x86::esi));
    r.di = uint16_t(proc.gpr(x86::edi));
    r.bp = uint16_t(proc.gpr(x86::ebp));
    r.ds = proc.seg(x86::ds);
    r.es = proc.seg(x86::es);
    r.flags = uint16_t(proc.eflags());
    return r;
}

void Cpu::Impl::write_frame(const cpu::regs &r) {
    // The high halves of the 32-bit registers stay as the guest left them.
    set_reg16(x86::eax, r.ax);
    set_reg16(x86::ebx, r.bx);
    set_reg16(x86::ecx, r.cx);
    set_reg16(x86::edx, r.dx);
    set_reg16(x86::esi, r.si);
    set_reg16(x86::edi, r.di);
    set_reg16(x86::ebp, r.bp);
    proc.set_seg(x86::ds, r.ds);
    proc.set_seg(x86::es, r.es);
    proc.set_eflags((proc.eflags() & 0xFFFF0000u) | r.flags | flags_reserved_one);
}

void Cpu::Impl::push16(uint16_t v) {
    uint16_t sp = uint16_t(proc.gpr(x86::esp) - 2);
    set_reg16(x86::esp, sp);
    machine.write16((uint32_t(proc.seg(x86::ss)) << 4) + sp, v);
}

uint16_t Cpu::Impl::pop16() {
    uint16_t sp = uint16_t(proc.gpr(x86::esp));
    uint16_t v = machine.read16((uint32_t(proc.seg(x86::ss)) << 4) + sp);
    set_reg16(x86::esp, uint16_t(sp + 2));
    return v;
}

LoopJudge::Registers Cpu::Impl::judged_registers() const {
    // Everything but EIP: the eight general registers, EFLAGS, the six
    // segment registers and CR0.
    x86::Registers r = proc.registers();
    LoopJudge::Registers out{};
    std::size_t n = 0;
    for (uint32_t v : r.gpr) out[n++] = v;
    out[n++] = r.eflags;
    for (uint16_t s : r.seg) out[n++] = s;
    out[n++] = r.cr0;
    return out;
}

// ---- running -------------------------------------------------------------
//
// A slice runs until the machine's next event is due (in the processor's
// clocks, each IN and OUT with the machine's I/O wait), or until a bus
// access asks for a stop: an OUT that leaves a request pending, an access
// that passes the next event. Between slices the machine runs its due
// events and the processor takes what the 8259s hand over, when it can
// take an interrupt: IF set and not in the shadow of an STI or a load of
// SS. While a request waits for that, the slice runs one instruction at a
// time and ends where the processor can take it; so does a slice of a guest
// interrupt routine (whose IRET is seen at once) and one the hang rule
// watches.

uint64_t Cpu::Impl::clocks_to_next_event() const {
    Time next = machine.next_event(), now = machine.now();
    if (next == ~Time(0)) return longest_slice_clocks;
    if (next <= now) return 1;
    // Rounded up: the slice reaches the event.
    uint64_t c = x86::clocks_from_ns(next - now);
    if (x86::ns_from_clocks(c) < next - now) ++c;
    return std::min(c, longest_slice_clocks);
}

x86::StopInfo Cpu::Impl::run_slice() {
    const uint64_t budget = clocks_to_next_event();
    const uint64_t end = proc.clocks() + budget;
    const bool watched = loop_judge.watching();
    const bool until_interruptible = machine.interrupt_requested() && !proc.interruptible();
    // Inside a guest interrupt routine each instruction is looked at, so
    // that its IRET ends the routine's context in the trace right there.
    const bool in_routine = !guest_returns.empty();
    if (!watched && !until_interruptible && !in_routine) return proc.run(budget);
    x86::StopInfo info;
    for (bool first = true;; first = false) {
        if (!first) {
            // The watched slice ends where the code comes back to where it
            // began with the registers as they were.
            if (watched) {
                if (code_linear() == loop_judge.watch_start() && loop_judge.came_back(judged_registers())) {
                    info.why = x86::Stop::requested;
                    return info;
                }
            }
            if ((until_interruptible && proc.interruptible()) || (in_routine && guest_returns.empty())) {
                info.why = x86::Stop::requested;
                return info;
            }
            if (stop_asked || proc.clocks() >= end) {
                info.why = stop_asked ? x86::Stop::requested : x86::Stop::budget;
                return info;
            }
        }
        if (watched) loop_judge.note_instruction(proc.seg(x86::cs), uint16_t(proc.eip()), interrupt_flag());
        info = proc.step();
        if (info.why != x86::Stop::none) return info;
        note_routine_left();
    }
}

void Cpu::Impl::note_watched_accesses() {
    // The watched slice's memory accesses go to the report's last accesses
    // in their place among the port accesses.
    if (!proc.watching()) return;
    std::array<x86::Access, x86::Processor::watch_kept> seen;
    std::size_t n = proc.watched(seen);
    uint64_t fresh = std::min<uint64_t>(proc.watched_total() - watched_noted, n);
    for (std::size_t i = n - std::size_t(fresh); i < n; ++i)
        machine.recent_accesses().note_memory(seen[i].address, seen[i].write, seen[i].width, seen[i].value);
    watched_noted = proc.watched_total();
}

void Cpu::Impl::run_slices(const uint32_t *return_stack) {
    for (;;) {
        boundary();
        stop_asked = false;
        if (loop_judge.watch_due()) {
            loop_judge.begin_watch(proc.seg(x86::cs), uint16_t(proc.eip()), judged_registers());
            proc.set_watch(true);
            watched_noted = proc.watched_total();
        }
        uint64_t varying_before = machine.varying_reads();
        x86::StopInfo info = run_slice();
        take_in_time();
        if (proc.watching()) note_watched_accesses();
        if (bus_failure) {
            auto f = bus_failure;
            bus_failure = nullptr;
            end_watch();
            std::rethrow_exception(f);
        }
        if (info.why == x86::Stop::budget || info.why == x86::Stop::requested) note_routine_left();
        // A slice that read nothing that changes with time, ran no routine
        // and ended by itself.
        bool by_itself = info.why == x86::Stop::budget || info.why == x86::Stop::requested;
        bool quiet = by_itself && machine.varying_reads() == varying_before;
        loop_judge.slice_ended(quiet, interrupt_flag());
        // A watch whose turn is not over goes on into the next slice.
        if (proc.watching() && !loop_judge.watching()) proc.set_watch(false);
        switch (info.why) {
        case x86::Stop::none:
        case x86::Stop::budget:
        case x86::Stop::requested: break;
        case x86::Stop::interrupt: intercepted(info); break;
        case x86::Stop::halt:
            if (halted(info, return_stack)) return;
            break;
        case x86::Stop::protected_mode:
            machine.stop(StopKind::rule, "the program switched the processor to protected mode at " +
                                             at_text(info.cs, info.ip) + ": the machine runs real-mode code only");
        case x86::Stop::beyond_memory:
            machine.stop(StopKind::rule, "the program's instruction at " + at_text(info.cs, info.ip) +
                                             " reached memory outside the 1 MiB address space");
        case x86::Stop::shutdown:
            machine.stop(StopKind::rule, "the processor shut down at " + at_text(info.cs, info.ip) +
                                             ": a fault came while it entered a double fault");
        }
    }
}

void Cpu::Impl::boundary() {
    machine.note_guest_interrupt_flag(interrupt_flag());
    machine.run_due_events();
    for (bool again = false; proc.interruptible(); again = true) {
        // A request that stays raised through a handler that returns at
        // once is taken again here, before any instruction: from the second
        // entry on each costs its clocks, so that time goes on and the
        // run's limit still falls due.
        auto v = machine.acknowledge_interrupt();
        if (!v) break;
        if (again) {
            proc.charge(x86::clocks::interrupt_entry);
            take_in_time();
            machine.run_due_events();
        }
        take_interrupt(*v);
    }
}

void Cpu::Impl::take_interrupt(uint8_t vector) {
    end_watch();
    cpu::far_ptr target = machine.vector(vector);
    if (machine.code_at(target) != nullptr) {
        // Host code: it runs with the guest's registers as its frame, and
        // what it leaves in the frame is what IRET gives back.
        cpu::regs frame = read_frame();
        machine.note_guest_interrupt_flag((frame.flags & flag_interrupt) != 0);
        {
            Caller caller(callers, cpu::make_far(proc.seg(x86::cs), uint16_t(proc.eip())));
            machine.call_interrupt(target, frame);
        }
        write_frame(frame);
        machine.note_guest_interrupt_flag((frame.flags & flag_interrupt) != 0);
        return;
    }
    guest_returns.push_back({code_linear(), stack_linear()});
    machine.enter_guest_routine();
    x86::StopInfo entry = proc.enter_interrupt(vector);
    take_in_time();
    if (entry.why != x86::Stop::none) fault_report(entry);
    machine.note_guest_interrupt_flag(false);
}

void Cpu::Impl::intercepted(const x86::StopInfo &info) {
    // A fault whose vector holds host code (the BIOS's IRET, or on this
    // machine its STOP key routine at INT 6) would come back to the
    // faulting instruction, which faults again for ever: the program broke
    // the machine's rules there.
    if (info.fault && machine.code_at(machine.vector(info.vector)) != nullptr) fault_report(info);
    take_interrupt(info.vector);
}

void Cpu::Impl::fault_report(const x86::StopInfo &info) {
    std::string at = at_text(info.cs, info.ip);
    if (info.why == x86::Stop::beyond_memory)
        machine.stop(StopKind::rule, "the program's stack at " + at + " reached memory outside the 1 MiB address space");
    if (info.why == x86::Stop::shutdown)
        machine.stop(StopKind::rule, "the processor shut down at " + at + ": a fault came while it entered a double fault");
    if (info.vector == x86::vector_invalid_opcode) {
        std::string bytes;
        uint32_t a = (uint32_t(info.cs) << 4) + (info.ip & 0xFFFF);
        for (uint32_t i = 0; i < 3 && a + i < memory_bytes; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, " %02X", machine.read8(a + i));
            bytes += b;
        }
        machine.stop(StopKind::rule, "the program executed an invalid instruction at " + at + " (bytes" + bytes + ")");
    }
    if (info.vector == x86::vector_divide) {
        // DIV or IDIV: F6h or F7h with 6 or 7 in the ModR/M byte's reg field,
        // after any prefixes.
        uint32_t a = (uint32_t(info.cs) << 4) + (info.ip & 0xFFFF);
        auto byte = [&](uint32_t i) { return a + i < memory_bytes ? machine.read8(a + i) : uint8_t(0); };
        uint32_t n = 0;
        static constexpr uint8_t prefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};
        while (n < 4 && std::find(std::begin(prefixes), std::end(prefixes), byte(n)) != std::end(prefixes)) ++n;
        bool idiv = ((byte(n + 1) >> 3) & 7) == 7;
        machine.stop(StopKind::rule, "divide error at " + at + ": " + (idiv ? "IDIV" : "DIV") +
                                         " by zero, or with a quotient too large for its register, and no INT 00h "
                                         "handler of the program's (a real DOS shows \"Divide overflow\" and ends "
                                         "the program)");
    }
    const char *what = info.vector == x86::vector_divide          ? "a divide error"
                       : info.vector == x86::vector_no_coprocessor ? "a coprocessor instruction with no coprocessor"
                       : info.vector == x86::vector_stack          ? "a stack fault"
                       : info.vector == x86::vector_protection     ? "a general protection fault"
                                                                   : "a fault";
    char vec[8];
    std::snprintf(vec, sizeof vec, "%02Xh", unsigned(info.vector));
    machine.stop(StopKind::rule, std::string("the program's instruction at ") + at + " raised " + what + " (INT " +
                                     vec + ") that no handler of its own takes");
}

void Cpu::Impl::enter_routine(cpu::far_ptr target) {
    // The guest reached host code through its far address, with an
    // interrupt's frame on its stack (INT's or PUSHF and CALL FAR's): the
    // routine sees the FLAGS pushed there, and its IRET pops the frame.
    cpu::regs frame = read_frame();
    frame.flags = machine.read16(stack_linear() + 4);
    {
        Caller caller(callers, cpu::make_far(machine.read16(stack_linear() + 2), machine.read16(stack_linear())));
        machine.call_interrupt(target, frame);
    }
    uint16_t ip = pop16();
    uint16_t cs = pop16();
    pop16();
    proc.set_seg(x86::cs, cs);
    proc.set_eip(ip);
    write_frame(frame);
    machine.note_guest_interrupt_flag((frame.flags & flag_interrupt) != 0);
    note_routine_left();
}

bool Cpu::Impl::halted(const x86::StopInfo &info, const uint32_t *return_stack) {
    cpu::far_ptr at = cpu::make_far(info.cs, uint16_t(info.ip));
    if (at.linear() == return_trap.linear()) {
        if (return_stack == nullptr || *return_stack != stack_linear())
            machine.stop(StopKind::rule, "guest code returned to a host caller that is not waiting for it (at " +
                                             at_text(info.cs, info.ip) + ")");
        return true;
    }
    if (machine.code_at(at) != nullptr) {
        enter_routine(at);
        return false;
    }
    wait_for_interrupt(info.cs, info.ip);
    return false;
}

void Cpu::Impl::wait_for_interrupt(uint16_t cs, uint32_t ip) {
    // HLT: nothing runs until an interrupt comes, so time jumps from event
    // to event until a request is there; one that can never come is a hang.
    bool on = interrupt_flag();
    machine.note_guest_interrupt_flag(on);
    while (!(on && machine.interrupt_requested())) {
        auto outlook = machine.wait_judge().interrupt_outlook(on);
        if (!outlook.coming)
            machine.stop(StopKind::rule, "HLT at " + at_text(cs, ip) + " that nothing can end: no interrupt can reach the CPU (" +
                                             outlook.why_not + ")");
        Time next = machine.next_event();
        if (next == ~Time(0))
            machine.stop(StopKind::rule, "HLT at " + at_text(cs, ip) + " with no event left that could wake it");
        if (machine.interrupt_requested()) break;
        if (next > machine.now()) machine.pass_idle_time(next - machine.now());
        machine.run_due_events();
    }
}

// ---- Cpu -------------------------------------------------------------------

Cpu::Cpu(Machine &machine) : impl_(std::make_unique<Impl>(machine)) { machine.set_guest(this); }

Cpu::~Cpu() { impl_->machine.set_guest(nullptr); }

uint64_t Cpu::instructions() const { return impl_->proc.instructions(); }

std::optional<cpu::far_ptr> Cpu::caller_return() const {
    if (impl_->callers.empty()) return std::nullopt;
    return impl_->callers.back();
}

uint64_t Cpu::clocks() const { return impl_->proc.clocks(); }

// The interpreter keeps nothing made from memory: what host code writes is
// what the next instruction fetched from there is.
void Cpu::memory_written(uint32_t, std::size_t) {}

void Cpu::run(const GuestStart &start) {
    Impl &c = *impl_;
    Impl::Saved saved(c);
    struct Live {
        Impl &c;
        std::size_t returns;
        std::size_t routines;
        explicit Live(Impl &i) : c(i), returns(i.guest_returns.size()), routines(i.machine.routines_running()) {
            ++c.guests_live;
        }
        // A program that ends inside one of its interrupt routines leaves
        // them without their IRET.
        ~Live() {
            --c.guests_live;
            c.guest_returns.resize(returns);
            c.machine.drop_routines_above(routines);
        }
    } live(c);
    x86::Registers r;
    r.gpr[x86::eax] = start.regs.ax;
    r.gpr[x86::ebx] = start.regs.bx;
    r.gpr[x86::ecx] = start.regs.cx;
    r.gpr[x86::edx] = start.regs.dx;
    r.gpr[x86::esi] = start.regs.si;
    r.gpr[x86::edi] = start.regs.di;
    r.gpr[x86::ebp] = start.regs.bp;
    r.gpr[x86::esp] = start.sp;
    r.seg[x86::ds] = start.regs.ds;
    r.seg[x86::es] = start.regs.es;
    r.seg[x86::ss] = start.ss;
    r.seg[x86::cs] = start.cs;
    r.eip = start.ip;
    r.eflags = uint32_t(start.regs.flags | flags_reserved_one) & ~flag_trap;
    r.cr0 = c.proc.cr0();
    c.proc.set_registers(r);
    c.end_watch();
    c.run_slices(nullptr);
    // run_slices returns only at the return trap, which needs a host caller.
    c.machine.stop(StopKind::rule, "a program returned to a host caller that never called it");
}

void Cpu::call_interrupt(cpu::far_ptr target, cpu::regs &frame) {
    Impl &c = *impl_;
    Impl::Saved saved(c);
    if (c.guests_live == 0) {
        c.proc.set_seg(x86::ss, seg_host_call_stack);
        c.proc.set_gpr(x86::esp, host_call_stack_top);
    }
    struct Live {
        Impl &c;
        explicit Live(Impl &i) : c(i) { ++c.guests_live; }
        ~Live() { --c.guests_live; }
    } live(c);
    uint32_t return_stack = c.stack_linear();
    c.push16(frame.flags);
    c.push16(c.return_trap.seg);
    c.push16(c.return_trap.off);
    c.write_frame(frame);
    c.proc.set_eflags((uint32_t(frame.flags) | flags_reserved_one) & ~(flag_interrupt | flag_trap));
    c.proc.set_seg(x86::cs, target.seg);
    c.proc.set_eip(target.off);
    c.machine.note_guest_interrupt_flag(false);
    c.run_slices(&return_stack);
    frame = c.read_frame();
}

}  // namespace vm
