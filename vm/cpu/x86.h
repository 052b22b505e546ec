// The machine's processor: an interpreter of the 80386's real mode.
//
// It runs the 8086/186/286/386 instruction set as a 386 runs it in real
// mode: operand-size (66h) and address-size (67h) prefixes with the 32-bit
// registers and SIB addressing, segment overrides, LOCK, REP/REPE/REPNE,
// the 0Fh two-byte opcodes a 386 has, and the exceptions a 386 raises in
// real mode, delivered through the vector table like INT n.
//
// What it owns: the registers, the clock (in 386 clocks), the interrupt
// shadow. What it reaches through its owner:
// - memory: the owner's buffer, read and written directly page by page
//   (4 KB pages), except pages the owner marks as a device's, whose bytes go
//   through the Bus. Nothing is cached from memory, so code that writes its
//   own instructions runs as written, with no notice needed.
// - ports: IN, OUT, INS and OUTS call the Bus with the port, width, value.
// - interrupts: a vector the owner intercepts ends the run before its
//   entry is taken, so the owner can run host code for it.
//
// Faults the owner must see end run() with a Stop instead of being
// performed: an access at or past the end of the memory it was given (with
// a 1 MiB buffer: the first megabyte's end, where a PC-98 with A20 off
// would wrap and one with A20 on would reach the HMA), a write to CR0 that
// sets PE (the protected mode it does not model), HLT, and a double fault
// that a 386 would answer by shutting down.
//
// No coprocessor is fitted: with CR0.EM clear an ESC instruction (D8-DF)
// decodes its operand, takes its clocks and changes nothing, as a 386
// without a 387 whose BUSY# and ERROR# are tied inactive does (so FPU
// detection that stores a status word finds its memory unchanged); with EM
// set it raises interrupt 7. WAIT falls through unless MP and TS are set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vm::x86 {

// The clock: a 386 at 16 MHz, 62.5 ns a clock.
constexpr uint64_t clock_hz = 16'000'000;
constexpr uint64_t ns_from_clocks(uint64_t clocks) { return clocks * 125 / 2; }
constexpr uint64_t clocks_from_ns(uint64_t ns) { return ns * 2 / 125; }

// Memory: the page size of the direct/device map, and the most memory the
// processor addresses in real mode (FFFF:FFFF is 10FFEFh).
constexpr uint32_t page_bytes = 0x1000;
constexpr uint32_t max_memory_bytes = 0x110000;

// General registers, in the order the instruction encoding numbers them.
enum Reg : uint8_t { eax, ecx, edx, ebx, esp, ebp, esi, edi };
// Segment registers, in the encoding's order.
enum Seg : uint8_t { es, cs, ss, ds, fs, gs };

// EFLAGS: 14 NT | 13-12 IOPL | 11 OF | 10 DF | 9 IF | 8 TF | 7 SF | 6 ZF |
//         4 AF | 2 PF | 1 always 1 | 0 CF
constexpr uint32_t flag_cf = 0x0001;
constexpr uint32_t flag_reserved_one = 0x0002;
constexpr uint32_t flag_pf = 0x0004;
constexpr uint32_t flag_af = 0x0010;
constexpr uint32_t flag_zf = 0x0040;
constexpr uint32_t flag_sf = 0x0080;
constexpr uint32_t flag_tf = 0x0100;
constexpr uint32_t flag_if = 0x0200;
constexpr uint32_t flag_df = 0x0400;
constexpr uint32_t flag_of = 0x0800;
constexpr uint32_t flag_iopl = 0x3000;
constexpr uint32_t flag_nt = 0x4000;
constexpr uint32_t flags_arith = flag_cf | flag_pf | flag_af | flag_zf | flag_sf | flag_of;
// What POPF, IRET and set_registers can change in real mode (no VM, no RF
// kept beyond the instruction, bit 15 and bits 3 and 5 always 0).
constexpr uint32_t flags_writable = flags_arith | flag_tf | flag_if | flag_df | flag_iopl | flag_nt;

// CR0: 31 PG | 4 ET | 3 TS | 2 EM | 1 MP | 0 PE
constexpr uint32_t cr0_pe = 0x00000001;
constexpr uint32_t cr0_mp = 0x00000002;
constexpr uint32_t cr0_em = 0x00000004;
constexpr uint32_t cr0_ts = 0x00000008;
constexpr uint32_t cr0_et = 0x00000010;
constexpr uint32_t cr0_pg = 0x80000000;

// Exception vectors a 386 raises in real mode.
enum Vector : uint8_t {
    vector_divide = 0,
    vector_debug = 1,
    vector_breakpoint = 3,
    vector_overflow = 4,
    vector_bound = 5,
    vector_invalid_opcode = 6,
    vector_no_coprocessor = 7,
    vector_double_fault = 8,
    vector_stack = 12,
    vector_protection = 13,
};

struct Registers {
    std::array<uint32_t, 8> gpr{};   // indexed by Reg
    uint32_t eip = 0;
    uint32_t eflags = flag_reserved_one;
    std::array<uint16_t, 6> seg{};   // selectors, indexed by Seg; base = selector x 16
    uint32_t cr0 = 0;
};

