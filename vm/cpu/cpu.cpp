#include "vm/cpu/cpu.h"

#include <capstone/capstone.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "vm/bios.h"
#include "vm/hex.h"

namespace vm {

namespace {

std::string at_text(uint16_t cs, uint16_t ip) { return hex4(cs) + ":" + hex4(ip); }

constexpr uint32_t flag_interrupt = cpu::flag_interrupt;
constexpr uint8_t opcode_hlt = 0xF4;
constexpr uint8_t vector_divide_error = 0x00;

// A start's `until` that no real-mode address reaches: the run ends only
// when a hook stops it or the guest halts.
constexpr uint64_t never_address = 0xFFFFFFFFull;

// The register file one guest context has; saved while another runs.
constexpr int saved_register_ids[] = {
    UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI,
    UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EIP, UC_X86_REG_EFLAGS, UC_X86_REG_CS, UC_X86_REG_DS,
    UC_X86_REG_ES,  UC_X86_REG_SS,  UC_X86_REG_FS,  UC_X86_REG_GS,
};
constexpr int saved_register_count = int(sizeof saved_register_ids / sizeof saved_register_ids[0]);

// A translated block never crosses a 4 KB page, so one that reaches into
// a range starts less than this far before it.
constexpr uint32_t block_reach_bytes = 0x1000;

// Block facts, one word per linear start address: 31-16 block size in
// bytes | 15-1 instructions | 0 the block writes CR0.
constexpr uint32_t block_writes_cr0 = 1;

// Instruction prefixes: operand and address size, segments, LOCK, REP.
bool is_prefix(uint8_t b) {
    switch (b) {
    case 0x66: case 0x67: case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0xF0: case 0xF2: case 0xF3: return true;
    default: return false;
    }
}

// MOV CR0, r32 (0F 22 /0) and LMSW (0F 01 /6): the ways into protected mode.
bool writes_cr0(const uint8_t *bytes, std::size_t n) {
    std::size_t i = 0;
    while (i < n && is_prefix(bytes[i])) ++i;
    if (i + 3 > n || bytes[i] != 0x0F) return false;
    uint8_t op = bytes[i + 1], reg = uint8_t((bytes[i + 2] >> 3) & 7);
    return (op == 0x22 && reg == 0) || (op == 0x01 && reg == 6);
}

}  // namespace

struct Cpu::Impl {
    Machine &machine;
    uc_engine *uc = nullptr;
    csh disassembler = 0;
    cs_insn *insn = nullptr;
    uc_hook hooks[4] = {};
    std::vector<uint32_t> blocks = std::vector<uint32_t>(memory_bytes, 0);
    // The 4 KB stretches of `blocks` that hold a count: a host write
    // elsewhere (a file read into a buffer, mostly) has none to forget.
    std::vector<bool> counted = std::vector<bool>(memory_bytes / block_reach_bytes, false);
    std::map<uint64_t, uint64_t> cr0_writes;   // block start -> the CR0-writing instruction
    uint64_t instructions = 0;
    cpu::far_ptr return_trap{};

    // The slice in progress.
    Time stop_at = 0;
    bool stop_requested = false;
    bool first_block = true;
    bool stop_after_block = false;
    bool watch_if = false;   // a request waits for IF: the slice ends where IF is set
    int pending_int = -1;
    uint64_t last_cr0_block = 0;
    std::exception_ptr hook_failure;
    int guests_live = 0;   // guest contexts running or suspended in host code

    // The hang rule's judge of what the guest runs (vm/hang_rule.h), with
    // the registers it compares: all the saved ones but EIP.
    LoopJudge loop_judge{machine};
    LoopJudge::Registers judged_registers() const;

    // Claimed ranges mapped as device memory.
    struct ClaimedRange {
        Impl *impl;
        uint32_t first;
    };
    std::map<uint32_t, std::unique_ptr<ClaimedRange>> claimed;

    explicit Impl(Machine &m);
    ~Impl();

