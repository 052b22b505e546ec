#include "vm/machine.h"
#include "vm/profile.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "vm/hex.h"

namespace vm {

namespace {
Machine *g_current = nullptr;
}  // namespace

// Host routines occupy 16 bytes each in their code segment, like small
// interrupt entries; the first lies at offset 0010h so no routine is at
// offset 0 (a far pointer 0000:0000 stays "null").
constexpr uint16_t code_first_off = 0x0010;
constexpr uint16_t code_stride = 0x0010;
// Each host routine's address holds a HLT in memory: guest code that jumps
// or calls there halts at once, and the processor runs the routine instead
// (vm/cpu/cpu.cpp).
constexpr uint8_t host_code_trap = 0xF4;

PortRegistration &PortRegistration::operator=(PortRegistration &&o) noexcept {
    if (this != &o) {
        if (machine_) for (auto p : ports_) machine_->unmap_port(p);
        machine_ = o.machine_;
        ports_ = std::move(o.ports_);
        o.machine_ = nullptr;
        o.ports_.clear();
    }
    return *this;
}

PortRegistration::~PortRegistration() {
    if (machine_) for (auto p : ports_) machine_->unmap_port(p);
}

MemoryClaim &MemoryClaim::operator=(MemoryClaim &&o) noexcept {
    if (this != &o) {
        if (machine_) machine_->end_claim(slot_);
        machine_ = o.machine_;
        slot_ = o.slot_;
        o.machine_ = nullptr;
    }
    return *this;
}

MemoryClaim::~MemoryClaim() {
    if (machine_) machine_->end_claim(slot_);
}

Machine::Machine()
    : memory_(new uint8_t[memory_bytes]()), port_index_(new uint32_t[65536]()), port_slots_(1) {
    // Room for every port at once: a slot never moves, even when a handler
    // maps ports while it runs.
    port_slots_.reserve(65536 + 1);
    if (g_current == nullptr) g_current = this;
}

Machine::~Machine() {
    if (g_current == this) g_current = nullptr;
}

Machine *Machine::current() { return g_current; }
void Machine::make_current() { g_current = this; }

uint32_t Machine::linear(uint16_t seg, uint16_t off, std::size_t bytes) const {
    uint32_t a = (uint32_t(seg) << 4) + off;
    if (a + bytes > memory_bytes) {
        stop(StopKind::rule, "memory access at " + hex4(seg) + ":" + hex4(off) + " lies outside the 1 MiB address space");
    }
    return a;
}

// ---- claimed memory -----------------------------------------------------

MemoryClaim Machine::claim_memory(uint32_t first, uint32_t bytes, MemoryHandler handler) {
    if (bytes == 0 || first % claim_page_bytes != 0 || bytes % claim_page_bytes != 0 ||
        first + bytes > memory_bytes)
        throw std::logic_error("a memory claim must cover whole pages inside the 1 MiB");
    if (claimed(first, bytes)) throw std::logic_error("memory claimed twice");
    uint32_t slot = 1;
    while (slot < claims_.size() && claims_[slot].live) ++slot;
    if (slot == claims_.size()) claims_.emplace_back();
    if (slot > 0xFF) throw std::logic_error("too many memory claims");
    claims_[slot] = ClaimSlot{std::move(handler), first, bytes, true};
    for (uint32_t p = first / claim_page_bytes; p < (first + bytes) / claim_page_bytes; ++p)
        page_claim_[p] = uint8_t(slot);
    ++claims_live_;
    if (claims_observer_) claims_observer_(first, bytes, true);
    return MemoryClaim(this, slot);
}

void Machine::end_claim(uint32_t slot) {
    ClaimSlot &c = claims_[slot];
    for (uint32_t p = c.first / claim_page_bytes; p < (c.first + c.bytes) / claim_page_bytes; ++p)
        page_claim_[p] = 0;
    uint32_t first = c.first, bytes = c.bytes;
    c = ClaimSlot{};
    --claims_live_;
    if (claims_observer_) claims_observer_(first, bytes, false);
}

// ---- time and events ----------------------------------------------------

EventId Machine::add_event(std::string name, Time first, std::function<std::optional<Time>(Time)> fire) {
    events_.push_back(Event{std::move(name), first, std::move(fire), true});
    recompute_next_event();
    return EventId(events_.size() - 1);
}

void Machine::reschedule(EventId id, std::optional<Time> when) {
    events_.at(id).when = when;
    recompute_next_event();
}

void Machine::remove_event(EventId id) {
    events_.at(id).live = false;
    events_.at(id).when.reset();
    recompute_next_event();
}

void Machine::recompute_next_event() {
    Time next = ~Time(0);
    for (const auto &e : events_)
        if (e.live && e.when && *e.when < next) next = *e.when;
    next_event_ = next;
}

void Machine::run_events() {
    // Events fire in time order; one event may schedule another at once.
    while (now_ >= next_event_) {
        std::size_t due = events_.size();
        for (std::size_t i = 0; i < events_.size(); ++i) {
            const auto &e = events_[i];
            if (e.live && e.when && *e.when == next_event_) {
                due = i;
                break;
            }
        }
        if (due == events_.size()) break;
        Time at = *events_[due].when;
        events_[due].when = events_[due].fire(at);
        recompute_next_event();
    }
    check_time_limit();
}

void Machine::check_time_limit() {
    if (time_limit_ != 0 && now_ >= time_limit_) {
        time_limit_ = 0;  // report once
        stop(StopKind::timeout, "the run's time limit of " + std::to_string(now_ / ns_per_ms) +
                                    " ms of virtual time passed");
    }
}

void Machine::advance(Time t) {
    Time end = now_ + t;
    while (next_event_ <= end) {
        now_ = std::max(now_, next_event_);
        run_events();
        if (attention_) deliver_interrupts();
    }
    // A handler that ran meanwhile may have taken time of its own.
    if (now_ < end) now_ = end;
    if (attention_) deliver_interrupts();
}

void Machine::wait(compat::source_location where) {
    wait_judge_.judge_turn(where);
    if (next_event_ == ~Time(0)) {
        std::ostringstream os;
        os << "a wait spins with no event left that could end it, at " << where.file_name() << ":"
           << where.line();
        stop(StopKind::rule, os.str());
    }
    pass_idle_time(next_event_ > now_ ? next_event_ - now_ : 0);
    run_events();
    if (attention_) deliver_interrupts();
    wait_judge_.begin_turn();
}

// ---- interrupts ---------------------------------------------------------

void Machine::deliver_interrupts() {
    // A request that is back at once after a routine that took no time (a
    // level the 8259 sees held up through an automatic EOI, a routine that
    // neither ends the request nor touches a port) would be taken again and
    // again at the same instant for ever: from then on each entry costs an
    // interrupt entry's time, so that events come due (one may end the
    // request) and the run's limit can pass.
    std::optional<Time> entered;
    while (if_ && irq_line_) {
        if (entered == now_) {
            now_ += cost_interrupt_entry;
            run_events();
            entered.reset();
            continue;
        }
        entered = now_;
        uint8_t vec = pic_->acknowledge();
        irq_line_changed();
        acknowledged_ = vec;
        cpu::regs frame{};
        frame.flags = cpu::flag_interrupt;
        call_interrupt(vector(vec), frame);
    }
    attention_ = if_ && irq_line_;
}

cpu::far_ptr Machine::vector(uint8_t n) const {
    return cpu::far_ptr{read16(uint32_t(n) * 4), read16(uint32_t(n) * 4 + 2)};
}

void Machine::set_vector(uint8_t n, cpu::far_ptr p) {
    write16(uint32_t(n) * 4, p.off);
    write16(uint32_t(n) * 4 + 2, p.seg);
}

void Machine::call_interrupt(cpu::far_ptr target, cpu::regs &frame) {
    auto fn = code_at(target);
    // With a processor, any address may hold guest code; 0000:0000 (a null
    // far pointer, the vector table itself) never does.
    if (fn == nullptr && (guest_ == nullptr || target.is_null())) {
        stop(StopKind::rule, "a call into " + hex4(target.seg) + ":" + hex4(target.off) +
                                 ", where there is no code");
    }
    // PUSHF; CALL FAR: the routine starts with the flag clear and IRET
    // restores the caller's flag whatever the routine left.
    bool saved_if = if_;
    if_ = false;
    attention_ = false;
    ++depth_;
    std::size_t routines_before = routines_.size();
    routines_.push_back(++routine_entries_);
    if (profile_) profile_entered();
    struct Restore {
        Machine *m;
        bool saved;
        std::size_t routines;
        ~Restore() {
            --m->depth_;
            m->drop_routines_above(m->routines_.size() > routines ? routines : m->routines_.size());
            m->if_ = saved;
            m->attention_ = m->if_ && m->irq_line_;
            if (m->profile_) m->profile_left();
        }
    } restore{this, saved_if, routines_before};
    // What a routine gives back (a clock, a key, memory a handler changed)
    // may be new: a loop that ran one is not judged hung for that turn.
    ++varying_reads_;
    if (fn != nullptr) fn(frame);
    else guest_->call_interrupt(target, frame);
}

void Machine::software_interrupt(uint8_t n, cpu::regs &frame) { call_interrupt(vector(n), frame); }

// ---- host code ----------------------------------------------------------

cpu::far_ptr Machine::place_code(uint16_t seg, cpu::int_handler fn, std::string name) {
    for (uint16_t off = code_first_off;; off = uint16_t(off + code_stride)) {
        auto it = code_.find((uint32_t(seg) << 4) + off);
        if (it == code_.end()) {
            code_.emplace((uint32_t(seg) << 4) + off, HostCode{fn, std::move(name), seg});
            memory_[(uint32_t(seg) << 4) + off] = host_code_trap;
            return cpu::far_ptr{off, seg};
        }
        if (it->second.fn == fn) return cpu::far_ptr{off, seg};
    }
}

cpu::far_ptr Machine::program_code_address(cpu::int_handler fn) {
    return place_code(program_code_seg_, fn, "program routine");
}

void Machine::drop_code_segment(uint16_t seg) {
    // By the segment a routine was placed in, not by address: another
    // program's code segment may lie within 64 KB above this one.
    std::erase_if(code_, [seg](const auto &entry) { return entry.second.seg == seg; });
}

cpu::int_handler Machine::code_at(cpu::far_ptr p) const {
    auto it = code_.find(p.linear());
    return it == code_.end() ? nullptr : it->second.fn;
}

std::string Machine::code_name(cpu::far_ptr p) const {
    auto it = code_.find(p.linear());
    return it == code_.end() ? std::string() : it->second.name;
}

// ---- ports --------------------------------------------------------------

PortRegistration Machine::map_ports(std::vector<uint16_t> ports, PortHandler handler) {
    for (auto p : ports) {
        if (port_slot(p).mapped) throw std::logic_error("port " + hex4(p) + " is mapped twice");
        uint32_t i;
        if (!free_port_slots_.empty()) {
            i = free_port_slots_.back();
            free_port_slots_.pop_back();
        } else {
            i = uint32_t(port_slots_.size());
            port_slots_.emplace_back();
        }
        port_slots_[i] = PortSlot{handler, true};
        port_index_[p] = i;
    }
    return PortRegistration(this, std::move(ports));
}

void Machine::unmap_port(uint16_t port) {
    uint32_t i = port_index_[port];
    if (i == 0) return;
    port_slots_[i] = PortSlot{};
    free_port_slots_.push_back(i);
    port_index_[port] = 0;
}

uint8_t Machine::in8(uint16_t port) {
    advance(cost_port);
    return uint8_t(bus_in(port, 8));
}

void Machine::out8(uint16_t port, uint8_t value) {
    advance(cost_port);
    bus_out(port, 8, value);
    // The boundary after the OUT: a request it let through (an unmask, an
    // EOI) comes in before the next instruction.
    if (attention_) deliver_interrupts();
}

uint16_t Machine::in16(uint16_t port) {
    advance(cost_port);
    return bus_in(port, 16);
}

void Machine::out16(uint16_t port, uint16_t value) {
    advance(cost_port);
    bus_out(port, 16, value);
    if (attention_) deliver_interrupts();
}

// The PC-98's devices are byte-wide: a word access is the low byte at the port
// and the high byte at the port above it.
uint16_t Machine::bus_in(uint16_t port, uint8_t width) {
    ++port_accesses_;
    const auto &lo = port_slot(port);
    if (lo.mapped && !lo.handler.steady) ++varying_reads_;
    uint16_t v = lo.handler.in ? lo.handler.in(port) : 0xFF;
    if (width == 16) {
        const auto &hi = port_slot(uint16_t(port + 1));
        v = uint16_t(v | ((hi.handler.in ? hi.handler.in(uint16_t(port + 1)) : 0xFF) << 8));
    }
    recent_.note({RecentAccess::Kind::port_in, width, port, v});
    if (tracing_) {
        PortAccess a{now_, port, v, width, false, routines_.empty() ? 0 : routines_.back()};
        trace_.push_back(a);
        if (trace_sink_) trace_sink_(a);
    }
    return v;
}

void Machine::bus_out(uint16_t port, uint8_t width, uint16_t value) {
    ++port_accesses_;
    recent_.note({RecentAccess::Kind::port_out, width, port, value});
    if (tracing_) {
        PortAccess a{now_, port, value, width, true, routines_.empty() ? 0 : routines_.back()};
        trace_.push_back(a);
        if (trace_sink_) trace_sink_(a);
    }
    const auto &lo = port_slot(port);
    if (lo.handler.out) lo.handler.out(port, uint8_t(value));
    if (width == 16) {
        const auto &hi = port_slot(uint16_t(port + 1));
        if (hi.handler.out) hi.handler.out(uint16_t(port + 1), uint8_t(value >> 8));
    }
}

std::optional<uint8_t> Machine::acknowledge_interrupt() {
    if (!if_ || !irq_line_) return std::nullopt;
    uint8_t vec = pic_->acknowledge();
    irq_line_changed();
    acknowledged_ = vec;
    return vec;
}

// ---- the profile ----------------------------------------------------------

// The routine just entered is the acknowledged interrupt's when one is
// waiting for its routine; any other is part of its caller's context.
void Machine::profile_entered() {
    std::optional<uint8_t> vector = acknowledged_;
    acknowledged_.reset();
    profile_->routine_entered(routines_.back(), vector);
}

void Machine::profile_idle(Time t) { profile_->idle(t); }

void Machine::profile_left() { profile_->routines_left(routines_.empty() ? 0 : routines_.back()); }

void Machine::request_while_pending(uint8_t vector) {
    if (profile_) profile_->request_while_pending(vector);
}

void Machine::stop(StopKind kind, const std::string &why) const { throw MachineStop(kind, why); }

}  // namespace vm