// Why run() or step() returned.
enum class Stop : uint8_t {
    none,            // step(): the instruction ran
    budget,          // the clock budget is spent
    requested,       // request_stop() was called (by a Bus callback, say)
    halt,            // HLT: EIP is past it, `at` is the HLT's address
    interrupt,       // an intercepted vector: nothing pushed, nothing loaded
    protected_mode,  // a write setting CR0.PE (MOV CR0 or LMSW), not performed
    beyond_memory,   // an access at or past the memory's end, not performed
    shutdown,        // a fault while a double fault was delivered
};

struct StopInfo {
    Stop why = Stop::none;
    // The instruction it concerns, its first prefix included (for budget
    // and requested: the next one to run).
    uint16_t cs = 0;
    uint32_t ip = 0;
    // Stop::interrupt: the vector, and whether a fault raised it (EIP still
    // at the faulting instruction, to be run again after the entry) rather
    // than INT n, INT3 or INTO (EIP past the instruction).
    uint8_t vector = 0;
    bool fault = false;
    // Stop::beyond_memory: the first linear address out of range.
    uint32_t address = 0;
};

// One data access of guest code, as the memory watch records it.
struct Access {
    uint32_t address = 0;   // linear
    uint32_t value = 0;
    uint8_t width = 8;      // 8, 16 or 32
    bool write = false;
};

// What the processor reaches outside itself. Called from inside run() and
// step(); a callback may call request_stop() and charge().
class Bus {
public:
    virtual ~Bus() = default;
    // Port I/O of `width` bits (8, 16 or 32); the value read is masked to
    // the width.
    virtual uint32_t in(uint16_t port, unsigned width) = 0;
    virtual void out(uint16_t port, unsigned width, uint32_t value) = 0;
    // A byte of a device page (see set_device_pages).
    virtual uint8_t read(uint32_t address) = 0;
    virtual void write(uint32_t address, uint8_t value) = 0;
};

class Processor {
public:
    // `memory` is `memory_bytes` long (a multiple of page_bytes, at most
    // max_memory_bytes) and outlives the processor. The registers start as
    // after a reset in real mode with CS:IP 0000:0000.
    Processor(Bus &bus, uint8_t *memory, uint32_t memory_bytes);
    ~Processor();
    Processor(const Processor &) = delete;
    Processor &operator=(const Processor &) = delete;

    // ---- registers -------------------------------------------------------
    Registers registers() const;
    void set_registers(const Registers &r);
    uint32_t gpr(Reg r) const;
    void set_gpr(Reg r, uint32_t v);
    uint16_t seg(Seg s) const;
    void set_seg(Seg s, uint16_t selector);
    uint32_t eip() const;
    void set_eip(uint32_t ip);
    uint32_t eflags() const;
    // Bits outside flags_writable are ignored.
    void set_eflags(uint32_t flags);
    uint32_t cr0() const;

    // ---- memory ------------------------------------------------------------
    // Marks the pages holding [first, first + bytes) as a device's (true:
    // their bytes go through Bus::read and Bus::write) or as plain memory.
    void set_device_pages(uint32_t first, uint32_t bytes, bool device);
    // The memory watch: while on, every data access of guest code (not its
    // instruction fetches) is recorded; the last `watch_kept` are kept.
    // Off, it costs nothing.
    static constexpr std::size_t watch_kept = 16;
    void set_watch(bool on);
    bool watching() const;
    // The accesses recorded, oldest first; returns how many were written.
    std::size_t watched(std::array<Access, watch_kept> &out) const;
    // Data accesses recorded since the watch was switched on.
    uint64_t watched_total() const;

    // ---- interrupts --------------------------------------------------------
    // An intercepted vector ends the run with Stop::interrupt where INT n,
    // INT3, INTO or a fault would enter it.
    void set_intercept(uint8_t vector, bool on);
    // Whether a hardware interrupt can be taken now: IF set, and not in the
    // one-instruction shadow after STI or after a load of SS.
    bool interruptible() const;
    // Enters `vector` as a hardware interrupt or exception does: pushes
    // FLAGS, CS and IP, clears IF and TF, loads CS:IP from the vector
    // table. Charges the clocks of INT n. Returns Stop::none, or the stop
    // the pushes met (beyond_memory, shutdown).
    StopInfo enter_interrupt(uint8_t vector);

    // ---- running -----------------------------------------------------------
    // Runs instructions until `clocks_budget` clocks have passed (the last
    // instruction may overrun it), or a stop. Hardware interrupts are the
    // owner's: it stops the run (request_stop, or a small budget), checks
    // interruptible() and calls enter_interrupt().
    StopInfo run(uint64_t clocks_budget);
    // Runs one instruction (a REP string instruction runs all its
    // repetitions).
    StopInfo step();
    // Ends the running run() after the current instruction (after the
    // current repetition of a string instruction).
    void request_stop();
    // Adds clocks to the current instruction (the owner's I/O wait).
    void charge(uint64_t clocks);
    // Clocks and instructions since the processor was made.
    uint64_t clocks() const;
    uint64_t instructions() const;
    // The common forms run in a loop of their own (the fast path); off,
    // every instruction takes the general path, with the same results,
    // clocks and stops (for tests that hold the one against the other).
    void set_fast_path(bool on);

    struct State;

private:
    std::unique_ptr<State> s_;
};

}  // namespace vm::x86