    // ---- registers
    uint32_t reg(int id) const {
        uint32_t v = 0;
        uc_reg_read(uc, id, &v);
        return v;
    }
    void set_reg(int id, uint32_t v) { uc_reg_write(uc, id, &v); }
    void set_reg16(int id, uint16_t v) {
        // The high half of a 32-bit register stays as the guest left it.
        int full = id;
        uint32_t old = reg(full);
        set_reg(full, (old & 0xFFFF0000u) | v);
    }
    cpu::regs read_frame() const;
    void write_frame(const cpu::regs &r);
    uint32_t stack_linear() const { return (reg(UC_X86_REG_SS) << 4) + (reg(UC_X86_REG_ESP) & 0xFFFF); }
    void push16(uint16_t v);
    uint16_t pop16();

    struct Saved {
        Impl &impl;
        uint32_t values[saved_register_count] = {};
        explicit Saved(Impl &i);
        ~Saved();
    };

    // ---- running
    void run_slices(const uint32_t *return_stack);
    void boundary();
    void check_protected_mode();
    void take_interrupt(uint8_t vector);
    void enter_routine(cpu::far_ptr target);
    // The guest halted; true when it returned to the host caller waiting
    // with `return_stack` as its stack's linear address.
    bool halted(const uint32_t *return_stack);
    void wait_for_interrupt(uint16_t cs, uint16_t ip);
    // A divide error at the DIV or IDIV at cs:ip: delivered to the program's
    // INT 00h handler, or a rule report with none; false when no DIV is there.
    bool divide_error(uint16_t cs, uint16_t ip);
    std::string bytes_at(uint16_t cs, uint16_t ip) const;
    [[noreturn]] void fault(uc_err e);
    void request_stop() {
        stop_requested = true;
        uc_emu_stop(uc);
    }

    // Guest interrupt routines entered and not yet left: where each one's
    // IRET comes back to (the interrupted CS:IP and SS:SP, linear).
    struct GuestReturn {
        uint32_t code;
        uint32_t stack;
    };
    std::vector<GuestReturn> guest_returns;

    uint32_t count_block(uint64_t address, uint32_t size);
    void map_claim(uint32_t first, uint32_t bytes, bool claimed);
};

// ---- hooks ---------------------------------------------------------------

namespace {

void on_block(uc_engine *, uint64_t address, uint32_t size, void *user) {
    // A stop asked for here takes effect before the block runs: the block
    // then runs, and is counted, in the next slice. The first block of a
    // slice always runs, so that every slice makes progress.
    auto &c = *static_cast<Cpu::Impl *>(user);
    if (!c.guest_returns.empty() && address == c.guest_returns.back().code &&
        c.stack_linear() == c.guest_returns.back().stack) {
        c.guest_returns.pop_back();
        c.machine.leave_guest_routine();
    }
    if (c.stop_requested) return;
    if (c.loop_judge.watching()) {
        c.loop_judge.note_interrupt_flag((c.reg(UC_X86_REG_EFLAGS) & flag_interrupt) != 0);
        if (!c.first_block && address == c.loop_judge.watch_start() && c.loop_judge.came_back(c.judged_registers())) {
            c.request_stop();
            return;
        }
    }
    if (!c.first_block && (c.stop_after_block || c.machine.now() >= c.stop_at ||
                           (c.watch_if && (c.reg(UC_X86_REG_EFLAGS) & flag_interrupt)))) {
        c.request_stop();
        return;
    }
    c.first_block = false;
    uint32_t info = address < memory_bytes ? c.blocks[address] : 0;
    if ((info >> 16) != size) info = c.count_block(address, size);
    uint32_t n = (info & 0xFFFF) >> 1;
    c.instructions += n;
    c.machine.spend(Time(n) * ns_per_instruction);
    if (info & block_writes_cr0) {
        // CR0 is looked at once this block has run.
        c.last_cr0_block = address;
        c.stop_after_block = true;
    }
}

void on_interrupt(uc_engine *, uint32_t intno, void *user) {
    auto &c = *static_cast<Cpu::Impl *>(user);
    c.pending_int = int(intno & 0xFF);
    c.request_stop();
}

uint32_t on_in(uc_engine *, uint32_t port, int size, void *user) {
    auto &c = *static_cast<Cpu::Impl *>(user);
    try {
        c.machine.spend(Machine::cost_port);
        uint32_t v = c.machine.bus_in(uint16_t(port), size == 1 ? 8 : 16);
        if (size == 4) v |= uint32_t(c.machine.bus_in(uint16_t(port + 2), 16)) << 16;
        if (c.machine.now() >= c.stop_at) c.stop_after_block = true;
        return v;
    } catch (...) {
        c.hook_failure = std::current_exception();
        c.request_stop();
        return 0xFFFFFFFFu;
    }
}

void on_out(uc_engine *, uint32_t port, int size, uint32_t value, void *user) {
    auto &c = *static_cast<Cpu::Impl *>(user);
    try {
        c.machine.spend(Machine::cost_port);
        c.machine.bus_out(uint16_t(port), size == 1 ? 8 : 16, uint16_t(value));
        if (size == 4) c.machine.bus_out(uint16_t(port + 2), 16, uint16_t(value >> 16));
        // A request the OUT let through (an unmask, an EOI) comes in at the
        // end of the slice, which ends with this block: a stop asked for
        // inside an instruction hook would resume at a stale address (the
        // start of an earlier block, with the registers of this one).
        if (c.machine.interrupt_requested() || c.machine.now() >= c.stop_at) c.stop_after_block = true;
    } catch (...) {
        c.hook_failure = std::current_exception();
        c.request_stop();
    }
}

uint64_t on_claimed_read(uc_engine *, uint64_t offset, unsigned size, void *user) {
    auto &r = *static_cast<Cpu::Impl::ClaimedRange *>(user);
    uint64_t v = 0;
    try {
        for (unsigned i = 0; i < size; ++i)
            v |= uint64_t(r.impl->machine.bus_read8(uint32_t(r.first + offset + i))) << (8 * i);
    } catch (...) {
        r.impl->hook_failure = std::current_exception();
        r.impl->request_stop();
    }
    return v;
}

void on_claimed_write(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user) {
    auto &r = *static_cast<Cpu::Impl::ClaimedRange *>(user);
    try {
        for (unsigned i = 0; i < size; ++i)
            r.impl->machine.bus_write8(uint32_t(r.first + offset + i), uint8_t(value >> (8 * i)));
    } catch (...) {
        r.impl->hook_failure = std::current_exception();
        r.impl->request_stop();
    }
}

// The address a halted guest returns to its host caller at: a routine of
// its own in the BIOS segment that only the processor ever reaches.
void return_to_host(cpu::regs &) {}

void check(uc_err e, const char *what) {
    if (e != UC_ERR_OK) throw std::runtime_error(std::string("the CPU library failed to ") + what + ": " + uc_strerror(e));
}

}  // namespace

Cpu::Impl::Impl(Machine &m) : machine(m) {
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), "start");
    check(uc_mem_map_ptr(uc, 0, memory_bytes, UC_PROT_ALL, machine.memory()), "map the memory");
    if (cs_open(CS_ARCH_X86, CS_MODE_16, &disassembler) != CS_ERR_OK)
        throw std::runtime_error("the disassembler could not start");
    insn = cs_malloc(disassembler);
    check(uc_hook_add(uc, &hooks[0], UC_HOOK_BLOCK, reinterpret_cast<void *>(on_block), this, 1, 0), "hook blocks");
    check(uc_hook_add(uc, &hooks[1], UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), this, 1, 0),
          "hook interrupts");
    check(uc_hook_add(uc, &hooks[2], UC_HOOK_INSN, reinterpret_cast<void *>(on_in), this, 1, 0, UC_X86_INS_IN),
          "hook IN");
    check(uc_hook_add(uc, &hooks[3], UC_HOOK_INSN, reinterpret_cast<void *>(on_out), this, 1, 0, UC_X86_INS_OUT),
          "hook OUT");
    return_trap = machine.place_code(seg_bios_code, return_to_host, "return to host");
    // Ranges a device claimed before the processor was made, and later ones.
    for (uint32_t page = 0; page < memory_bytes; page += Machine::claim_page_bytes) {
        uint32_t end = page;
        while (end < memory_bytes && machine.claimed(end)) end += Machine::claim_page_bytes;
        if (end > page) {
            map_claim(page, end - page, true);
            page = end;
        }
    }
    machine.set_claims_observer([this](uint32_t first, uint32_t bytes, bool on) { map_claim(first, bytes, on); });
}

Cpu::Impl::~Impl() {
    machine.set_claims_observer({});
    if (insn) cs_free(insn, 1);
    if (disassembler) cs_close(&disassembler);
    if (uc) uc_close(uc);
}

void Cpu::Impl::map_claim(uint32_t first, uint32_t bytes, bool on) {
    // Plain memory stays mapped straight onto the machine's bytes; only a
    // claimed range goes through the device, one callback an access.
    check(uc_mem_unmap(uc, first, bytes), "unmap a claimed range");
    if (on) {
        auto r = std::make_unique<ClaimedRange>(ClaimedRange{this, first});
        check(uc_mmio_map(uc, first, bytes, on_claimed_read, r.get(), on_claimed_write, r.get()), "map a claim");
        claimed[first] = std::move(r);
    } else {
        check(uc_mem_map_ptr(uc, first, bytes, UC_PROT_ALL, machine.memory() + first), "map memory back");
        claimed.erase(first);
    }
}

uint32_t Cpu::Impl::count_block(uint64_t address, uint32_t size) {
    // The library's own record of the block gives its instructions; the
    // disassembler walks the block only when that is not to be had, or when
    // its bytes hold a 0F 22 or 0F 01 pair (where a CR0 write may be), so
    // that most blocks cost one look-up instead of a disassembly.
    uint64_t end = std::min<uint64_t>(address + size, memory_bytes);
    const uint8_t *code = machine.memory() + std::min<uint64_t>(address, memory_bytes);
    std::size_t left = end > address ? std::size_t(end - address) : 0;
    uc_tb tb{};
    bool known = uc_ctl_request_cache(uc, address, &tb) == UC_ERR_OK && tb.pc == address && tb.size == size;
    bool maybe_cr0 = false;
    for (std::size_t i = 0; i + 1 < left && !maybe_cr0; ++i)
        maybe_cr0 = code[i] == 0x0F && (code[i + 1] == 0x22 || code[i + 1] == 0x01);
    uint32_t n = known ? tb.icount : 0;
    uint32_t cr0 = 0;
    if (!known || maybe_cr0) {
        uint64_t at = address;
        uint32_t walked = 0;
        while (left > 0 && cs_disasm_iter(disassembler, &code, &left, &at, insn)) {
            ++walked;
            if (writes_cr0(insn->bytes, insn->size)) {
                cr0 = block_writes_cr0;
                cr0_writes[address] = insn->address;
            }
        }
        if (left > 0) ++walked;   // a tail the disassembler does not know: the processor faults there
        if (!known) n = walked;
    }
    n = std::min<uint32_t>(n, 0x7FFF);
    uint32_t info = (size << 16) | (n << 1) | cr0;
    if (address < memory_bytes) {
        blocks[address] = info;
        counted[address / block_reach_bytes] = true;
    }
    return info;
}

// ---- registers -----------------------------------------------------------

cpu::regs Cpu::Impl::read_frame() const {
    cpu::regs r;
    r.ax = uint16_t(reg(UC_X86_REG_EAX));
    r.bx = uint16_t(reg(UC_X86_REG_EBX));
    r.cx = uint16_t(reg(UC_X86_REG_ECX));
    r.dx = uint16_t(reg(UC_X86_REG_EDX));
    r.si = uint16_t(reg(UC_X86_REG_ESI));
    r.di = uint16_t(reg(UC_X86_REG_EDI));
    r.bp = uint16_t(reg(UC_X86_REG_EBP));
    r.ds = uint16_t(reg(UC_X86_REG_DS));
    r.es = uint16_t(reg(UC_X86_REG_ES));
    r.flags = uint16_t(reg(UC_X86_REG_EFLAGS));
    return r;
}

void Cpu::Impl::write_frame(const cpu::regs &r) {
    set_reg16(UC_X86_REG_EAX, r.ax);
    set_reg16(UC_X86_REG_EBX, r.bx);
    set_reg16(UC_X86_REG_ECX, r.cx);
    set_reg16(UC_X86_REG_EDX, r.dx);
    set_reg16(UC_X86_REG_ESI, r.si);
    set_reg16(UC_X86_REG_EDI, r.di);
    set_reg16(UC_X86_REG_EBP, r.bp);
    set_reg(UC_X86_REG_DS, r.ds);
    set_reg(UC_X86_REG_ES, r.es);
    set_reg16(UC_X86_REG_EFLAGS, uint16_t(r.flags | flags_reserved_one));
}

void Cpu::Impl::push16(uint16_t v) {
    uint16_t sp = uint16_t(reg(UC_X86_REG_ESP) - 2);
    set_reg16(UC_X86_REG_ESP, sp);
    machine.write16((reg(UC_X86_REG_SS) << 4) + sp, v);
}

uint16_t Cpu::Impl::pop16() {
    uint16_t sp = uint16_t(reg(UC_X86_REG_ESP));
    uint16_t v = machine.read16((reg(UC_X86_REG_SS) << 4) + sp);
    set_reg16(UC_X86_REG_ESP, uint16_t(sp + 2));
    return v;
}

Cpu::Impl::Saved::Saved(Impl &i) : impl(i) {
    void *ptrs[saved_register_count];
    for (int k = 0; k < saved_register_count; ++k) ptrs[k] = &values[k];
    uc_reg_read_batch(impl.uc, const_cast<int *>(saved_register_ids), ptrs, saved_register_count);
}

Cpu::Impl::Saved::~Saved() {
    void *ptrs[saved_register_count];
    for (int k = 0; k < saved_register_count; ++k) ptrs[k] = &values[k];
    uc_reg_write_batch(impl.uc, const_cast<int *>(saved_register_ids), ptrs, saved_register_count);
}

// ---- running -------------------------------------------------------------

void Cpu::Impl::run_slices(const uint32_t *return_stack) {
    for (;;) {
        boundary();
        pending_int = -1;
        stop_requested = false;
        first_block = true;
        stop_after_block = false;
        stop_at = machine.next_event();
        watch_if = machine.interrupt_requested() && !(reg(UC_X86_REG_EFLAGS) & flag_interrupt);
        if (loop_judge.watch_due())
            loop_judge.begin_watch(uint16_t(reg(UC_X86_REG_CS)), uint16_t(reg(UC_X86_REG_EIP)), judged_registers());
        uint64_t varying_before = machine.varying_reads();
        uint64_t begin = (uint64_t(reg(UC_X86_REG_CS)) << 4) + (reg(UC_X86_REG_EIP) & 0xFFFF);
        uc_err e = uc_emu_start(uc, begin, never_address, 0, 0);
        if (hook_failure) {
            auto f = hook_failure;
            hook_failure = nullptr;
            loop_judge.abandon();
            std::rethrow_exception(f);
        }
        check_protected_mode();
        if (e != UC_ERR_OK) fault(e);
        // A slice that read nothing that changes with time, ran no routine
        // and ended by itself.
        bool quiet = machine.varying_reads() == varying_before && pending_int < 0 && stop_requested;
        loop_judge.slice_ended(quiet, (reg(UC_X86_REG_EFLAGS) & flag_interrupt) != 0);
        if (pending_int >= 0) {
            take_interrupt(uint8_t(pending_int));
            continue;
        }
        if (stop_requested) continue;
        if (halted(return_stack)) return;
    }
}

void Cpu::Impl::boundary() {
    machine.note_guest_interrupt_flag((reg(UC_X86_REG_EFLAGS) & flag_interrupt) != 0);
    machine.run_due_events();
    while (auto v = machine.acknowledge_interrupt()) take_interrupt(*v);
}

void Cpu::Impl::check_protected_mode() {
    if ((reg(UC_X86_REG_CR0) & 1) == 0) return;
    std::string where;
    auto it = cr0_writes.find(last_cr0_block);
    if (it != cr0_writes.end()) {
        uint64_t a = it->second;
        // The CR0 write lies in the block's code segment.
        uint16_t cs = uint16_t(reg(UC_X86_REG_CS));
        where = "linear " + hex4(unsigned(a >> 4)) + hex4(unsigned(a & 0xF)).substr(3) + "h";
        if (a >= (uint64_t(cs) << 4) && a - (uint64_t(cs) << 4) < 0x10000)
            where = at_text(cs, uint16_t(a - (uint64_t(cs) << 4)));
    } else {
        where = at_text(uint16_t(reg(UC_X86_REG_CS)), uint16_t(reg(UC_X86_REG_EIP)));
    }
    machine.stop(StopKind::rule, "the program switched the processor to protected mode at " + where +
                                     ": the machine runs real-mode code only");
}

void Cpu::Impl::take_interrupt(uint8_t vector) {
    cpu::far_ptr target = machine.vector(vector);
    if (machine.code_at(target) != nullptr) {
        // Host code: it runs with the guest's registers as its frame, and
        // what it leaves in the frame is what IRET gives back.
        cpu::regs frame = read_frame();
        machine.note_guest_interrupt_flag((frame.flags & flag_interrupt) != 0);
        machine.call_interrupt(target, frame);
        write_frame(frame);
        machine.note_guest_interrupt_flag((frame.flags & flag_interrupt) != 0);
        return;
    }
    uint32_t flags = reg(UC_X86_REG_EFLAGS);
    guest_returns.push_back({uint32_t((reg(UC_X86_REG_CS) << 4) + (reg(UC_X86_REG_EIP) & 0xFFFF)), stack_linear()});
    machine.enter_guest_routine();
    push16(uint16_t(flags));
    push16(uint16_t(reg(UC_X86_REG_CS)));
    push16(uint16_t(reg(UC_X86_REG_EIP)));
    set_reg(UC_X86_REG_EFLAGS, flags & ~(flag_interrupt | flag_trap));
    set_reg(UC_X86_REG_CS, target.seg);
    set_reg(UC_X86_REG_EIP, target.off);
    machine.note_guest_interrupt_flag(false);
}

void Cpu::Impl::enter_routine(cpu::far_ptr target) {
    // The guest reached host code through its far address, with an
    // interrupt's frame on its stack (INT's or PUSHF and CALL FAR's): the
    // routine sees the FLAGS pushed there, and its IRET pops the frame.
    cpu::regs frame = read_frame();
    frame.flags = machine.read16(stack_linear() + 4);
    machine.call_interrupt(target, frame);
    uint16_t ip = pop16();
    uint16_t cs = pop16();
    pop16();
    set_reg(UC_X86_REG_CS, cs);
    set_reg(UC_X86_REG_EIP, ip);
    write_frame(frame);
    machine.note_guest_interrupt_flag((frame.flags & flag_interrupt) != 0);
}

// ---- the hang rule -----------------------------------------------------

static_assert(saved_register_count - 1 <= int(std::tuple_size_v<LoopJudge::Registers>));

LoopJudge::Registers Cpu::Impl::judged_registers() const {
    uint32_t now[saved_register_count] = {};
    void *ptrs[saved_register_count];
    for (int k = 0; k < saved_register_count; ++k) ptrs[k] = &now[k];
    uc_reg_read_batch(uc, const_cast<int *>(saved_register_ids), ptrs, saved_register_count);
    LoopJudge::Registers r{};
    std::size_t n = 0;
    for (int k = 0; k < saved_register_count; ++k)
        if (saved_register_ids[k] != UC_X86_REG_EIP) r[n++] = now[k];
    return r;
}

bool Cpu::Impl::halted(const uint32_t *return_stack) {
    uint16_t cs = uint16_t(reg(UC_X86_REG_CS));
    uint16_t ip = uint16_t(reg(UC_X86_REG_EIP) - 1);
    cpu::far_ptr at = cpu::make_far(cs, ip);
    if (at.linear() == return_trap.linear()) {
        if (return_stack == nullptr || *return_stack != stack_linear())
            machine.stop(StopKind::rule, "guest code returned to a host caller that is not waiting for it (at " +
                                             at_text(cs, ip) + ")");
        return true;
    }
    if (machine.code_at(at) != nullptr) {
        enter_routine(at);
        return false;
    }
    if (machine.read8(at.linear()) != opcode_hlt) {
        // The library stopped without a HLT: at a divide error it leaves
        // CS:IP on the DIV or IDIV, which the processor raises as INT 00h.
        uint16_t at_ip = uint16_t(reg(UC_X86_REG_EIP));
        if (!divide_error(cs, at_ip))
            machine.stop(StopKind::rule, "the processor stopped at " + at_text(cs, at_ip) + " (bytes" +
                                             bytes_at(cs, at_ip) + "), where there is no HLT");
        return false;
    }
    wait_for_interrupt(cs, ip);
    return false;
}

std::string Cpu::Impl::bytes_at(uint16_t cs, uint16_t ip) const {
    std::string bytes;
    uint32_t a = (uint32_t(cs) << 4) + ip;
    for (uint32_t i = 0; i < 3 && a + i < memory_bytes; ++i) bytes += " " + hex2(machine.read8(a + i));
    return bytes;
}

bool Cpu::Impl::divide_error(uint16_t cs, uint16_t ip) {
    // DIV and IDIV: F6h or F7h with 6 or 7 in the ModR/M byte's reg field,
    // after any prefixes (segment, operand and address size, LOCK, REP).
    uint32_t a = (uint32_t(cs) << 4) + ip;
    auto byte = [&](uint32_t i) { return a + i < memory_bytes ? machine.read8(a + i) : uint8_t(0); };
    uint32_t n = 0;
    static constexpr uint8_t prefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};
    while (n < 4 && std::find(std::begin(prefixes), std::end(prefixes), byte(n)) != std::end(prefixes)) ++n;
    uint8_t op = byte(n), reg_field = uint8_t((byte(n + 1) >> 3) & 7);
    if ((op != 0xF6 && op != 0xF7) || reg_field < 6) return false;
    cpu::far_ptr handler = machine.vector(vector_divide_error);
    if (machine.code_at(handler) != nullptr)
        machine.stop(StopKind::rule, "divide error at " + at_text(cs, ip) + ": " + (reg_field == 6 ? "DIV" : "IDIV") +
                                         " by zero, or with a quotient too large for its register, and no INT 00h "
                                         "handler of the program's (a real DOS shows \"Divide overflow\" and ends "
                                         "the program)");
    // The program's own handler: the fault's return address is the
    // instruction itself, as on the 80286 and later.
    take_interrupt(vector_divide_error);
    return true;
}

void Cpu::Impl::wait_for_interrupt(uint16_t cs, uint16_t ip) {
    // HLT: nothing runs until an interrupt comes, so time jumps from event
    // to event until a request is there; one that can never come is a hang.
    bool on = (reg(UC_X86_REG_EFLAGS) & flag_interrupt) != 0;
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

void Cpu::Impl::fault(uc_err e) {
    uint16_t cs = uint16_t(reg(UC_X86_REG_CS));
    uint16_t ip = uint16_t(reg(UC_X86_REG_EIP));
    std::string at = at_text(cs, ip);
    switch (e) {
    case UC_ERR_INSN_INVALID:
        machine.stop(StopKind::rule, "the program executed an invalid instruction at " + at + " (bytes" +
                                         bytes_at(cs, ip) + ")");
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_FETCH_UNMAPPED:
        machine.stop(StopKind::rule, "the program's instruction at " + at + " reached memory outside the 1 MiB address space");
    default:
        machine.stop(StopKind::rule, "the processor stopped at " + at + ": " + uc_strerror(e));
    }
}

// ---- Cpu -------------------------------------------------------------------

// Under LeakSanitizer: the CPU library does not free, when it closes, the
// code bitmaps it makes for pages that guest code writes often while code
// translated from them is kept (its leak, not ours); programs that link the
// processor leave them out of their leak reports.
extern "C" const char *__lsan_default_suppressions() { return "leak:libunicorn.so\n"; }

Cpu::Cpu(Machine &machine) : impl_(std::make_unique<Impl>(machine)) { machine.set_guest(this); }

Cpu::~Cpu() { impl_->machine.set_guest(nullptr); }

uint64_t Cpu::instructions() const { return impl_->instructions; }

void Cpu::memory_written(uint32_t first, std::size_t bytes) {
    // The library sees the guest's own writes to code it translated, but not
    // the host's: its blocks from there go, and so do the counts of blocks
    // that may reach into the range (a block lies within one 4 KB page).
    Impl &c = *impl_;
    if (bytes == 0 || first >= memory_bytes) return;
    uint64_t end = std::min<uint64_t>(uint64_t(first) + bytes, memory_bytes);
    uc_ctl_remove_cache(c.uc, first, end);
    uint32_t from = first >= block_reach_bytes ? first - block_reach_bytes : 0;
    for (uint32_t at = from; at < end;) {
        uint32_t stretch_end = std::min<uint32_t>((at / block_reach_bytes + 1) * block_reach_bytes, uint32_t(end));
        if (c.counted[at / block_reach_bytes])
            std::fill(c.blocks.begin() + at, c.blocks.begin() + stretch_end, 0);
        at = stretch_end;
    }
}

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
    c.set_reg(UC_X86_REG_EAX, start.regs.ax);
    c.set_reg(UC_X86_REG_EBX, start.regs.bx);
    c.set_reg(UC_X86_REG_ECX, start.regs.cx);
    c.set_reg(UC_X86_REG_EDX, start.regs.dx);
    c.set_reg(UC_X86_REG_ESI, start.regs.si);
    c.set_reg(UC_X86_REG_EDI, start.regs.di);
    c.set_reg(UC_X86_REG_EBP, start.regs.bp);
    c.set_reg(UC_X86_REG_DS, start.regs.ds);
    c.set_reg(UC_X86_REG_ES, start.regs.es);
    c.set_reg(UC_X86_REG_FS, 0);
    c.set_reg(UC_X86_REG_GS, 0);
    c.set_reg(UC_X86_REG_SS, start.ss);
    c.set_reg(UC_X86_REG_ESP, start.sp);
    c.set_reg(UC_X86_REG_CS, start.cs);
    c.set_reg(UC_X86_REG_EIP, start.ip);
    c.set_reg(UC_X86_REG_EFLAGS, uint32_t(start.regs.flags | flags_reserved_one) & ~flag_trap);
    c.run_slices(nullptr);
    // run_slices returns only at the return trap, which needs a host caller.
    c.machine.stop(StopKind::rule, "a program returned to a host caller that never called it");
}

void Cpu::call_interrupt(cpu::far_ptr target, cpu::regs &frame) {
    Impl &c = *impl_;
    Impl::Saved saved(c);
    if (c.guests_live == 0) {
        c.set_reg(UC_X86_REG_SS, seg_host_call_stack);
        c.set_reg(UC_X86_REG_ESP, host_call_stack_top);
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
    c.set_reg(UC_X86_REG_EFLAGS, (uint32_t(frame.flags) | flags_reserved_one) & ~(flag_interrupt | flag_trap));
    c.set_reg(UC_X86_REG_CS, target.seg);
    c.set_reg(UC_X86_REG_EIP, target.off);
    c.machine.note_guest_interrupt_flag(false);
    c.run_slices(&return_stack);
    frame = c.read_frame();
}

}  // namespace vm
