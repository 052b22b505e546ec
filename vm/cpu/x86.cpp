// The 386 real-mode interpreter: decoding and execution in one pass, no
// decoded-instruction cache (so writes to code need no notice).
//
// Flags are kept lazily: an arithmetic instruction stores its operands,
// its result and its kind, and CF, PF, AF, ZF, SF and OF are worked out
// only when something reads them (a Jcc, PUSHF, an interrupt entry).
//
// A fault is thrown (Fault) from where it is found and caught at the
// instruction boundary, which puts back EIP and ESP as the instruction
// found them and enters the vector. Stops that end the run (a reach past
// memory, a protected-mode switch) are thrown the same way (Halt). HLT and
// an intercepted INT n, which end the run at every call the guest makes of
// the machine's DOS and BIOS, are not: the instruction runs to its end and
// leaves the stop in `ending` (a throw costs microseconds).
#include "vm/cpu/x86.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <limits>

#include "vm/cpu/x86_clocks.h"

namespace vm::x86 {

namespace {

// A processor exception on its way to the instruction boundary, carrying just its vector.
// general() puts back EIP and ESP and hands the vector to deliver_fault(). The handlers restore no
// other register, so an instruction that can fault has to finish its checks and accesses before it
// changes anything else.
struct Fault {
    uint8_t vector;
};
// A stop on its way out of the run. The thrower fills in the reason and, for memory, the address;
// CS and IP are filled in by whoever catches it, since the depth it is thrown from does not know
// where the instruction began.
struct Halt {
    StopInfo info;
};

constexpr uint32_t max_pages = max_memory_bytes / page_bytes + 1;   // a dword at 10FFEFh reaches page 110h
constexpr unsigned max_instruction_bytes = 15;
constexpr uint32_t offset_limit = 0xFFFF;   // real-mode segment limit
constexpr uint32_t ivt_limit = 0x3FF;

// What kind of result the lz_ fields hold. With `none` the word in `flags` is complete. With any
// other value its six arithmetic bits are stale, except CF under inc and dec: those instructions
// keep CF, so it is parked in `flags` for cf() to read.
enum class Lazy : uint8_t { none, add, sub, logic, inc, dec };

// The 32-bit case is set apart because shifting a 32-bit value by 32 is undefined in C++. For the
// others, mask_of(8) is FFh and mask_of(16) is FFFFh.
constexpr uint32_t mask_of(unsigned bits) { return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }
constexpr uint32_t sign_of(unsigned bits) { return 1u << (bits - 1); }

// PF counts the bits of the low byte alone, whatever the operand size: 0103h has three bits set,
// but its low byte 03h has two, so the answer is true.
bool parity(uint32_t v) { return (__builtin_popcount(v & 0xFF) & 1) == 0; }

// The 16-bit address forms, by ModRM byte (the memory forms, mod 0-2): the
// base and index registers (no_reg for none: State::r[no_reg] stays 0), the
// displacement's bytes and the segment the form defaults to.
//   mod 00: [BX+SI] [BX+DI] [BP+SI] [BP+DI] [SI] [DI] [disp16] [BX]
//   mod 01: the same + disp8 (sign-extended), [BP+disp8] in place of disp16
//   mod 10: the same + disp16
constexpr uint8_t no_reg = 8;
struct Address16 {
    uint8_t base, index, disp, seg;
};
constexpr std::array<Address16, 256> address16 = [] {
    constexpr uint8_t base_reg[8] = {ebx, ebx, ebp, ebp, esi, edi, ebp, ebx};
    constexpr uint8_t index_reg[8] = {esi, edi, esi, edi, no_reg, no_reg, no_reg, no_reg};
    std::array<Address16, 256> t{};
    // The entries from C0h up stay zero. They are the register forms, and the decoders branch on
    // them before they use an entry's fields.
    for (unsigned m = 0; m < 0xC0; ++m) {
        const unsigned mod = m >> 6, rm = m & 7;
        Address16 &a = t[m];
        if (mod == 0 && rm == 6) {
            a = {no_reg, no_reg, 2, ds};
            continue;
        }
        a.base = base_reg[rm];
        a.index = index_reg[rm];
        // For the memory forms the mod field is itself the number of displacement bytes: 0, 1 or
        // 2. The one exception, mod 0 with rm 6, was dealt with above.
        a.disp = uint8_t(mod);
        // A form with BP in it addresses the stack segment: rm 2, 3 and, with a displacement, 6.
        a.seg = rm == 2 || rm == 3 || rm == 6 ? ss : ds;
    }
    return t;
}();

// A decoded ModRM operand. `seg` and `off` mean something only when mem() is true, and by then the
// segment override has been applied and a 16-bit address wrapped, so users pass them straight to
// rdb() and wrb().
struct Modrm {
    uint8_t mod = 0, reg = 0, rm = 0;
    uint8_t seg = ds;
    uint32_t off = 0;
    bool mem() const { return mod != 3; }
};

}  // namespace

struct Processor::State {
    Bus &bus;
    uint8_t *mem;
    uint32_t mem_bytes;

    // ---- registers
    uint32_t r[9] = {};   // the eight by Reg; r[no_reg] stays 0
    uint32_t eip = 0;
    uint32_t flags = flag_reserved_one;   // every bit but the arithmetic six while lazy != none
    // `sel` and `base` change together, through load_seg(). The base is the selector times 16,
    // kept ready so that an access needs just an addition.
    uint16_t sel[6] = {};
    uint32_t base[6] = {};
    // The PE bit of cr0 stays 0: MOV to CR0 and LMSW stop the run before they would set it, and
    // set_registers() strips it. cr2 and cr3 merely hold what MOV puts there.
    uint32_t cr0 = 0, cr2 = 0, cr3 = 0;
    // The debug and test registers are storage for MOV to write and read back; nothing else here
    // acts on them.
    uint32_t dr[8] = {};
    uint32_t tr[8] = {};
    uint32_t idt_base = 0, idt_limit = ivt_limit;
    uint32_t gdt_base = 0, gdt_limit = 0;

    // ---- lazy flags
    Lazy lazy = Lazy::none;
    // The last flag-setting operation: both operands and the result, cut to the operand size, then
    // that size's mask and sign bit. The sign bit is what lets one formula in cf(), of() and sf()
    // serve 8, 16 and 32 bits.
    uint32_t lz_a = 0, lz_b = 0, lz_res = 0, lz_mask = 0xFFFF, lz_sign = 0x8000;

    // ---- memory map: direct[p] is `mem` for a plain page (so direct[p] +
    // linear is the byte), null for a device page or one past the end;
    // fast[p] is the same, but null for every page while the watch is on.
    uint8_t *direct[max_pages] = {};
    uint8_t *fast[max_pages] = {};
    bool watch = false;
    // The latest watched accesses, as a ring. ring_total counts every access since the watch went
    // on, so it gives both the next slot (modulo watch_kept) and how many entries are filled.
    std::array<Access, watch_kept> ring{};
    uint64_t ring_total = 0;

    // ---- run state
    bool fast_path = true;   // see Processor::set_fast_path
    // Clocks spent, the clock value at which the loops stop, and instructions counted. The loops
    // compare with `limit` at each boundary, which is why request_stop() can end a run by setting
    // it to 0.
    uint64_t clk = 0, limit = 0, insns = 0;
    bool stop_requested = false;
    // Set by STI, POP SS and MOV SS: no interrupt or single-step trap may come right after them,
    // so that a following load of SP is not separated from that of SS. The next instruction clears
    // it.
    bool shadow = false;
    bool entered = false;   // the instruction entered an interrupt
    // A stop the instruction ends with, having run to its end: HLT, or an
    // intercepted INT n (ending_vector). Returned, not thrown, since the
    // machine meets one at every call of its DOS and BIOS.
    Stop ending = Stop::none;
    uint8_t ending_vector = 0;
    // The previous instruction transferred control, so the next one costs an extra clock for each
    // of its components. The charge has to wait because the component count is known only once the
    // target has been decoded.
    bool m_owed = false;
    std::bitset<256> intercept;
    // A REP instruction was broken off between repetitions at rep_cs:rep_ip. exec_string() uses
    // this to leave out the setup clocks when the same instruction goes on.
    bool rep_resumed = false;
    uint16_t rep_cs = 0;
    uint32_t rep_ip = 0;

    // ---- the instruction being decoded
    uint32_t ip0 = 0;
    // The instruction's bytes: guest memory itself when all 15 lie in one plain page, otherwise
    // `buf`. `n` of them have been consumed and `avail` may be.
    const uint8_t *ib = nullptr;
    unsigned n = 0, avail = 0;
    uint8_t buf[max_instruction_bytes] = {};
    bool fetch_past_memory = false;   // why avail < 15 on the slow path
    uint32_t fetch_stop_at = 0;
    bool o32 = false, a32 = false, lock = false;
    uint8_t rep = 0;            // 0, 0xF2 or 0xF3
    int seg_override = -1;
    unsigned comps = 0;         // components, for the m of a transfer to here
    unsigned extra = 0;         // clocks beyond the table row (base + index)
    uint32_t esp0 = 0;          // ESP as the instruction found it

    State(Bus &b, uint8_t *m, uint32_t bytes) : bus(b), mem(m), mem_bytes(bytes) {
        // Only whole pages inside the memory are mapped directly; the entries after them are null.
        // Each direct entry holds the same pointer, the start of memory, and not the page's own
        // address, so it is indexed by the full linear address.
        for (uint32_t p = 0; p < max_pages; ++p) direct[p] = fast[p] = p < bytes / page_bytes ? mem : nullptr;
        for (int s = 0; s < 6; ++s) load_seg(s, 0);
    }

    // ---- flags ---------------------------------------------------------
    bool cf() const {
        // The sign bit of the majority function of the operands and the inverted result is the
        // carry out, with or without a carry in. For the byte ADC FFh + 00h + 1 the result is 00h:
        // a & b is 0, but (a | b) & ~res is FFh, so CF is set. The default case serves inc and dec
        // as well as none.
        switch (lazy) {
        case Lazy::add: return ((lz_a & lz_b) | ((lz_a | lz_b) & ~lz_res)) & lz_sign;
        case Lazy::sub: return ((~lz_a & lz_b) | ((~lz_a | lz_b) & lz_res)) & lz_sign;
        case Lazy::logic: return false;
        default: return flags & flag_cf;
        }
    }
    bool of() const {
        // ADD overflows when both operands have a sign the result lacks, SUB when the operands
        // differ in sign and the result differs from the first. INC overflows only in arriving at
        // the sign value (7FFFh to 8000h), DEC only in leaving it (8000h to 7FFFh).
        switch (lazy) {
        case Lazy::add: return ((lz_a ^ lz_res) & (lz_b ^ lz_res)) & lz_sign;
        case Lazy::sub: return ((lz_a ^ lz_b) & (lz_a ^ lz_res)) & lz_sign;
        case Lazy::logic: return false;
        case Lazy::inc: return lz_res == lz_sign;
        case Lazy::dec: return lz_a == lz_sign;
        default: return flags & flag_of;
        }
    }
    bool zf() const { return lazy == Lazy::none ? (flags & flag_zf) != 0 : lz_res == 0; }
    bool sf() const { return lazy == Lazy::none ? (flags & flag_sf) != 0 : (lz_res & lz_sign) != 0; }
    bool pf() const { return lazy == Lazy::none ? (flags & flag_pf) != 0 : parity(lz_res); }
    bool af() const {
        switch (lazy) {
        case Lazy::none: return flags & flag_af;
        case Lazy::logic: return false;
        // At each bit, a ^ b ^ result is the carry that came into it, so bit 4 shows the carry or
        // borrow out of the low nibble. 0Fh + 01h = 10h gives 1Eh, with bit 4 set.
        default: return (lz_a ^ lz_b ^ lz_res) & flag_af;
        }
    }
    uint32_t get_flags() const {
        if (lazy == Lazy::none) return flags;
        uint32_t f = flags & ~flags_arith;
        if (cf()) f |= flag_cf;
        if (pf()) f |= flag_pf;
        if (af()) f |= flag_af;
        if (zf()) f |= flag_zf;
        if (sf()) f |= flag_sf;
        if (of()) f |= flag_of;
        return f;
    }
    // Works out the pending flags and makes `flags` complete. Needed before code changes some
    // arithmetic bits and keeps the others, since those others may so far exist only as operands
    // and a result.
    void settle() {
        flags = get_flags();
        lazy = Lazy::none;
    }
    // Replaces the whole flags word, so a pending lazy result is simply dropped. Bits outside
    // flags_writable are not taken over, and the reserved bit that reads as 1 is put back.
    void set_flags(uint32_t f) {
        flags = (f & flags_writable) | flag_reserved_one;
        lazy = Lazy::none;
    }
    void set_flag(uint32_t bit, bool on) {
        settle();
        flags = on ? flags | bit : flags & ~bit;
    }
    [[gnu::always_inline]] void set_lazy(Lazy k, unsigned bits, uint32_t a, uint32_t b, uint32_t res) {
        if (k == Lazy::inc || k == Lazy::dec) {
            // The old carry must be worked out before the lz_ fields are overwritten, as it may
            // depend on them. It goes into `flags`, where cf() looks for it under inc and dec.
            bool c = cf();
            flags = (flags & ~flag_cf) | (c ? flag_cf : 0);
        } else {
            flags &= ~flags_arith;
        }
        lazy = k;
        lz_mask = mask_of(bits);
        lz_sign = sign_of(bits);
        lz_a = a & lz_mask;
        lz_b = b & lz_mask;
        lz_res = res & lz_mask;
    }
    // Sets SF, ZF and PF from a result, the other three as given.
    void set_result_flags(unsigned bits, uint32_t res, bool c, bool o, bool a) {
        uint32_t f = flags;
        if (lazy != Lazy::none) f = get_flags();
        f &= ~flags_arith;
        res &= mask_of(bits);
        if (c) f |= flag_cf;
        if (o) f |= flag_of;
        if (a) f |= flag_af;
        if (res == 0) f |= flag_zf;
        if (res & sign_of(bits)) f |= flag_sf;
        if (parity(res)) f |= flag_pf;
        flags = f;
        lazy = Lazy::none;
    }
    // The upper three bits of the code choose a condition and the lowest one negates it. Code 4
    // (JZ) gives ZF and code 5 (JNZ) its opposite; Ch (JL) is SF != OF and Dh (JGE) the reverse.
    [[gnu::always_inline]] bool cond(unsigned cc) const {
        bool v;
        switch (cc >> 1) {
        case 0: v = of(); break;
        case 1: v = cf(); break;
        case 2: v = zf(); break;
        case 3: v = cf() || zf(); break;
        case 4: v = sf(); break;
        case 5: v = pf(); break;
        case 6: v = sf() != of(); break;
        default: v = zf() || (sf() != of()); break;
        }
        return (cc & 1) ? !v : v;
    }

    // ---- registers -------------------------------------------------------
    [[gnu::always_inline]] uint32_t getr(unsigned bits, unsigned i) const {
        if (bits == 8) return i < 4 ? r[i] & 0xFF : (r[i - 4] >> 8) & 0xFF;
        return bits == 16 ? r[i] & 0xFFFF : r[i];
    }
    // An 8- or 16-bit write leaves the rest of the 32-bit register as it was, so guest code that
    // mixes operand sizes finds its upper halves intact.
    [[gnu::always_inline]] void setr(unsigned bits, unsigned i, uint32_t v) {
        if (bits == 8) {
            if (i < 4) r[i] = (r[i] & ~0xFFu) | (v & 0xFF);
            else r[i - 4] = (r[i - 4] & ~0xFF00u) | ((v & 0xFF) << 8);
        } else if (bits == 16) {
            r[i] = (r[i] & 0xFFFF0000u) | (v & 0xFFFF);
        } else {
            r[i] = v;
        }
    }
    void load_seg(unsigned s, uint16_t v) {
        sel[s] = v;
        base[s] = uint32_t(v) << 4;
    }
    unsigned obits() const { return o32 ? 32 : 16; }
    // IP after the instruction: a real-mode code segment's IP wraps at
    // 64 KB, and an instruction that runs across the end faults instead.
    uint32_t next_ip() const { return (ip0 + n) & 0xFFFF; }

    // ---- memory ------------------------------------------------------------
    [[noreturn]] void limit_fault(unsigned s) { throw Fault{uint8_t(s == ss ? vector_stack : vector_protection)}; }
    // Ends the run for an access beyond the memory the machine was given. The address is the first
    // one out of reach, so for an operand that straddles the end it is the end itself, not the
    // operand's start.
    [[noreturn]] void beyond(uint32_t a) {
        StopInfo i;
        i.why = Stop::beyond_memory;
        i.address = a;
        throw Halt{i};
    }
    void note(uint32_t lin, uint32_t v, unsigned bytes, bool write) {
        ring[ring_total % watch_kept] = {lin, v, uint8_t(bytes * 8), write};
        ++ring_total;
    }
    uint32_t read_slow(uint32_t lin, unsigned bytes) {
        // Written as a subtraction so that it cannot wrap for an address near the top of 32 bits.
        // After this check each byte has a page entry to look up.
        if (lin >= mem_bytes || mem_bytes - lin < bytes) beyond(std::max(lin, mem_bytes));
        uint32_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            uint32_t a = lin + i;
            // Chosen byte by byte, because an operand can begin in a plain page and end in a
            // device's. A device thus sees a word or dword as single byte accesses in ascending
            // order.
            uint8_t b = direct[a / page_bytes] ? mem[a] : bus.read(a);
            v |= uint32_t(b) << (8 * i);
        }
        if (watch) note(lin, v, bytes, false);
        return v;
    }
    void write_slow(uint32_t lin, uint32_t v, unsigned bytes) {
        // The whole operand is checked before its first byte is stored, so a write that runs past
        // the end of memory changes nothing.
        if (lin >= mem_bytes || mem_bytes - lin < bytes) beyond(std::max(lin, mem_bytes));
        for (unsigned i = 0; i < bytes; ++i) {
            uint32_t a = lin + i;
            uint8_t b = uint8_t(v >> (8 * i));
            if (direct[a / page_bytes]) mem[a] = b;
            else bus.write(a, b);
        }
        // Noted once for each operand, not for each byte. With the watch on, remap() has emptied
        // fast[], so data accesses made through rd() and wr() arrive here.
        if (watch) note(lin, v, bytes, true);
    }
    // The linear address of an access of `bytes` at s:off, after the
    // segment-limit check a 386 makes in real mode.
    uint32_t lin_of(unsigned s, uint32_t off, unsigned bytes) {
        // The last byte must lie at or below FFFFh. A word at FFFEh passes; one at FFFFh fails,
        // since FFFFh is greater than 10000h - 2, and faults instead of wrapping to offset 0.
        // Through SS it is a stack fault, otherwise a protection fault.
        if (off > offset_limit + 1 - bytes) [[unlikely]] limit_fault(s);
        return base[s] + off;
    }
    template <unsigned B>
    uint32_t rd(unsigned s, uint32_t off) {
        uint32_t lin = lin_of(s, off, B);
        uint8_t *p = fast[lin / page_bytes];
        // The operand has to end in the page it starts in, for the next page may be a device's.
        // The copies below go through memcpy because guest addresses need not be aligned, and they
        // take the host's byte order as the guest's.
        if (p && (lin % page_bytes) <= page_bytes - B) [[likely]] {
            if constexpr (B == 1) return p[lin];
            else if constexpr (B == 2) {
                uint16_t v;
                std::memcpy(&v, p + lin, 2);
                return v;
            } else {
                uint32_t v;
                std::memcpy(&v, p + lin, 4);
                return v;
            }
        }
        return read_slow(lin, B);
    }
    template <unsigned B>
    void wr(unsigned s, uint32_t off, uint32_t v) {
        uint32_t lin = lin_of(s, off, B);
        uint8_t *p = fast[lin / page_bytes];
        if (p && (lin % page_bytes) <= page_bytes - B) [[likely]] {
            if constexpr (B == 1) p[lin] = uint8_t(v);
            else if constexpr (B == 2) {
                uint16_t w = uint16_t(v);
                std::memcpy(p + lin, &w, 2);
            } else {
                std::memcpy(p + lin, &v, 4);
            }
            return;
        }
        write_slow(lin, v, B);
    }
    uint32_t rdb(unsigned bits, unsigned s, uint32_t off) {
        return bits == 8 ? rd<1>(s, off) : bits == 16 ? rd<2>(s, off) : rd<4>(s, off);
    }
    void wrb(unsigned bits, unsigned s, uint32_t off, uint32_t v) {
        if (bits == 8) wr<1>(s, off, v);
        else if (bits == 16) wr<2>(s, off, v);
        else wr<4>(s, off, v);
    }
    // Linear memory, for the vector table and for frames the owner reads.
    uint32_t rd_lin16(uint32_t lin) {
        // fast[] covers just the addresses real-mode segments can reach, and an IDT base is a full
        // 32-bit value, so the range is tested before the array is indexed.
        if (lin >= mem_bytes) return read_slow(lin, 2);   // an IDT base set past memory
        uint8_t *p = fast[lin / page_bytes];
        if (p && lin % page_bytes <= page_bytes - 2) {
            uint16_t v;
            std::memcpy(&v, p + lin, 2);
            return v;
        }
        return read_slow(lin, 2);
    }
    // fast[] is derived from direct[] and `watch` here. Whatever changes either of them has to
    // call this for the pages concerned.
    void remap(uint32_t page) { fast[page] = watch ? nullptr : direct[page]; }

    // ---- the stack (SS:SP; a 386 in real mode uses SP, not ESP) ------------
    void push(unsigned bits, uint32_t v) {
        unsigned bytes = bits / 8;
        uint32_t sp = (r[esp] - bytes) & 0xFFFF;
        // Written before SP is updated: if the write faults, SP still has its old value. SP wraps
        // at 64 KB, so a word push with SP at 0 goes to FFFEh.
        wrb(bits, ss, sp, v);
        r[esp] = (r[esp] & 0xFFFF0000u) | sp;
    }
    uint32_t pop(unsigned bits) {
        uint32_t sp = r[esp] & 0xFFFF;
        uint32_t v = rdb(bits, ss, sp);
        r[esp] = (r[esp] & 0xFFFF0000u) | ((sp + bits / 8) & 0xFFFF);
        return v;
    }
    // Reads a stack slot and leaves SP alone. Instructions that take several slots read them all
    // this way first and move SP once, so a fault on a later slot finds nothing half done.
    uint32_t peek(unsigned bits, unsigned byte_offset) {
        return rdb(bits, ss, ((r[esp] & 0xFFFF) + byte_offset) & 0xFFFF);
    }

    // ---- fetching --------------------------------------------------------
    void begin_fetch() {
        uint32_t lin = base[cs] + eip;
        n = 0;
        // Fetching looks at direct[] and not fast[], so instruction bytes do not appear among the
        // watched accesses. Up to IP FFF1h the longest instruction, 15 bytes, still ends within
        // the segment.
        uint8_t *p = eip <= offset_limit + 1 - max_instruction_bytes ? direct[lin / page_bytes] : nullptr;
        if (p && lin % page_bytes <= page_bytes - max_instruction_bytes) [[likely]] {
            ib = p + lin;
            avail = max_instruction_bytes;
            return;
        }
        // Near a page's end, a segment's end, the memory's end, or in a
        // device page: the bytes that can be fetched, one by one.
        ib = buf;
        avail = 0;
        fetch_past_memory = false;
        while (avail < max_instruction_bytes) {
            uint32_t off = eip + avail;
            // An EIP beyond FFFFh, left by a 32-bit transfer, breaks off here with no bytes at
            // all; the first f8() then raises the protection fault. Running out of bytes is
            // harmless unless the instruction really asks for one more.
            if (off > offset_limit) break;
            uint32_t a = base[cs] + off;
            if (a >= mem_bytes) {
                fetch_past_memory = true;
                fetch_stop_at = a;
                break;
            }
            buf[avail++] = direct[a / page_bytes] ? mem[a] : bus.read(a);
        }
    }
    [[noreturn]] void fetch_fault() {
        // The test on `n` comes first for a reason: the quick way through begin_fetch() does not
        // reset fetch_past_memory, but there 15 bytes are available, so getting here means the
        // instruction is too long and the old value must not count.
        if (n < max_instruction_bytes && fetch_past_memory) beyond(fetch_stop_at);
        throw Fault{vector_protection};
    }
    uint8_t f8() {
        if (n >= avail) [[unlikely]] fetch_fault();
        return ib[n++];
    }
    uint32_t f16() {
        uint32_t lo = f8();
        return lo | (uint32_t(f8()) << 8);
    }
    uint32_t f32() {
        uint32_t lo = f16();
        return lo | (f16() << 16);
    }
    // An immediate of `bits`, counted as one component.
    uint32_t imm(unsigned bits) {
        ++comps;
        return bits == 8 ? f8() : bits == 16 ? f16() : f32();
    }
    // A sign-extended byte cut to the operand size: FEh becomes FFFEh for 16 bits and FFFFFFFEh
    // for 32.
    uint32_t imm8s(unsigned bits) {
        ++comps;
        return uint32_t(int32_t(int8_t(f8()))) & mask_of(bits);
    }

    // ---- ModRM -----------------------------------------------------------
    unsigned seg_or(unsigned dflt) const { return seg_override >= 0 ? unsigned(seg_override) : dflt; }
    // Decodes ModRM, SIB and displacement and forms the address from the registers as they are at
    // this moment. Instructions that alter ESP depend on when they call it. It counts components
    // and address clocks as it goes, and fast_form() has a counterpart that must agree with it.
    Modrm modrm() {
        Modrm m;
        uint8_t b = f8();
        ++comps;
        m.mod = b >> 6;
        m.reg = (b >> 3) & 7;
        m.rm = b & 7;
        if (m.mod == 3) return m;
        unsigned dseg = ds;
        uint32_t off = 0;
        if (!a32) {
            const Address16 &a = address16[b];
            // Full 32-bit registers are added, and the mask below drops their upper halves and any
            // carry. With BX = FFF0h and SI = 0020h the sum 10010h becomes 0010h. The unused
            // register is r[no_reg], which is 0.
            off = r[a.base] + r[a.index];
            if (a.index != no_reg) extra += clocks::base_index;
            dseg = a.seg;
            if (a.disp == 1) {
                off += uint32_t(int32_t(int8_t(f8())));
                ++comps;
            } else if (a.disp == 2) {
                off += f16();
                ++comps;
            }
            // Only 16-bit addresses wrap. A 32-bit one keeps its full value, and lin_of() faults
            // on it if it lies past FFFFh.
            off &= 0xFFFF;
        } else {
            unsigned rm = m.rm;
            if (rm == 4) {
                uint8_t sib = f8();
                ++comps;
                unsigned scale = sib >> 6, index = (sib >> 3) & 7, bse = sib & 7;
                // With mod 0, base number 5 means no base register but a 32-bit displacement. Such
                // a form defaults to DS and pays no base-plus-index clocks, even with an index.
                if (bse == 5 && m.mod == 0) {
                    off = f32();
                    ++comps;
                } else {
                    off = r[bse];
                    if (bse == esp || bse == ebp) dseg = ss;
                }
                // Index number 4 stands for no index, so ESP cannot be scaled.
                if (index != 4) {
                    off += r[index] << scale;
                    if (!(bse == 5 && m.mod == 0)) extra += clocks::base_index;
                }
            } else if (rm == 5 && m.mod == 0) {
                off = f32();
                ++comps;
            } else {
                off = r[rm];
                if (rm == ebp) dseg = ss;
            }
            if (m.mod == 1) {
                off += uint32_t(int32_t(int8_t(f8())));
                ++comps;
            } else if (m.mod == 2) {
                off += f32();
                ++comps;
            }
        }
        m.seg = uint8_t(seg_or(dseg));
        m.off = off;
        return m;
    }
    uint32_t get_rm(const Modrm &m, unsigned bits) { return m.mem() ? rdb(bits, m.seg, m.off) : getr(bits, m.rm); }
    void set_rm(const Modrm &m, unsigned bits, uint32_t v) {
        if (m.mem()) wrb(bits, m.seg, m.off, v);
        else setr(bits, m.rm, v);
    }
    [[noreturn]] void invalid() { throw Fault{vector_invalid_opcode}; }
    void need_mem(const Modrm &m) {
        if (!m.mem()) invalid();
    }

    // ---- clocks ----------------------------------------------------------
    void charge(unsigned c) { clk += c; }
    // IMUL's two- and three-operand forms: the signed product of a and b at
    // the operand size into the ModRM register; CF and OF say whether the
    // product lost bits.
    void imul_into_reg(const Modrm &m, unsigned ob, uint32_t a, uint32_t b) {
        int64_t sa = ob == 16 ? int16_t(a) : int32_t(a);
        int64_t sb = ob == 16 ? int16_t(b) : int32_t(b);
        int64_t p = sa * sb;
        uint32_t lo = uint32_t(p) & mask_of(ob);
        // The low half is sign-extended again and compared with the exact product. For 16 bits,
        // 4000h times 2 is 32768; the low half 8000h reads back as -32768, so CF and OF are set.
        int64_t back = ob == 16 ? int16_t(lo) : int32_t(lo);
        setr(ob, m.reg, lo);
        set_result_flags(ob, lo, back != p, back != p, false);
        // The cost depends on the size of the multiplier, here the second factor's magnitude. The
        // address clocks are added just for a memory operand.
        charge(clocks::multiply(uint32_t(sb < 0 ? -sb : sb), m.mem()) + (m.mem() ? extra : 0));
    }

    // The clocks a ModRM form costs: the table's register or memory column, plus the
    // base-plus-index extra that modrm() left in `extra` for a memory operand.
    void charge_form(const clocks::Form &f, const Modrm &m) { clk += m.mem() ? f.mem + extra : f.reg; }
    void taken() { m_owed = true; }

    // ---- arithmetic ------------------------------------------------------
    [[gnu::always_inline]] uint32_t alu(unsigned op, unsigned bits, uint32_t a, uint32_t b) {
        uint32_t mask = mask_of(bits);
        a &= mask;
        b &= mask;
        uint32_t res;
        switch (op) {
        case 0: res = a + b; set_lazy(Lazy::add, bits, a, b, res); break;
        case 1: res = a | b; set_lazy(Lazy::logic, bits, a, b, res); break;
        // The carry in has to be read before set_lazy() replaces the operands it may be derived
        // from. It needs no place of its own in the lazy state, because the formula in cf()
        // recovers the carry out from the operands and the result.
        case 2: res = a + b + (cf() ? 1 : 0); set_lazy(Lazy::add, bits, a, b, res); break;
        case 3: res = a - b - (cf() ? 1 : 0); set_lazy(Lazy::sub, bits, a, b, res); break;
        case 4: res = a & b; set_lazy(Lazy::logic, bits, a, b, res); break;
        case 6: res = a ^ b; set_lazy(Lazy::logic, bits, a, b, res); break;
        default: res = a - b; set_lazy(Lazy::sub, bits, a, b, res); break;   // SUB, CMP
        }
        return res & mask;
    }

    uint32_t shift(unsigned op, unsigned bits, uint32_t a, unsigned count);
    uint32_t shift_double(bool left, unsigned bits, uint32_t dst, uint32_t src, unsigned count);
    void multiply(unsigned bits, bool is_signed, uint32_t src, bool memory);
    void divide(unsigned bits, bool is_signed, uint32_t src);

    // ---- control ---------------------------------------------------------
    void jump_near(uint32_t target) {
        eip = o32 ? target : target & 0xFFFF;
        taken();
    }
    void jump_far(uint16_t s, uint32_t off) {
        load_seg(cs, s);
        eip = o32 ? off : off & 0xFFFF;
        taken();
    }
    [[noreturn]] void stop_with(Stop why) {
        StopInfo i;
        i.why = why;
        throw Halt{i};
    }
    // INT n, INT3, INTO: EIP is past the instruction. An intercepted
    // vector ends the instruction as it is (see `ending`).
    void soft_interrupt(uint8_t v) {
        // Nothing is pushed and no vector is read for an intercepted number. Whoever receives the
        // stop finds EIP past the INT, while the stop's own IP, set in general(), is that of the
        // INT.
        if (intercept[v]) {
            ending = Stop::interrupt;
            ending_vector = v;
            return;
        }
        enter(v);
    }
    // Pushes FLAGS, CS, IP; loads the vector. Throws what the pushes meet.
    void enter(uint8_t v) {
        uint32_t entry = idt_base + 4u * v;
        // The limit is the offset of the table's last byte. Vector FFh ends at 4 * 255 + 3 = 3FFh,
        // just inside the real-mode default. The check comes before the pushes, so a vector
        // outside the table leaves the stack alone.
        if (4u * v + 3 > idt_limit) throw Fault{vector_protection};
        uint32_t f = get_flags();
        push(16, f & 0xFFFF);
        push(16, sel[cs]);
        push(16, eip & 0xFFFF);
        // A table entry is the handler's offset word followed by its segment word. Both are read
        // before CS and EIP change, so a stop or fault up to here still leaves the old CS:IP, and
        // the caller has just ESP to put back.
        uint32_t off = rd_lin16(entry);
        uint32_t s = rd_lin16(entry + 2);
        // The pushed copy keeps IF and TF as they were, and the handler starts with both clear.
        // `f` already had the lazy flags worked into it, so the lazy state can be dropped.
        flags = f & ~(flag_if | flag_tf);
        lazy = Lazy::none;
        load_seg(cs, uint16_t(s));
        eip = off;
        // Tells general() not to take a single-step trap on top of the entry, after an INT n run
        // with TF set.
        entered = true;
    }

    // ---- execution -------------------------------------------------------
    void exec();
    void exec_0f();
    void exec_string(uint8_t op);
    void grp_alu_imm(uint8_t op);
    void grp_shift(uint8_t op);
    void grp_unary(uint8_t op);
    void grp_ff(uint8_t op);
    bool lockable(uint8_t op, const uint8_t *next, unsigned left) const;
    // The count is CX or ECX by address size, not operand size. LOOP and JCXZ go by the same rule
    // and share this.
    uint32_t string_count() const { return a32 ? r[ecx] : r[ecx] & 0xFFFF; }
    void set_string_count(uint32_t v) {
        if (a32) r[ecx] = v;
        else r[ecx] = (r[ecx] & 0xFFFF0000u) | (v & 0xFFFF);
    }
    uint32_t index_reg(unsigned i) const { return a32 ? r[i] : r[i] & 0xFFFF; }
    void step_index(unsigned i, int delta) {
        if (a32) r[i] += uint32_t(delta);
        else r[i] = (r[i] & 0xFFFF0000u) | ((r[i] + uint32_t(delta)) & 0xFFFF);
    }
    bool rep_fast_copy(unsigned bytes, bool store, uint32_t &count);

    StopInfo one();
    [[gnu::noinline]] StopInfo general();
    void fast_loop();
    // What fast_form did: the instruction's bytes and components, its
    // clocks, and whether it transferred (to `next`).
    struct FastStep {
        unsigned len = 0, comp = 0, clocks = 0;
        bool taken = false;
        uint32_t next = 0;
    };
    [[gnu::always_inline]] bool fast_form(const uint8_t *p, uint32_t ip, FastStep &step);
    [[gnu::noinline]] bool fast_wide();
    // The fast loops' code window: the stretch of IPs [ip, ip + span] whose
    // longest instruction lies within one direct page and within the
    // segment, and the page's bytes less `ip`, indexed by IP. move_window
    // makes it anew for an IP, false where there is none (the general path
    // takes the instruction).
    struct CodeWindow {
        uint32_t ip, span = 0;   // empty at first: no IP is in it
        const uint8_t *bytes = nullptr;
        explicit CodeWindow(uint32_t at) : ip(at + 1) {}
        // One unsigned comparison tests both ends: an IP below the start wraps to a huge
        // difference. A new window starts one past the IP it is built for, so that IP gives
        // FFFFFFFFh, which no span reaches, and move_window() is called first.
        bool holds(uint32_t at) const { return at - ip <= span; }
    };
    [[gnu::always_inline]] bool move_window(CodeWindow &w, uint32_t ip) const;
    // INC r / DEC r (40h-4Fh) with a 16- or 32-bit operand.
    [[gnu::always_inline]] void inc_dec(uint8_t op, unsigned bits);
    template <bool ToMemory, unsigned Width>
    bool fast_mov(const uint8_t *p, unsigned &len, unsigned &comp, unsigned &t);
    StopInfo deliver_fault(uint8_t v);
    StopInfo run(uint64_t budget);
};

// ---- shifts ---------------------------------------------------------------

uint32_t Processor::State::shift(unsigned op, unsigned bits, uint32_t a, unsigned count) {
    uint32_t mask = mask_of(bits), sign = sign_of(bits);
    a &= mask;
    count &= 31;
    // A count of 0, and so also of 32, changes no flag; the lazy state stays pending.
    if (count == 0) return a;
    uint32_t res = a;
    bool c = false, o = false;
    switch (op) {
    case 0: {   // ROL
        // The rotation itself repeats at the operand size, but CF and OF are still set when it
        // comes to 0: a byte rotated left by 8 keeps its value and CF becomes its bit 0.
        unsigned k = count % bits;
        res = k ? ((a << k) | (a >> (bits - k))) & mask : a;
        c = res & 1;
        o = ((res & sign) != 0) != c;
        settle();
        flags = (flags & ~(flag_cf | flag_of)) | (c ? flag_cf : 0) | (o ? flag_of : 0);
        return res;
    }
    case 1: {   // ROR
        unsigned k = count % bits;
        res = k ? ((a >> k) | (a << (bits - k))) & mask : a;
        c = (res & sign) != 0;
        // OF after ROR says whether the top two bits of the result differ, that is, whether the
        // sign changed in a rotation by one.
        o = c != ((res & (sign >> 1)) != 0);
        settle();
        flags = (flags & ~(flag_cf | flag_of)) | (c ? flag_cf : 0) | (o ? flag_of : 0);
        return res;
    }
    case 2:     // RCL
    case 3: {   // RCR
        // Rotating through carry is a rotation of one more bit, so a byte repeats after 9. RCL of
        // 80h by 1 with CF = 1: the nine bits 180h turn into 101h, so the result is 01h and CF is
        // 1 again.
        unsigned k = count % (bits + 1);
        c = cf();
        uint64_t wide = (uint64_t(c) << bits) | a;   // CF above the operand
        uint64_t span = (uint64_t(1) << (bits + 1)) - 1;
        if (op == 2) wide = ((wide << k) | (wide >> (bits + 1 - k))) & span;
        else wide = ((wide >> k) | (wide << (bits + 1 - k))) & span;
        if (k == 0) wide = (uint64_t(c) << bits) | a;
        res = uint32_t(wide) & mask;
        c = (wide >> bits) & 1;
        if (op == 2) o = ((res & sign) != 0) != c;
        else o = ((res & sign) != 0) != ((res & (sign >> 1)) != 0);
        settle();
        flags = (flags & ~(flag_cf | flag_of)) | (c ? flag_cf : 0) | (o ? flag_of : 0);
        return res;
    }
    case 4:
    case 6:   // SHL, SAL
        // CF is the last bit shifted out, and with a count above the width no operand bit is left
        // to be it. For SHL of byte 81h by 1, bit 7 gives CF = 1, the result is 02h, and OF is set
        // because the sign differs from CF.
        c = count <= bits ? (a >> (bits - count)) & 1 : false;
        res = count < 32 ? (a << count) & mask : 0;
        o = ((res & sign) != 0) != c;
        break;
    case 5:   // SHR
        c = count <= bits ? (a >> (count - 1)) & 1 : false;
        res = count < bits ? a >> count : 0;
        o = (a & sign) != 0;
        break;
    default: {   // SAR
        // The operand is moved to the top of an int32 and back to extend its sign. For byte F0h by
        // 4 that gives -16, the result -1 (FFh), and CF is bit 0 of -16 >> 3 = -2, so 0.
        int32_t sa = int32_t(a << (32 - bits)) >> (32 - bits);
        unsigned k = count < bits ? count : bits - 1;
        c = count <= bits ? (sa >> (count - 1)) & 1 : sa < 0;
        res = uint32_t(sa >> k) & mask;
        if (count >= bits) res = sa < 0 ? mask : 0;
        o = false;
        break;
    }
    }
    set_result_flags(bits, res, c, o, false);
    return res;
}

uint32_t Processor::State::shift_double(bool left, unsigned bits, uint32_t dst, uint32_t src, unsigned count) {
    count &= 31;
    uint32_t mask = mask_of(bits), sign = sign_of(bits);
    dst &= mask;
    src &= mask;
    if (count == 0) return dst;
    uint32_t res;
    bool c;
    if (bits == 32) {
        if (left) {
            // The count is 1 to 31 here, so 32 - count is a valid shift. The vacated bits at the
            // bottom are filled from the top of the source.
            res = (dst << count) | (src >> (32 - count));
            c = (dst >> (32 - count)) & 1;
        } else {
            res = (dst >> count) | (src << (32 - count));
            c = (dst >> (count - 1)) & 1;
        }
    } else {
        // 16 bits: the operand, the source, the operand again, as a 48-bit
        // stream (a count past 16 has no defined result; this is the one
        // given).
        uint64_t x = left ? (uint64_t(dst) << 32) | (uint64_t(src) << 16) | dst
                          : (uint64_t(dst) << 32) | (uint64_t(src) << 16) | dst;
        if (left) {
            // The bits that moved into the upper word are the result. With operand 1234h, source
            // ABCDh and count 4 it is 234Ah, and CF is bit 12 of the operand, the last one to
            // leave, here 1.
            res = uint32_t((x << count) >> 32) & mask;
            c = (x >> (48 - count)) & 1;
        } else {
            // To the right the stream is laid out from the bottom: operand, source, operand. With
            // 1234h, ABCDh and count 4 the low word becomes D123h, and CF is bit 3 of the operand,
            // here 0.
            uint64_t y = (uint64_t(dst)) | (uint64_t(src) << 16) | (uint64_t(dst) << 32);
            res = uint32_t(y >> count) & mask;
            c = (y >> (count - 1)) & 1;
        }
    }
    // OF says that the sign changed.
    bool o = ((res ^ dst) & sign) != 0;
    set_result_flags(bits, res, c, o, false);
    return res;
}

// ---- multiply and divide ----------------------------------------------------

void Processor::State::multiply(unsigned bits, bool is_signed, uint32_t src, bool memory) {
    uint32_t mask = mask_of(bits);
    uint32_t a = r[eax] & mask;
    src &= mask;
    bool wide;
    uint32_t lo, hi, magnitude = src;
    if (!is_signed) {
        uint64_t p = uint64_t(a) * src;
        lo = uint32_t(p) & mask;
        hi = uint32_t(p >> bits) & mask;
        wide = hi != 0;
    } else {
        int64_t sa = int64_t(int32_t(a << (32 - bits)) >> (32 - bits));
        int64_t sb = int64_t(int32_t(src << (32 - bits)) >> (32 - bits));
        int64_t p = sa * sb;
        lo = uint32_t(p) & mask;
        hi = uint32_t(uint64_t(p) >> bits) & mask;
        // The product fits if the low half, sign-extended, gives it back. For bytes, 64 * 2 = 128
        // has low half 80h, which reads as -128, so CF and OF are set; -64 * 2 = -128 fits.
        int64_t back = int64_t(int32_t(lo << (32 - bits)) >> (32 - bits));
        wide = back != p;
        magnitude = uint32_t(sb < 0 ? -sb : sb);
    }
    if (bits == 8) {
        // A byte product goes to AX as one 16-bit write; DX is not touched.
        setr(16, eax, lo | (hi << 8));
    } else {
        setr(bits, eax, lo);
        setr(bits, edx, hi);
    }
    set_result_flags(bits, lo, wide, wide, false);
    charge(clocks::multiply(magnitude, memory) + (memory ? extra : 0));
}

// DIV and IDIV of the double-width accumulator. All the checks throw before a register is written,
// so a divide fault finds the dividend intact, and since general() restores EIP, the pushed
// address is that of the divide instruction itself.
void Processor::State::divide(unsigned bits, bool is_signed, uint32_t src) {
    uint32_t mask = mask_of(bits);
    src &= mask;
    if (src == 0) throw Fault{vector_divide};
    uint64_t dividend = bits == 8 ? r[eax] & 0xFFFF
                        : bits == 16 ? (uint64_t(r[edx] & 0xFFFF) << 16) | (r[eax] & 0xFFFF)
                                     : (uint64_t(r[edx]) << 32) | r[eax];
    uint32_t q, rem;
    if (!is_signed) {
        uint64_t qq = dividend / src;
        // The quotient has to fit the operand size. For bytes, 0200h / 2 = 100h is more than FFh
        // and faults.
        if (qq > mask) throw Fault{vector_divide};
        q = uint32_t(qq);
        rem = uint32_t(dividend % src);
    } else {
        unsigned dbits = bits * 2;
        // Shifting up and back extends the sign of a 16- or 32-bit dividend to 64 bits; a 64-bit
        // one is already complete.
        int64_t sd = dbits == 64 ? int64_t(dividend) : int64_t(dividend << (64 - dbits)) >> (64 - dbits);
        int64_t sv = int64_t(int32_t(src << (32 - bits)) >> (32 - bits));
        // This quotient is 2^63, which an int64 cannot hold, and dividing would be undefined in
        // C++. It would not fit the operand either, so the fault is the right outcome.
        if (sd == std::numeric_limits<int64_t>::min() && sv == -1) throw Fault{vector_divide};
        int64_t qq = sd / sv;
        int64_t lo = -(int64_t(1) << (bits - 1)), hi = (int64_t(1) << (bits - 1)) - 1;
        // The signed range is uneven: for bytes a quotient of -128 is accepted and 128 faults. The
        // remainder takes the sign of the dividend, as C++'s % does.
        if (qq < lo || qq > hi) throw Fault{vector_divide};
        q = uint32_t(qq) & mask;
        rem = uint32_t(sd % sv) & mask;
    }
    if (bits == 8) {
        setr(16, eax, (q & 0xFF) | ((rem & 0xFF) << 8));
    } else {
        setr(bits, eax, q);
        setr(bits, edx, rem);
    }
    // The six flags are undefined after a divide; they are left as they were.
}


// ---- the fast path ------------------------------------------------------------

namespace {

// A memory operand's bytes in host memory, by operand width.
[[gnu::always_inline]] inline uint32_t load_host(const uint8_t *at, unsigned bits) {
    if (bits == 8) return *at;
    if (bits == 16) {
        uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}
[[gnu::always_inline]] inline void store_host(uint8_t *at, unsigned bits, uint32_t v) {
    if (bits == 8) {
        *at = uint8_t(v);
    } else if (bits == 16) {
        const uint16_t w = uint16_t(v);
        std::memcpy(at, &w, 2);
    } else {
        std::memcpy(at, &v, 4);
    }
}

}  // namespace

// The forms of the fast path beyond the few of the loop itself, decoded and
// run from `p` (the instruction's first byte, at `ip`), in a loop of their
// own (fast_wide) so that the fast loop keeps its registers. False: the
// general path takes the instruction, and nothing has changed.
inline bool Processor::State::move_window(CodeWindow &w, uint32_t ip) const {
    // An IP this close to the segment's end, or past it after a 32-bit transfer, is left to
    // begin_fetch(), which hands out the bytes one at a time.
    if (ip > offset_limit + 1 - max_instruction_bytes) return false;
    const uint32_t lin = base[cs] + ip;
    const uint8_t *page = direct[lin / page_bytes];
    if (!page || lin % page_bytes > page_bytes - max_instruction_bytes) return false;
    // The window starts at the page's start, or at IP 0 where the page
    // starts below the segment, so that no IP past the segment (a 32-bit
    // transfer's, 0FFFFFFF7h say) is ever in it.
    const uint32_t into = lin % page_bytes, back = std::min(into, ip);
    w.ip = ip - back;
    // Two ends bound the span, the page's and the segment's, each less the longest instruction. In
    // the example above, with 1000h-byte pages, the span is 1000h - 15 - 10h = FE1h: an
    // instruction there starts at linear FF1h and its fifteenth byte is the page's last.
    w.span = std::min<uint32_t>(page_bytes - max_instruction_bytes - (into - back),
                                offset_limit + 1 - max_instruction_bytes - w.ip);
    // The page entry is indexed by linear address and this pointer by IP, so the two starting
    // points are subtracted once here. Adding any IP inside the window then gives its byte.
    w.bytes = page + (lin - back) - w.ip;
    return w.holds(ip);
}

inline void Processor::State::inc_dec(uint8_t op, unsigned bits) {
    // INC and DEC keep CF: it is settled into `flags` unless the last
    // flag-setting instruction was an INC or DEC too.
    if (lazy != Lazy::inc && lazy != Lazy::dec) flags = (flags & ~flags_arith) | (cf() ? flag_cf : 0);
    const bool inc = op < 0x48;
    const unsigned rn = op & 7;
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
    const uint32_t a = r[rn] & mask;
    // The lazy fields are written directly, not through set_lazy(), since CF is already parked in
    // `flags`. The values have to be the ones set_lazy() would store.
    const uint32_t res = (inc ? a + 1 : a - 1) & mask;
    lazy = inc ? Lazy::inc : Lazy::dec;
    lz_mask = mask;
    lz_sign = bits == 32 ? 0x80000000u : 0x8000u;
    lz_a = a;
    lz_b = 1;
    lz_res = res;
    r[rn] = (r[rn] & ~mask) | res;
}

// Decodes one instruction and runs it, or returns false with registers, flags and memory as they
// were. Each case therefore obtains its host pointers first and only then calls alu() or writes.
// The bytes need no checking: the longest form here is 3 prefixes, opcode, ModRM, SIB, a 4-byte
// displacement and a 4-byte immediate, 14 in all, and the code window guarantees 15.
inline bool Processor::State::fast_form(const uint8_t *p, uint32_t ip, FastStep &step) {
    // The bytes taken so far (`len`, the opcode's included once past it),
    // the components, the operand and address sizes, the segment override
    // (-1: none).
    unsigned len = 0, comp = 1, bits = 16;
    bool addr32 = false;
    int override_seg = -1;
    // The ModRM byte's fields; for a memory operand its segment, offset and
    // the clocks of its address form beyond the row.
    unsigned mod = 0, reg = 0, rm = 0, sg = ds, more = 0;
    uint32_t off = 0;
    auto disp32 = [&]() __attribute__((always_inline)) -> uint32_t {
        uint32_t v;
        std::memcpy(&v, p + len, 4);
        len += 4;
        ++comp;
        return v;
    };
    // The counterpart of State::modrm() for locals: same forms, same default segments, same
    // components and extra clocks. A change to one has to be made in the other, or guest timing
    // would depend on which path ran.
    auto modrm = [&]() __attribute__((always_inline)) {
        const uint8_t m = p[len];
        mod = m >> 6;
        reg = (m >> 3) & 7;
        rm = m & 7;
        ++len;
        ++comp;
        if (mod == 3) return;
        if (addr32) {
            // 32-bit forms: [reg], SIB (base + index << scale), [disp32],
            // each + disp8 or disp32; EBP and ESP as base default to SS.
            unsigned dseg = ds;
            if (rm == 4) {
                const uint8_t sib = p[len];
                ++len;
                ++comp;
                const unsigned scale = sib >> 6, index = (sib >> 3) & 7, b = sib & 7;
                const bool no_base = b == 5 && mod == 0;
                if (no_base) {
                    off = disp32();
                } else {
                    off = r[b];
                    if (b == esp || b == ebp) dseg = ss;
                }
                if (index != 4) {
                    off += r[index] << scale;
                    if (!no_base) more = clocks::base_index;
                }
            } else if (rm == 5 && mod == 0) {
                off = disp32();
            } else {
                off = r[rm];
                if (rm == ebp) dseg = ss;
            }
            if (mod == 1) {
                off += uint32_t(int32_t(int8_t(p[len])));
                ++len;
                ++comp;
            } else if (mod == 2) {
                off += disp32();
            }
            sg = override_seg >= 0 ? unsigned(override_seg) : dseg;
            return;
        }
        const Address16 &a = address16[m];
        off = r[a.base] + r[a.index];
        if (a.disp == 1) {
            off += uint32_t(int32_t(int8_t(p[len])));
            ++len;
            ++comp;
        } else if (a.disp == 2) {
            off += uint32_t(p[len] | (p[len + 1] << 8));
            len += 2;
            ++comp;
        }
        off &= 0xFFFF;
        sg = override_seg >= 0 ? unsigned(override_seg) : a.seg;
        more = a.index != no_reg ? clocks::base_index : 0;
    };
    // The host bytes of `bytes` at s:o, or null where the general path
    // takes the access (past the segment's end, across a page, a page that
    // is a device's or watched).
    auto host = [&](unsigned s, uint32_t o, unsigned bytes) __attribute__((always_inline)) -> uint8_t * {
        // Refusing instead of faulting keeps the faults in one place: the general path repeats the
        // access from the start and raises what lin_of() finds.
        if (o > offset_limit + 1 - bytes) return nullptr;
        const uint32_t at = base[s] + o;
        uint8_t *page = fast[at / page_bytes];
        if (!page || at % page_bytes > page_bytes - bytes) return nullptr;
        return page + at;
    };
    // The r/m operand after modrm(): a register's value, or the host bytes
    // (`at`) and value of memory; false where the general path takes the
    // access. write_rm puts a result back where it came from.
    auto read_rm = [&](unsigned width, uint8_t *&at, uint32_t &v) __attribute__((always_inline)) -> bool {
        if (mod == 3) {
            v = getr(width, rm);
            return true;
        }
        at = host(sg, off, width / 8);
        if (!at) return false;
        v = load_host(at, width);
        return true;
    };
    auto write_rm = [&](uint8_t *at, unsigned width, uint32_t v) __attribute__((always_inline)) {
        if (at) store_host(at, width, v);
        else setr(width, rm, v);
    };
    auto imm = [&](unsigned width) __attribute__((always_inline)) -> uint32_t {
        uint32_t v;
        if (width == 8) v = p[len];
        else if (width == 16) v = uint32_t(p[len] | (p[len + 1] << 8));
        else std::memcpy(&v, p + len, 4);
        len += width / 8;
        ++comp;
        return v;
    };
    auto imm8s = [&](unsigned width) __attribute__((always_inline)) -> uint32_t {
        const uint32_t v = uint32_t(int32_t(int8_t(p[len]))) & mask_of(width);
        ++len;
        ++comp;
        return v;
    };
    // A near transfer: a 16-bit operand size keeps IP within 64 KB, a
    // 32-bit one leaves past it what the next fetch faults on.
    bool taken = false;
    uint32_t next = 0;
    auto near = [&](uint32_t target) __attribute__((always_inline)) {
        taken = true;
        next = bits == 32 ? target : target & 0xFFFF;
    };

    uint8_t op = p[0];
    // Three prefixes at most: 66h, 67h and one of ES: CS: SS: DS:. Any
    // other (or a fourth) is an opcode no case below takes.
    for (int k = 0; k < 3; ++k) {
        // A repeated prefix matches none of these tests, stays in `op` and ends in the default
        // case. Bits 3 and 4 of the four segment prefixes are the segment's number: 26h gives 0
        // (ES) and 3Eh gives 3 (DS).
        if (op == 0x66 && bits == 16) bits = 32;
        else if (op == 0x67 && !addr32) addr32 = true;
        else if (override_seg < 0 && (op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E))
            override_seg = (op >> 3) & 3;
        else break;
        op = p[++len];
        ++comp;
    }
    ++len;   // the opcode
    const clocks::Form &row = clocks::one_byte[op];
    unsigned t = 0;
    switch (op) {
    // ---- ADD OR ADC SBB AND SUB XOR CMP
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05:
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15:
    case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D:
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25:
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D:
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35:
    case 0x38: case 0x39: case 0x3A: case 0x3B: case 0x3C: case 0x3D: {
        const unsigned alu_op = op >> 3, width = op & 1 ? bits : 8;
        if ((op & 7) >= 4) {
            const uint32_t res = alu(alu_op, width, getr(width, eax), imm(width));
            if (alu_op != 7) setr(width, eax, res);
            t = row.reg;
            break;
        }
        modrm();
        uint8_t *at = nullptr;
        uint32_t v;
        if (!read_rm(width, at, v)) return false;
        if ((op & 7) < 2) {
            // The flags are set before the result is stored, which is all right because `at` is
            // already known to be good: nothing after read_rm() can refuse the instruction.
            const uint32_t res = alu(alu_op, width, v, getr(width, reg));
            if (alu_op != 7) {
                write_rm(at, width, res);
            }
        } else {
            const uint32_t res = alu(alu_op, width, getr(width, reg), v);
            if (alu_op != 7) setr(width, reg, res);
        }
        t = at ? row.mem + more : row.reg;
        break;
    }
    case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47:
    case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:
        inc_dec(op, bits);
        t = row.reg;
        break;
    // ---- the stack
    case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
    case 0x68: case 0x6A: {
        const uint32_t v = op == 0x68 ? imm(bits) : op == 0x6A ? imm8s(bits) : getr(bits, op & 7);
        // SP is computed in a local and stored only after host() has accepted the slot. The pushed
        // value was read earlier, so PUSH SP stores the SP from before the push.
        const uint32_t sp = (r[esp] - bits / 8) & 0xFFFF;
        uint8_t *at = host(ss, sp, bits / 8);
        if (!at) return false;
        store_host(at, bits, v);
        r[esp] = (r[esp] & 0xFFFF0000u) | sp;
        t = row.reg;
        break;
    }
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
    case 0xC9: {   // POP r; LEAVE: POP eBP from where eBP points
        // LEAVE is a pop through BP: SP ends up just past the slot BP pointed to. With BP = 0FFEh
        // and 16 bits, BP is loaded from 0FFEh and SP becomes 1000h.
        const uint32_t sp = (op == 0xC9 ? r[ebp] : r[esp]) & 0xFFFF;
        const uint8_t *at = host(ss, sp, bits / 8);
        if (!at) return false;
        const uint32_t v = load_host(at, bits);
        r[esp] = (r[esp] & 0xFFFF0000u) | ((sp + bits / 8) & 0xFFFF);
        setr(bits, op == 0xC9 ? unsigned(ebp) : op & 7u, v);
        t = row.reg;
        break;
    }
    case 0xE8: {   // CALL near: the return address is IP, at the operand size
        const uint32_t d = imm(bits);
        const uint32_t sp = (r[esp] - bits / 8) & 0xFFFF;
        uint8_t *at = host(ss, sp, bits / 8);
        if (!at) return false;
        store_host(at, bits, (ip + len) & 0xFFFF);
        r[esp] = (r[esp] & 0xFFFF0000u) | sp;
        // A 16-bit displacement is not sign-extended, as near() cuts the sum to 16 bits. At IP
        // 0100h, 3 bytes long and with displacement FFFDh, the sum 10100h gives the target 0100h.
        near(ip + len + d);
        t = row.reg;
        break;
    }
    case 0xC2: case 0xC3: {   // RET near
        const uint32_t release = op == 0xC2 ? imm(16) : 0;
        const uint32_t sp = r[esp] & 0xFFFF;
        const uint8_t *at = host(ss, sp, bits / 8);
        if (!at) return false;
        near(load_host(at, bits));
        r[esp] = (r[esp] & 0xFFFF0000u) | ((sp + bits / 8 + release) & 0xFFFF);
        t = row.reg;
        break;
    }
    // ---- jumps
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
    case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F:
    case 0xEB: case 0xE9: {
        // Short displacements are sign-extended to all 32 bits whatever the operand size, so a
        // backward jump also works with a 66h prefix, where near() does not mask.
        const uint32_t d = op == 0xE9 ? imm(bits) : imm8s(32);
        if (op >= 0xE9 || cond(op & 15)) {
            near(ip + len + d);
            t = op >= 0xE9 ? row.reg : clocks::jcc_taken;
        } else {
            t = clocks::jcc_not_taken;
        }
        break;
    }
    // ---- moves
    case 0x88: case 0x89: case 0x8A: case 0x8B: {   // MOV r/m, r and r, r/m
        const unsigned width = op & 1 ? bits : 8;
        modrm();
        if (mod == 3) {
            if (op < 0x8A) setr(width, rm, getr(width, reg));
            else setr(width, reg, getr(width, rm));
            t = row.reg;
            break;
        }
        uint8_t *at = host(sg, off, width / 8);
        if (!at) return false;
        if (op < 0x8A) store_host(at, width, getr(width, reg));
        else setr(width, reg, load_host(at, width));
        t = row.mem + more;
        break;
    }
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: {   // MOV acc, moffs and moffs, acc
        const unsigned width = op & 1 ? bits : 8;
        const uint32_t o = imm(addr32 ? 32 : 16);
        uint8_t *at = host(override_seg >= 0 ? unsigned(override_seg) : unsigned(ds), o, width / 8);
        if (!at) return false;
        if (op < 0xA2) setr(width, eax, load_host(at, width));
        else store_host(at, width, getr(width, eax));
        t = row.reg;
        break;
    }
    case 0xC6: case 0xC7: {   // MOV r/m, imm
        const unsigned width = op & 1 ? bits : 8;
        modrm();
        if (reg != 0) return false;
        uint8_t *at = nullptr;
        if (mod != 3) {
            at = host(sg, off, width / 8);
            if (!at) return false;
        }
        const uint32_t v = imm(width);
        write_rm(at, width, v);
        t = at ? row.mem + more : row.reg;
        break;
    }
    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
        setr(8, op & 7, imm(8));
        t = row.reg;
        break;
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
        setr(bits, op & 7, imm(bits));
        t = row.reg;
        break;
    case 0x8C: case 0x8E: {   // MOV r/m, sreg and sreg, r/m (not CS, not SS: its shadow)
        modrm();
        if (reg > gs || (op == 0x8E && (reg == cs || reg == ss))) return false;
        uint8_t *at = nullptr;
        if (mod != 3) {
            at = host(sg, off, 2);
            if (!at) return false;
        }
        if (op == 0x8C) {
            // A segment register is stored to memory as 16 bits even with a 66h prefix; only a
            // register destination gets the wider, zero-extended write.
            if (at) store_host(at, 16, sel[reg]);
            else setr(bits, rm, sel[reg]);
        } else {
            load_seg(reg, uint16_t(at ? load_host(at, 16) : getr(16, rm)));
        }
        t = at ? row.mem + more : row.reg;
        break;
    }
    case 0x8D:   // LEA: the offset, no access
        modrm();
        if (mod == 3) return false;
        setr(bits, reg, off);
        t = row.mem + more;
        break;
    case 0x84: case 0x85: case 0x86: case 0x87: {   // TEST, XCHG r/m, r
        const unsigned width = op & 1 ? bits : 8;
        modrm();
        uint8_t *at = nullptr;
        uint32_t v;
        if (!read_rm(width, at, v)) return false;
        if (op < 0x86) {
            alu(4, width, v, getr(width, reg));
        } else {
            if (at) store_host(at, width, getr(width, reg));
            else setr(width, rm, getr(width, reg));
            setr(width, reg, v);
        }
        t = at ? row.mem + more : row.reg;
        break;
    }
    case 0x90:
        t = row.reg;
        break;
    case 0x98:
        if (bits == 32) r[eax] = uint32_t(int32_t(int16_t(r[eax])));
        else setr(16, eax, uint32_t(int32_t(int8_t(r[eax]))));
        t = row.reg;
        break;
    case 0x99:
        if (bits == 32) r[edx] = (r[eax] & 0x80000000u) ? 0xFFFFFFFFu : 0;
        else setr(16, edx, (r[eax] & 0x8000) ? 0xFFFF : 0);
        t = row.reg;
        break;
    case 0xF8: case 0xF9:
        // Settles the other five flags first. The direction flag below is not an arithmetic one,
        // so it is changed in `flags` with the lazy state left pending.
        set_flag(flag_cf, op == 0xF9);
        t = row.reg;
        break;
    case 0xFC: case 0xFD:
        flags = op == 0xFD ? flags | flag_df : flags & ~flag_df;
        t = row.reg;
        break;
    // ---- groups
    case 0x80: case 0x81: case 0x82: case 0x83: {
        const unsigned width = op == 0x81 || op == 0x83 ? bits : 8;
        modrm();
        uint8_t *at = nullptr;
        uint32_t v;
        if (!read_rm(width, at, v)) return false;
        // The immediate follows the displacement, so it can be read only after modrm() has moved
        // `len` past the address bytes.
        const uint32_t b = op == 0x83 ? imm8s(width) : imm(width);
        const uint32_t res = alu(reg, width, v, b);
        if (reg != 7) {
            write_rm(at, width, res);
        }
        t = at ? clocks::alu_imm[reg].mem + more : clocks::alu_imm[reg].reg;
        break;
    }
    case 0xC0: case 0xC1: case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
        const unsigned width = op & 1 ? bits : 8;
        modrm();
        uint8_t *at = nullptr;
        uint32_t v;
        if (!read_rm(width, at, v)) return false;
        const unsigned n_shift = op <= 0xC1 ? imm(8) : op <= 0xD1 ? 1 : r[ecx] & 0xFF;
        const uint32_t res = shift(reg, width, v, n_shift);
        // With a masked count of 0 there is nothing to store and shift() has left the flags alone,
        // but the clocks are charged all the same.
        if ((n_shift & 31) != 0) {
            write_rm(at, width, res);
        }
        t = at ? clocks::shift[reg].mem + more : clocks::shift[reg].reg;
        break;
    }
    case 0xF6: case 0xF7: {   // TEST r/m, imm; NOT; NEG (the others: the general path)
        const unsigned width = op & 1 ? bits : 8;
        modrm();
        if (reg >= 4) return false;
        uint8_t *at = nullptr;
        uint32_t v;
        if (mod == 3) {
            v = getr(width, rm);
        } else {
            at = host(sg, off, width / 8);
            if (!at) return false;
            v = load_host(at, width);
        }
        if (reg < 2) {
            alu(4, width, v, imm(width));
        } else {
            // NOT changes no flags. NEG is recorded as the subtraction 0 - v, from which cf()
            // gives CF = 1 for any operand but 0 and of() gives OF for the most negative one.
            const uint32_t res = (reg == 2 ? ~v : 0 - v) & mask_of(width);
            write_rm(at, width, res);
            if (reg == 3) set_lazy(Lazy::sub, width, 0, v, res);
        }
        t = at ? clocks::unary[reg].mem + more : clocks::unary[reg].reg;
        break;
    }
    case 0xFE: case 0xFF: {   // INC DEC r/m; CALL, JMP near through r/m; PUSH r/m
        const unsigned width = op == 0xFF ? bits : 8;
        modrm();
        // Far calls and jumps and the undefined encodings go to the general path, which runs them
        // or raises the invalid-opcode fault.
        if (reg > 1 && (op == 0xFE || reg == 3 || reg == 5 || reg == 7)) return false;
        uint8_t *at = nullptr;
        uint32_t v;
        if (mod == 3) {
            v = getr(width, rm);
        } else {
            at = host(sg, off, width / 8);
            if (!at) return false;
            v = load_host(at, width);
        }
        const clocks::Form &f = clocks::inc_call[reg];
        t = at ? f.mem + more : f.reg;
        if (reg <= 1) {
            const uint32_t res = reg == 0 ? v + 1 : v - 1;
            write_rm(at, width, res);
            set_lazy(reg == 0 ? Lazy::inc : Lazy::dec, width, v, 1, res);
            break;
        }
        if (reg == 4) {
            near(v);
            break;
        }
        // CALL (the return address) and PUSH (the operand).
        const uint32_t sp = (r[esp] - bits / 8) & 0xFFFF;
        uint8_t *top = host(ss, sp, bits / 8);
        if (!top) return false;
        // CALL pushes the address of the next instruction. The target or operand in `v` was read
        // before SP moved, so an operand that lies on the stack, or is SP itself, has its value
        // from before the push.
        store_host(top, bits, reg == 2 ? (ip + len) & 0xFFFF : v);
        r[esp] = (r[esp] & 0xFFFF0000u) | sp;
        if (reg == 2) near(v);
        break;
    }
    // ---- two-byte opcodes
    case 0x0F: {
        const uint8_t op2 = p[len];
        ++len;
        ++comp;
        const clocks::Form &row2 = clocks::two_byte[op2];
        if (op2 >= 0x80 && op2 <= 0x8F) {   // Jcc near
            const uint32_t d = imm(bits);
            if (cond(op2 & 15)) {
                near(ip + len + d);
                t = clocks::jcc_taken;
            } else {
                t = clocks::jcc_not_taken;
            }
            break;
        }
        if (op2 >= 0x90 && op2 <= 0x9F) {   // SETcc
            modrm();
            uint8_t *at = nullptr;
            if (mod != 3) {
                at = host(sg, off, 1);
                if (!at) return false;
            }
            const uint32_t v = cond(op2 & 15) ? 1 : 0;
            if (at) *at = uint8_t(v);
            else setr(8, rm, v);
            t = at ? row2.mem + more : row2.reg;
            break;
        }
        if (op2 == 0xB6 || op2 == 0xB7 || op2 == 0xBE || op2 == 0xBF) {   // MOVZX, MOVSX
            const unsigned sbits = op2 & 1 ? 16 : 8;
            modrm();
            uint32_t v;
            if (mod == 3) {
                v = getr(sbits, rm);
            } else {
                const uint8_t *at = host(sg, off, sbits / 8);
                if (!at) return false;
                v = load_host(at, sbits);
            }
            if (op2 >= 0xBE) v = sbits == 8 ? uint32_t(int32_t(int8_t(v))) : uint32_t(int32_t(int16_t(v)));
            setr(bits, reg, v);
            t = mod != 3 ? row2.mem + more : row2.reg;
            break;
        }
        // Any other two-byte opcode is refused with only locals changed.
        return false;
    }
    default:
        return false;
    }
    // Filled in only on success; the loop that called adds these to its own IP and clock, which
    // this function does not touch.
    step.len = len;
    step.next = next;
    step.comp = comp;
    step.clocks = t;
    step.taken = taken;
    return true;
}

// MOV between a register and r/m of `Width` bits (8 or 16) with a 16-bit
// address, for the fast loop: the ModRM byte at p[len + 1]; false where the
// general path takes it (nothing changed).
template <bool ToMemory, unsigned Width>
[[gnu::always_inline]] inline bool Processor::State::fast_mov(const uint8_t *p, unsigned &len, unsigned &comp,
                                                              unsigned &t) {
    constexpr uint8_t op = (ToMemory ? 0x88 : 0x8A) | (Width == 16 ? 1 : 0);
    const uint8_t m = p[len + 1];
    const unsigned reg = (m >> 3) & 7;
    len += 2;
    comp += 1;
    if (m >= 0xC0) {
        if (ToMemory) setr(Width, m & 7, getr(Width, reg));
        else setr(Width, reg, getr(Width, m & 7));
        t = clocks::one_byte[op].reg;
        return true;
    }
    // There is no override to consider: a segment or 67h prefix is itself an opcode the fast
    // loop's switch does not know, so such a MOV goes to fast_form().
    const Address16 a = address16[m];
    uint32_t off = r[a.base] + r[a.index];
    if (a.disp == 1) {
        off += uint32_t(int32_t(int8_t(p[len])));
        len += 1;
        comp += 1;
    } else if (a.disp == 2) {
        off += uint32_t(p[len] | (p[len + 1] << 8));
        len += 2;
        comp += 1;
    }
    off &= 0xFFFF;
    const uint32_t at = base[a.seg] + off;
    uint8_t *mp = fast[at / page_bytes];
    // Offset, page and page end are checked after the lookup. That order works because a 16-bit
    // offset from a real-mode base is always inside the page table.
    if (off > offset_limit + 1 - Width / 8 || !mp || at % page_bytes > page_bytes - Width / 8) return false;
    if (ToMemory) store_host(mp + at, Width, getr(Width, reg));
    else setr(Width, reg, load_host(mp + at, Width));
    t = clocks::one_byte[op].mem + (a.index != no_reg ? clocks::base_index : 0);
    return true;
}

// The instructions busy code is mostly made of, in their plain forms (at
// most a 66h and one segment override among the prefixes, 16-bit
// addressing, operands in plain memory), run in a loop of their own with
// EIP and the clock in locals: the few of the busiest loops in the loop
// itself, the others in fast_form. Everything is checked before anything
// changes, so that a form it does not take is left to the general path
// untouched: a device page, the watch on, an operand across a page's or a
// segment's end, a 32-bit near transfer, an invalid form. Returns when the
// budget is spent or the next instruction needs the general path.
void Processor::State::fast_loop() {
    // TF is only changed by the general path (POPF, IRET, an entry).
    if ((flags & flag_tf) || !fast_path) return;
    uint32_t ip = eip;
    uint64_t c = clk, count = insns;
    // The m owed to this instruction by a transfer to it, as a mask of its
    // components (all ones or none), so that the clock's additions do not
    // wait on a test.
    uint32_t owed = m_owed ? ~0u : 0u;
    const uint64_t first = count;
    // The loop works on locals, and the members are stale until this runs. It has to come before
    // anything that reads them: a bus call, fast_wide() and the return.
    auto sync = [&] {
        eip = ip;
        clk = c;
        insns = count;
        m_owed = owed != 0;
    };
    CodeWindow window(ip);
    while (c < limit) {
        if (!window.holds(ip)) [[unlikely]] {
            if (!move_window(window, ip)) break;
        }
        const uint8_t *p = window.bytes + ip;
        unsigned len = 0, comp = 1, bits = 16;
        uint8_t op = p[0];
        // One 66h is handled here, so `p + len` points to the opcode in the cases below. Any other
        // prefix falls to the default case.
        if (op == 0x66) {
            bits = 32;
            op = p[1];
            len = 1;
            comp = 2;
        }
        unsigned t;
        bool taken = false;
        uint32_t next = 0;
        switch (op) {
        case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47:
        case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:
            inc_dec(op, bits);
            len += 1;
            t = clocks::one_byte[0x40].reg;
            break;
        case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
            setr(8, op & 7, p[len + 1]);
            len += 2;
            comp += 1;
            t = clocks::one_byte[0xB0].reg;
            break;
        case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF: {
            uint32_t v;
            if (bits == 32) std::memcpy(&v, p + len + 1, 4);
            else v = uint32_t(p[len + 1] | (p[len + 2] << 8));
            setr(bits, op & 7, v);
            len += 1 + bits / 8;
            comp += 1;
            t = clocks::one_byte[0xB8].reg;
            break;
        }
        case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
        case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F:
        case 0xEB: {
            // With 66h the target is not cut to 16 bits, and fast_form() knows that case. Without
            // it no prefix was taken, so the lengths below are fixed.
            if (bits != 16) goto other;
            len = 2;
            comp = 2;
            if (op == 0xEB || cond(op & 15)) {
                taken = true;
                // The displacement counts from the next instruction: EBh FEh at 0100h gives 0100h
                // + 2 - 2, a jump to itself.
                next = (ip + 2 + uint32_t(int32_t(int8_t(p[1])))) & 0xFFFF;
                t = op == 0xEB ? clocks::one_byte[0xEB].reg : clocks::jcc_taken;
            } else {
                t = clocks::jcc_not_taken;
            }
            break;
        }
        case 0xE4: case 0xEC: {   // IN AL, imm8 / DX: the bus's owner sees the state as it is
            if (bits != 16) goto done;
            uint16_t port = op == 0xE4 ? p[1] : uint16_t(r[edx]);
            len = op == 0xE4 ? 2 : 1;
            // For these two forms the length equals the number of components: opcode and
            // immediate, or the opcode alone. The mask makes the addition 0 when no transfer came
            // before.
            c += len & owed;
            owed = 0;
            ip = (ip + len) & 0xFFFF;
            c += clocks::one_byte[op].reg;
            ++count;
            // Everything that belongs to the instruction except AL, that is IP, clock and count,
            // is stored before the bus is called, so a device asking for the time or the registers
            // sees it as already past the IN.
            sync();
            shadow = false;
            setr(8, eax, bus.in(port, 8) & 0xFF);
            c = clk;   // the owner may have charged its I/O wait or asked to stop,
            window.ip = ip + 1;   // or changed the pages: no IP is in the window
            continue;
        }
        // MOV r/m, r and r, r/m, each opcode with its width fixed: the
        // commonest memory forms of all, in as few steps as they allow.
        case 0x88:
            if (!fast_mov<true, 8>(p, len, comp, t)) goto done;
            break;
        case 0x8A:
            if (!fast_mov<false, 8>(p, len, comp, t)) goto done;
            break;
        case 0x89:
            if (bits == 32) goto other;
            if (!fast_mov<true, 16>(p, len, comp, t)) goto done;
            break;
        case 0x8B:
            if (bits == 32) goto other;
            if (!fast_mov<false, 16>(p, len, comp, t)) goto done;
            break;
        other:
        default:
            // The others in a loop of their own, back here at the first
            // instruction it does not take.
            sync();
            // fast_wide() starts from the members synced above and stays there as long as it can.
            // False means that not even this instruction was taken, so the general path gets it.
            if (!fast_wide()) goto done;
            ip = eip;
            c = clk;
            count = insns;
            owed = m_owed ? ~0u : 0u;
            continue;
        }
        if (!taken) next = (ip + len) & 0xFFFF;
        // The target of a transfer pays its own table clocks plus one for each component. `owed`
        // is renewed right after, so the charge falls on exactly one instruction.
        c += t + (comp & owed);
        owed = taken ? ~0u : 0u;
        ip = next;
        ++count;
    }
done:
    // The interrupt shadow covers one instruction. If nothing ran it has to stay, because the
    // instruction it protects has not been executed yet.
    if (count != first) shadow = false;
    sync();
}

// fast_form's forms in a loop of their own from EIP on, for code made mostly
// of them (the prefixed forms a 16-bit compiler emits for 32-bit data and
// addresses): the state is the members', taken in and given back. Returns
// whether it ran an instruction.
bool Processor::State::fast_wide() {
    uint32_t ip = eip;
    uint64_t c = clk, count = insns;
    bool owed = m_owed;
    const uint64_t first = count;
    CodeWindow window(ip);
    while (c < limit) {
        if (!window.holds(ip)) [[unlikely]] {
            if (!move_window(window, ip)) break;
        }
        FastStep step;
        // A refusal leaves the state at the start of that instruction, and fast_loop() tries it
        // again from there. This loop therefore never has to undo anything.
        if (!fast_form(window.bytes + ip, ip, step)) break;
        if (owed) c += step.comp;
        owed = step.taken;
        ip = step.taken ? step.next : (ip + step.len) & 0xFFFF;
        c += step.clocks;
        ++count;
    }
    eip = ip;
    clk = c;
    insns = count;
    m_owed = owed;
    if (count == first) return false;
    shadow = false;
    return true;
}

// ---- the instruction boundary --------------------------------------------

StopInfo Processor::State::deliver_fault(uint8_t v) {
    StopInfo info;
    info.cs = sel[cs];
    info.ip = eip;
    if (intercept[v]) {
        info.why = Stop::interrupt;
        info.vector = v;
        info.fault = true;
        return info;
    }
    charge(clocks::interrupt_entry);
    const uint32_t sp = r[esp];
    // A fault while entering a fault's vector: a double fault, and a fault
    // while entering that one shuts the processor down.
    for (uint8_t vector : {v, uint8_t(vector_double_fault)}) {
        try {
            enter(vector);
            return info;
        } catch (const Fault &) {
            r[esp] = sp;
        } catch (Halt &h) {
            r[esp] = sp;
            h.info.cs = info.cs;
            h.info.ip = info.ip;
            return h.info;
        }
    }
    info.why = Stop::shutdown;
    return info;
}

// One instruction, for step(): the fast loop given a budget of one clock
// runs one if it takes it.
StopInfo Processor::State::one() {
    const uint64_t before = insns;
    // The loop's test passes for the first instruction and fails for the second, provided the
    // first costs at least one clock.
    limit = clk + 1;
    fast_loop();
    // The general path gets no budget, so a REP string instruction is carried through to its end
    // in one step unless a stop is requested.
    limit = std::numeric_limits<uint64_t>::max();
    if (insns != before) return {};
    return general();
}

// Runs one instruction of any kind and is the only place where faults and stops are caught during
// a run. It records EIP and ESP first, so that a fault can be delivered as if the instruction had
// not begun.
StopInfo Processor::State::general() {
    ip0 = eip;
    esp0 = r[esp];
    // TF counts as it was before the instruction. A POPF that sets it is not trapped itself; the
    // instruction after it is.
    const bool trap = flags & flag_tf;
    shadow = false;
    entered = false;
    // Taken and cleared before execution, because a transfer made by this instruction sets the
    // member again for the next one.
    const bool owed = m_owed;
    m_owed = false;
    int fault = -1;
    try {
        o32 = a32 = lock = false;
        rep = 0;
        seg_override = -1;
        comps = 0;
        extra = 0;
        begin_fetch();
        exec();
        if (ending != Stop::none) [[unlikely]] {
            // As a stop thrown from inside it: counted, its m not charged.
            StopInfo i;
            i.why = ending;
            i.vector = ending_vector;
            i.cs = sel[cs];
            i.ip = ip0;
            ending = Stop::none;
            ++insns;
            return i;
        }
        // `comps` is complete only after exec() has decoded the whole instruction, so the owed
        // clocks are added here. A faulting instruction does not reach this line and is not
        // counted.
        if (owed) clk += comps;
        ++insns;
    } catch (const Fault &f) {
        fault = f.vector;
    } catch (Halt &h) {
        h.info.cs = sel[cs];
        h.info.ip = ip0;
        if (h.info.why == Stop::halt || h.info.why == Stop::interrupt) {
            ++insns;
        } else {
            eip = ip0;
            r[esp] = esp0;
            m_owed = false;
        }
        return h.info;
    }
    if (fault >= 0) {
        // A fault leaves the state as the instruction found it.
        eip = ip0;
        r[esp] = esp0;
        // A transfer may have been recorded before the fault came up. It did not happen, so the
        // next instruction must not pay for it.
        m_owed = false;
        return deliver_fault(uint8_t(fault));
    }
    // After an instruction that left a shadow the trap is put off, and after an interrupt entry it
    // is dropped, as the handler runs with TF clear.
    if (trap && !shadow && !entered) {
        StopInfo t = deliver_fault(vector_debug);
        // An intercepted single step is reported as a trap: EIP is already past the instruction,
        // and running on does not repeat it.
        if (t.why == Stop::interrupt) t.fault = false;
        return t;
    }
    return {};
}

StopInfo Processor::State::run(uint64_t budget) {
    stop_requested = false;
    // The budget is compared at instruction boundaries, so the last instruction may run over it;
    // `clk` then ends a little past `limit`.
    limit = clk + budget;
    while (clk < limit) {
        // The fast loop goes as far as it can, then the general path takes the one instruction it
        // stopped at, and so on in turn. The check in between keeps the general path from starting
        // one when the budget is already spent.
        fast_loop();
        if (clk >= limit) break;
        StopInfo i = general();
        if (i.why != Stop::none) return i;
    }
    StopInfo i;
    // request_stop() ends the loop by setting `limit` to 0, which looks like a spent budget; the
    // flag tells the two apart.
    i.why = stop_requested ? Stop::requested : Stop::budget;
    i.cs = sel[cs];
    i.ip = eip;
    return i;
}

// ---- LOCK -------------------------------------------------------------------

// The instructions a 386 lets LOCK stand before, with a memory destination:
// ADD ADC SUB SBB AND OR XOR, NOT NEG INC DEC, XCHG, BTS BTR BTC.
bool Processor::State::lockable(uint8_t op, const uint8_t *next, unsigned left) const {
    if (left == 0) return false;
    uint8_t m = next[0];
    bool is_mem = (m >> 6) != 3;
    unsigned reg = (m >> 3) & 7;
    // Only the forms with r/m as destination have 0 or 1 in the low bits. The reversed forms and
    // those with the accumulator cannot take LOCK.
    if (op <= 0x3F && (op & 7) <= 1) return is_mem && (op >> 3) != 7;   // not CMP
    switch (op) {
    case 0x80: case 0x81: case 0x82: case 0x83: return is_mem && reg != 7;
    case 0x86: case 0x87: return is_mem;
    case 0xF6: case 0xF7: return is_mem && (reg == 2 || reg == 3);
    case 0xFE: case 0xFF: return is_mem && reg <= 1;
    case 0x0F:
        if (left < 2) return false;
        // After 0Fh the first byte is the second half of the opcode, so the ModRM byte is the one
        // after it.
        m = next[1];
        is_mem = (m >> 6) != 3;
        reg = (m >> 3) & 7;
        switch (next[0]) {
        case 0xAB: case 0xB3: case 0xBB: return is_mem;
        // In group BAh, numbers 5 to 7 write their operand. Number 4 is BT, which only reads.
        case 0xBA: return is_mem && reg >= 5;
        default: return false;
        }
    default: return false;
    }
}

// ---- one-byte opcodes ---------------------------------------------------------

void Processor::State::exec() {
    uint8_t op;
    // Prefixes may come in any order and number. Of several segment overrides, or of several REP
    // prefixes, the last one counts. A run of 15 prefixes uses up the fetch limit, and the next
    // f8() raises the protection fault.
    for (;;) {
        op = f8();
        switch (op) {
        case 0x26: seg_override = es; ++comps; continue;
        case 0x2E: seg_override = cs; ++comps; continue;
        case 0x36: seg_override = ss; ++comps; continue;
        case 0x3E: seg_override = ds; ++comps; continue;
        case 0x64: seg_override = fs; ++comps; continue;
        case 0x65: seg_override = gs; ++comps; continue;
        case 0x66: o32 = true; ++comps; continue;
        case 0x67: a32 = true; ++comps; continue;
        case 0xF0: lock = true; ++comps; continue;
        case 0xF2: case 0xF3: rep = op; ++comps; continue;
        default: break;
        }
        break;
    }
    ++comps;
    // Looks at the bytes ahead without consuming them, so that the instruction can be refused
    // before any operand is accessed.
    if (lock && !lockable(op, ib + n, avail - n)) invalid();
    const unsigned ob = obits();
    const clocks::Form &row = clocks::one_byte[op];

    if (op < 0x40 && (op & 7) < 6) {   // ALU forms
        unsigned alu_op = op >> 3;
        switch (op & 7) {
        case 0: case 1: {
            unsigned bits = op & 1 ? ob : 8;
            Modrm m = modrm();
            // The operand is read, the flags are set, and only then is the result stored. The
            // store cannot fail where the read succeeded, since it repeats the same limit and
            // memory checks, so the flags do not change for an instruction that faults.
            uint32_t res = alu(alu_op, bits, get_rm(m, bits), getr(bits, m.reg));
            if (alu_op != 7) set_rm(m, bits, res);
            charge_form(row, m);
            break;
        }
        case 2: case 3: {
            unsigned bits = op & 1 ? ob : 8;
            Modrm m = modrm();
            uint32_t res = alu(alu_op, bits, getr(bits, m.reg), get_rm(m, bits));
            if (alu_op != 7) setr(bits, m.reg, res);
            charge_form(row, m);
            break;
        }
        default: {
            unsigned bits = op & 1 ? ob : 8;
            uint32_t res = alu(alu_op, bits, getr(bits, eax), imm(bits));
            if (alu_op != 7) setr(bits, eax, res);
            charge(row.reg);
            break;
        }
        }
        eip = next_ip();
        return;
    }

    switch (op) {
    case 0x06: case 0x0E: case 0x16: case 0x1E:
        // The opcodes 06h, 0Eh, 16h and 1Eh carry the segment's number in bits 3 and 4, so 16h >>
        // 3 = 2 is SS. The POP forms below are one higher and shift to the same numbers.
        push(ob, sel[op >> 3]);
        charge(row.reg);
        break;
    case 0x07: case 0x17: case 0x1F: {
        uint32_t v = pop(ob);
        load_seg(op >> 3, uint16_t(v));
        if (op == 0x17) shadow = true;
        charge(row.reg);
        break;
    }
    case 0x0F:
        ++comps;
        exec_0f();
        return;
    case 0x27: case 0x2F: {   // DAA, DAS
        uint32_t al = r[eax] & 0xFF;
        const uint32_t old_al = al;
        const bool old_c = cf();
        bool a = af(), c = false;
        // Adding BCD 79h and 35h leaves AL = AEh. The low digit Eh is above 9, so 6 is added for
        // B4h; the old AL is above 99h, so 60h is added too, giving 14h with CF set: 114.
        if ((al & 0x0F) > 9 || a) {
            c = old_c || (op == 0x27 ? al + 6 > 0xFF : al < 6);
            al = (op == 0x27 ? al + 6 : al - 6) & 0xFF;
            a = true;
        } else {
            a = false;
        }
        // The second correction is decided by AL and CF as they were at the start, not after the
        // first one. For DAS a borrow from the first correction stays in CF even when this test
        // fails.
        if (old_al > 0x99 || old_c) {
            al = (op == 0x27 ? al + 0x60 : al - 0x60) & 0xFF;
            c = true;
        } else if (op == 0x27) {
            c = false;
        }
        setr(8, eax, al);
        set_result_flags(8, al, c, false, a);
        charge(row.reg);
        break;
    }
    case 0x37: case 0x3F: {   // AAA, AAS
        uint32_t ax = r[eax] & 0xFFFF;
        bool a = (ax & 0x0F) > 9 || af();
        // AX = 000Bh becomes 0111h, and clearing the upper nibble of AL leaves 0101h, the unpacked
        // digits 1 and 1. Adding 106h in one step lets a carry out of AL reach AH.
        if (a) ax = op == 0x37 ? ax + 0x106 : ax - 0x106;
        ax = (ax & 0xFF0F);
        setr(16, eax, ax);
        set_result_flags(8, ax, a, false, a);
        charge(row.reg);
        break;
    }
    case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47: {
        uint32_t a = getr(ob, op & 7);
        uint32_t res = a + 1;
        set_lazy(Lazy::inc, ob, a, 1, res);
        setr(ob, op & 7, res);
        charge(row.reg);
        break;
    }
    case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F: {
        uint32_t a = getr(ob, op & 7);
        uint32_t res = a - 1;
        set_lazy(Lazy::dec, ob, a, 1, res);
        setr(ob, op & 7, res);
        charge(row.reg);
        break;
    }
    case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
        push(ob, getr(ob, op & 7));   // PUSH SP: the value before the push
        charge(row.reg);
        break;
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F: {
        uint32_t v = pop(ob);
        setr(ob, op & 7, v);
        charge(row.reg);
        break;
    }
    case 0x60: {   // PUSHA
        uint32_t sp = getr(ob, esp);
        // The SP pushed is the one from before the first push. If a later push faults, general()
        // puts ESP back; the words already written remain in memory.
        for (unsigned i = 0; i < 8; ++i) push(ob, i == esp ? sp : getr(ob, i));
        charge(row.reg);
        break;
    }
    case 0x61: {   // POPA
        uint32_t v[8];
        // All eight slots are read before any register is written, so a fault leaves the registers
        // whole. DI, number 7, is on top of the stack, which is why the order is reversed.
        for (unsigned i = 0; i < 8; ++i) v[7 - i] = peek(ob, i * (ob / 8));
        for (unsigned i = 0; i < 8; ++i)
            if (i != esp) setr(ob, i, v[i]);
        r[esp] = (r[esp] & 0xFFFF0000u) | ((r[esp] + 8 * (ob / 8)) & 0xFFFF);
        charge(row.reg);
        break;
    }
    case 0x62: {   // BOUND
        Modrm m = modrm();
        need_mem(m);
        int32_t idx, lo, hi;
        if (ob == 16) {
            idx = int16_t(getr(16, m.reg));
            lo = int16_t(rd<2>(m.seg, m.off));
            // With 16-bit addressing the upper bound's offset wraps, so a pair at FFFEh has its
            // second word at 0000h.
            hi = int16_t(rd<2>(m.seg, (m.off + 2) & (a32 ? 0xFFFFFFFFu : 0xFFFFu)));
        } else {
            idx = int32_t(r[m.reg]);
            lo = int32_t(rd<4>(m.seg, m.off));
            hi = int32_t(rd<4>(m.seg, m.off + 4));
        }
        // Charged ahead of the test, so a BOUND that raises its fault still costs its own clocks
        // before those of the entry.
        charge(row.mem + extra);
        if (idx < lo || idx > hi) throw Fault{vector_bound};
        break;
    }
    case 0x63: invalid();   // ARPL: protected mode only
    case 0x68: push(ob, imm(ob)); charge(row.reg); break;
    case 0x6A: push(ob, imm8s(ob)); charge(row.reg); break;
    case 0x69: case 0x6B: {   // IMUL r, r/m, imm
        Modrm m = modrm();
        uint32_t a = get_rm(m, ob);
        uint32_t b = op == 0x69 ? imm(ob) : imm8s(ob);
        imul_into_reg(m, ob, a, b);
        break;
    }
    case 0x6C: case 0x6D: case 0x6E: case 0x6F:
    case 0xA4: case 0xA5: case 0xA6: case 0xA7:
    case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF:
        exec_string(op);
        return;
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
    case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: {
        uint32_t d = imm8s(32);
        if (cond(op & 15)) {
            // jump_near() uses ip0 + n, the address after the instruction, so the displacement
            // must have been fetched by now.
            jump_near(ip0 + n + d);
            charge(clocks::jcc_taken);
        } else {
            eip = next_ip();
            charge(clocks::jcc_not_taken);
            return;
        }
        return;
    }
    case 0x80: case 0x81: case 0x82: case 0x83:
        grp_alu_imm(op);
        return;
    case 0x84: case 0x85: {
        unsigned bits = op & 1 ? ob : 8;
        Modrm m = modrm();
        alu(4, bits, get_rm(m, bits), getr(bits, m.reg));
        charge_form(row, m);
        break;
    }
    case 0x86: case 0x87: {
        unsigned bits = op & 1 ? ob : 8;
        Modrm m = modrm();
        // Both the read and the write to r/m come before the register changes, so a fault in
        // either leaves the exchange undone.
        uint32_t a = get_rm(m, bits);
        set_rm(m, bits, getr(bits, m.reg));
        setr(bits, m.reg, a);
        charge_form(row, m);
        break;
    }
    case 0x88: case 0x89: {
        unsigned bits = op & 1 ? ob : 8;
        Modrm m = modrm();
        set_rm(m, bits, getr(bits, m.reg));
        charge_form(row, m);
        break;
    }
    case 0x8A: case 0x8B: {
        unsigned bits = op & 1 ? ob : 8;
        Modrm m = modrm();
        setr(bits, m.reg, get_rm(m, bits));
        charge_form(row, m);
        break;
    }
    case 0x8C: {   // MOV r/m, sreg: 16 bits to memory; a register gets it zero-extended with 66h
        Modrm m = modrm();
        if (m.reg > gs) invalid();
        if (m.mem()) wr<2>(m.seg, m.off, sel[m.reg]);
        else setr(ob, m.rm, sel[m.reg]);
        charge_form(row, m);
        break;
    }
    case 0x8D: {
        Modrm m = modrm();
        need_mem(m);
        setr(ob, m.reg, m.off);
        charge(row.mem + extra);
        break;
    }
    case 0x8E: {
        Modrm m = modrm();
        if (m.reg == cs || m.reg > gs) invalid();
        uint32_t v = m.mem() ? rd<2>(m.seg, m.off) : getr(16, m.rm);
        load_seg(m.reg, uint16_t(v));
        if (m.reg == ss) shadow = true;
        charge_form(row, m);
        break;
    }
    case 0x8F: {   // POP r/m: the offset is formed with SP already past the word
        uint8_t peekm = n < avail ? ib[n] : 0;
        // The reg field is looked at before anything is popped, as the address that follows
        // depends on the new SP. The call of modrm() before invalid() still consumes the address
        // bytes, so an instruction that cannot be fetched raises that fault first.
        if (((peekm >> 3) & 7) != 0) {
            modrm();
            invalid();
        }
        uint32_t v = peek(ob, 0);
        uint32_t sp_before = r[esp];
        // An address based on ESP must see the value after the pop, so ESP moves before modrm() is
        // called. If the store then faults, the handler below puts it back.
        r[esp] = (r[esp] & 0xFFFF0000u) | ((r[esp] + ob / 8) & 0xFFFF);
        Modrm m = modrm();
        try {
            set_rm(m, ob, v);
        } catch (...) {
            r[esp] = sp_before;
            throw;
        }
        charge_form(row, m);
        break;
    }
    case 0x90:
        charge(row.reg);
        break;
    case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97: {
        uint32_t a = getr(ob, eax);
        setr(ob, eax, getr(ob, op & 7));
        setr(ob, op & 7, a);
        charge(row.reg);
        break;
    }
    case 0x98:
        if (o32) r[eax] = uint32_t(int32_t(int16_t(r[eax])));
        else setr(16, eax, uint32_t(int32_t(int8_t(r[eax]))));
        charge(row.reg);
        break;
    case 0x99:
        if (o32) r[edx] = (r[eax] & 0x80000000u) ? 0xFFFFFFFFu : 0;
        else setr(16, edx, (r[eax] & 0x8000) ? 0xFFFF : 0);
        charge(row.reg);
        break;
    case 0x9A: {
        uint32_t off = imm(ob);
        uint32_t s = f16();
        push(16, sel[cs]);
        push(ob, next_ip());
        jump_far(uint16_t(s), off);
        charge(row.reg);
        return;
    }
    case 0x9B:   // WAIT
        if ((cr0 & (cr0_mp | cr0_ts)) == (cr0_mp | cr0_ts)) throw Fault{vector_no_coprocessor};
        charge(row.reg);
        break;
    case 0x9C: {
        uint32_t f = get_flags();
        push(ob, ob == 16 ? f & 0xFFFF : f & 0x00FCFFFF);   // VM and RF read as 0
        charge(row.reg);
        break;
    }
    case 0x9D: {
        uint32_t f = pop(ob);
        // A 16-bit POPF replaces the lower half and keeps the upper half of EFLAGS. set_flags()
        // then lets through only the writable bits.
        if (ob == 16) f = (get_flags() & 0xFFFF0000u) | (f & 0xFFFF);
        set_flags(f);
        charge(row.reg);
        break;
    }
    case 0x9E: {
        // OF is not among the bits taken from AH, so it must be worked out before the lazy state
        // is given up.
        settle();
        uint32_t mask = flag_sf | flag_zf | flag_af | flag_pf | flag_cf;
        flags = (flags & ~mask) | ((r[eax] >> 8) & mask);
        charge(row.reg);
        break;
    }
    case 0x9F:
        setr(8, 4, (get_flags() & 0xD7) | flag_reserved_one);
        charge(row.reg);
        break;
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: {
        unsigned bits = op & 1 ? ob : 8;
        uint32_t off = a32 ? f32() : f16();
        ++comps;
        unsigned s = seg_or(ds);
        if (op < 0xA2) setr(bits, eax, rdb(bits, s, off));
        else wrb(bits, s, off, getr(bits, eax));
        charge(row.reg);
        break;
    }
    case 0xA8: case 0xA9: {
        unsigned bits = op & 1 ? ob : 8;
        alu(4, bits, getr(bits, eax), imm(bits));
        charge(row.reg);
        break;
    }
    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
        setr(8, op & 7, imm(8));
        charge(row.reg);
        break;
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
        setr(ob, op & 7, imm(ob));
        charge(row.reg);
        break;
    case 0xC0: case 0xC1: case 0xD0: case 0xD1: case 0xD2: case 0xD3:
        grp_shift(op);
        break;
    case 0xC2: case 0xC3: {
        uint32_t release = op == 0xC2 ? imm(16) : 0;
        uint32_t target = pop(ob);
        // RET n releases the caller's arguments after the return address has been popped: SP =
        // 0FF0h and RET 4 give 0FF0h + 2 + 4 = 0FF6h with a 16-bit operand size.
        r[esp] = (r[esp] & 0xFFFF0000u) | ((r[esp] + release) & 0xFFFF);
        jump_near(target);
        charge(row.reg);
        return;
    }
    case 0xC4: case 0xC5: {
        Modrm m = modrm();
        need_mem(m);
        uint32_t off = rdb(ob, m.seg, m.off);
        // Offset and segment are both read before either register is loaded. A fault on the second
        // word must not leave half a pointer.
        uint32_t s = rd<2>(m.seg, m.off + ob / 8);
        setr(ob, m.reg, off);
        load_seg(op == 0xC4 ? es : ds, uint16_t(s));
        charge(row.mem + extra);
        break;
    }
    case 0xC6: case 0xC7: {
        unsigned bits = op & 1 ? ob : 8;
        uint8_t peekm = n < avail ? ib[n] : 0;
        Modrm m = modrm();
        if (((peekm >> 3) & 7) != 0) invalid();
        set_rm(m, bits, imm(bits));
        charge_form(row, m);
        break;
    }
    case 0xC8: {   // ENTER
        uint32_t size = f16();
        unsigned level = f8() & 31;
        comps += 2;
        unsigned sz = ob / 8;
        push(ob, getr(ob, ebp));
        // The new frame starts at the slot where the old BP was saved. With SP = 1000h, 16 bits,
        // level 0 and size 10h, BP becomes 0FFEh and SP 0FEEh.
        uint32_t frame = r[esp] & 0xFFFF;
        if (level > 0) {
            uint32_t bp = r[ebp] & 0xFFFF;
            // Copies the enclosing frames' pointers from below the old BP, level - 1 of them, and
            // the new frame's own pointer follows. The walk uses a local copy, so EBP still has
            // its old value if a push faults.
            for (unsigned i = 1; i < level; ++i) {
                bp = (bp - sz) & 0xFFFF;
                push(ob, rdb(ob, ss, bp));
            }
            push(ob, frame);
        }
        // The frame pointer is SP (a 16-bit stack), zero-extended into EBP
        // with a 32-bit operand size.
        setr(ob, ebp, frame);
        r[esp] = (r[esp] & 0xFFFF0000u) | ((r[esp] - size) & 0xFFFF);
        charge(clocks::enter(level));
        break;
    }
    case 0xC9: {   // LEAVE
        uint32_t sp_before = r[esp];
        r[esp] = (r[esp] & 0xFFFF0000u) | (r[ebp] & 0xFFFF);
        // ESP has been moved to the frame already, so it has to be restored if reading the saved
        // BP faults.
        try {
            setr(ob, ebp, pop(ob));
        } catch (...) {
            r[esp] = sp_before;
            throw;
        }
        charge(row.reg);
        break;
    }
    case 0xCA: case 0xCB: {
        uint32_t release = op == 0xCA ? imm(16) : 0;
        uint32_t off = peek(ob, 0);
        // The segment is read as 16 bits from its slot, one operand size above the offset: at SP +
        // 2, or SP + 4 with 66h.
        uint32_t s = peek(16, ob / 8);
        r[esp] = (r[esp] & 0xFFFF0000u) | ((r[esp] + 2 * (ob / 8) + release) & 0xFFFF);
        jump_far(uint16_t(s), off);
        charge(row.reg);
        return;
    }
    case 0xCC:
        // EIP is moved first because soft_interrupt() pushes it: the handler returns to the
        // instruction after this one.
        eip = next_ip();
        charge(row.reg);
        soft_interrupt(vector_breakpoint);
        return;
    case 0xCD: {
        uint8_t v = uint8_t(imm(8));
        eip = next_ip();
        charge(row.reg);
        soft_interrupt(v);
        return;
    }
    case 0xCE:
        eip = next_ip();
        if (of()) {
            charge(row.reg);
            soft_interrupt(vector_overflow);
        } else {
            charge(clocks::into_not_taken);
        }
        return;
    case 0xCF: {   // IRET
        // The frame is IP, CS, FLAGS from the top, at 0, 2 and 4 bytes, or 0, 4 and 8 with 66h.
        // All three are read before SP, flags or CS change, so a fault leaves the interrupted
        // handler as it was.
        uint32_t off = peek(ob, 0);
        uint32_t s = peek(16, ob / 8);
        uint32_t f = peek(ob, 2 * (ob / 8));
        r[esp] = (r[esp] & 0xFFFF0000u) | ((r[esp] + 3 * (ob / 8)) & 0xFFFF);
        if (ob == 16) f = (get_flags() & 0xFFFF0000u) | (f & 0xFFFF);
        set_flags(f);
        load_seg(cs, uint16_t(s));
        eip = ob == 16 ? off & 0xFFFF : off;
        charge(row.reg);
        return;
    }
    case 0xD4: {   // AAM
        uint32_t base_n = imm(8);
        if (base_n == 0) throw Fault{vector_divide};
        uint32_t al = r[eax] & 0xFF;
        // With base 10, AL = 35h (53) gives AX = 0503h. The flags come from the new AL alone,
        // because the operand size passed on is 8.
        uint32_t ax = ((al / base_n) << 8) | (al % base_n);
        setr(16, eax, ax);
        set_result_flags(8, ax, false, false, false);
        charge(row.reg);
        break;
    }
    case 0xD5: {   // AAD
        uint32_t base_n = imm(8);
        // The reverse of AAM: AX = 0503h with base 10 gives 5 * 10 + 3 = 53, so AL = 35h and AH =
        // 0.
        uint32_t al = ((r[eax] & 0xFF) + ((r[eax] >> 8) & 0xFF) * base_n) & 0xFF;
        setr(16, eax, al);
        set_result_flags(8, al, false, false, false);
        charge(row.reg);
        break;
    }
    case 0xD6:   // SALC
        setr(8, eax, cf() ? 0xFF : 0);
        charge(row.reg);
        break;
    case 0xD7: {
        uint32_t off = (a32 ? r[ebx] : r[ebx] & 0xFFFF) + (r[eax] & 0xFF);
        if (!a32) off &= 0xFFFF;
        setr(8, eax, rd<1>(seg_or(ds), off));
        charge(row.reg);
        break;
    }
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: {
        Modrm m = modrm();
        (void)m;
        // There is no coprocessor here. ModRM is decoded so that the address bytes are skipped;
        // then the instruction either faults, when EM or TS is set, or just costs its clocks and
        // does nothing.
        if (cr0 & (cr0_em | cr0_ts)) throw Fault{vector_no_coprocessor};
        charge(clocks::escape_no_coprocessor);
        break;
    }
    case 0xE0: case 0xE1: case 0xE2: {   // LOOPNE, LOOPE, LOOP
        uint32_t d = imm8s(32);
        // The count is decremented before it is tested, so starting from CX = 0 it wraps to FFFFh
        // and the loop goes round 65536 times. No flags change.
        uint32_t c = (string_count() - 1) & (a32 ? 0xFFFFFFFFu : 0xFFFFu);
        set_string_count(c);
        bool go = c != 0 && (op == 0xE2 || (op == 0xE1 ? zf() : !zf()));
        if (go) {
            jump_near(ip0 + n + d);
            charge(clocks::loop_taken);
        } else {
            eip = next_ip();
            charge(clocks::loop_not_taken);
        }
        return;
    }
    case 0xE3: {
        uint32_t d = imm8s(32);
        if (string_count() == 0) {
            jump_near(ip0 + n + d);
            charge(clocks::jcxz_taken);
        } else {
            eip = next_ip();
            charge(clocks::jcxz_not_taken);
        }
        return;
    }
    case 0xE4: case 0xE5: case 0xEC: case 0xED: {
        unsigned bits = op & 1 ? ob : 8;
        uint16_t port = op < 0xEC ? uint16_t(imm(8)) : uint16_t(r[edx]);
        // EIP and clock are brought up to date before the port is accessed, so a device that looks
        // at the processor or asks it to stop sees the instruction as passed. The fast loop does
        // the same for its IN.
        eip = next_ip();
        charge(row.reg);
        setr(bits, eax, bus.in(port, bits) & mask_of(bits));
        return;
    }
    case 0xE6: case 0xE7: case 0xEE: case 0xEF: {
        unsigned bits = op & 1 ? ob : 8;
        uint16_t port = op < 0xEC ? uint16_t(imm(8)) : uint16_t(r[edx]);
        eip = next_ip();
        charge(row.reg);
        bus.out(port, bits, getr(bits, eax));
        return;
    }
    case 0xE8: {
        uint32_t d = imm(ob);
        push(ob, next_ip());
        jump_near(ip0 + n + d);
        charge(row.reg);
        return;
    }
    case 0xE9: {
        uint32_t d = imm(ob);
        jump_near(ip0 + n + d);
        charge(row.reg);
        return;
    }
    case 0xEA: {
        uint32_t off = imm(ob);
        uint32_t s = f16();
        jump_far(uint16_t(s), off);
        charge(row.reg);
        return;
    }
    case 0xEB: {
        uint32_t d = imm8s(32);
        jump_near(ip0 + n + d);
        charge(row.reg);
        return;
    }
    case 0xF1:   // ICEBP: a trap through vector 1
        eip = next_ip();
        charge(row.reg);
        soft_interrupt(vector_debug);
        return;
    case 0xF4: {
        eip = next_ip();
        charge(row.reg);
        // EIP already points past the HLT, so entering an interrupt from here pushes the address
        // of the following instruction, while the stop itself reports where the HLT stands.
        ending = Stop::halt;
        return;
    }
    case 0xF5: settle(); flags ^= flag_cf; charge(row.reg); break;
    case 0xF6: case 0xF7: grp_unary(op); break;
    case 0xF8: set_flag(flag_cf, false); charge(row.reg); break;
    case 0xF9: set_flag(flag_cf, true); charge(row.reg); break;
    case 0xFA: flags &= ~flag_if; charge(row.reg); break;
    // Interrupts become possible one instruction later, which lets a sequence such as STI and RET
    // finish before the next interrupt.
    case 0xFB: flags |= flag_if; shadow = true; charge(row.reg); break;
    case 0xFC: flags &= ~flag_df; charge(row.reg); break;
    case 0xFD: flags |= flag_df; charge(row.reg); break;
    case 0xFE: case 0xFF: grp_ff(op); return;
    default: invalid();
    }
    eip = next_ip();
}

void Processor::State::grp_alu_imm(uint8_t op) {
    unsigned bits = op == 0x81 || op == 0x83 ? obits() : 8;
    Modrm m = modrm();
    uint32_t a = get_rm(m, bits);
    uint32_t b = op == 0x83 ? imm8s(bits) : imm(bits);
    uint32_t res = alu(m.reg, bits, a, b);
    if (m.reg != 7) set_rm(m, bits, res);
    charge_form(clocks::alu_imm[m.reg], m);
    eip = next_ip();
}

void Processor::State::grp_shift(uint8_t op) {
    unsigned bits = op & 1 ? obits() : 8;
    Modrm m = modrm();
    uint32_t a = get_rm(m, bits);
    unsigned count = op <= 0xC1 ? imm(8) : op <= 0xD1 ? 1 : r[ecx] & 0xFF;
    uint32_t res = shift(m.reg, bits, a, count);
    // shift() leaves the value and the flags alone for a masked count of 0, and the write is left
    // out as well, so a device or the watch sees just the read.
    if ((count & 31) != 0) set_rm(m, bits, res);
    charge_form(clocks::shift[m.reg], m);
    eip = next_ip();
}

void Processor::State::grp_unary(uint8_t op) {
    unsigned bits = op & 1 ? obits() : 8;
    Modrm m = modrm();
    uint32_t a = get_rm(m, bits);
    switch (m.reg) {
    case 0: case 1: alu(4, bits, a, imm(bits)); break;
    case 2: set_rm(m, bits, ~a); break;
    case 3: {
        uint32_t res = (0 - a) & mask_of(bits);
        set_rm(m, bits, res);
        set_lazy(Lazy::sub, bits, 0, a, res);
        break;
    }
    case 4: case 5: multiply(bits, m.reg == 5, a, m.mem()); eip = next_ip(); return;
    default: {
        const clocks::DivideForm &d = m.reg == 6 ? clocks::divide : clocks::idivide;
        const clocks::Form &f = bits == 8 ? d.byte : bits == 16 ? d.word : d.dword;
        // Charged before dividing, because divide() may throw and a failed division takes its time
        // too.
        charge_form(f, m);
        divide(bits, m.reg == 7, a);
        eip = next_ip();
        return;
    }
    }
    charge_form(clocks::unary[m.reg], m);
    eip = next_ip();
}

void Processor::State::grp_ff(uint8_t op) {
    const unsigned ob = obits();
    unsigned bits = op == 0xFF ? ob : 8;
    Modrm m = modrm();
    const clocks::Form &f = clocks::inc_call[m.reg];
    if (op == 0xFE && m.reg > 1) invalid();
    switch (m.reg) {
    case 0: case 1: {
        uint32_t a = get_rm(m, bits);
        uint32_t res = m.reg == 0 ? a + 1 : a - 1;
        set_rm(m, bits, res);
        set_lazy(m.reg == 0 ? Lazy::inc : Lazy::dec, bits, a, 1, res);
        break;
    }
    case 2: {
        // The target is read before the return address is pushed, so an operand in the stack area
        // cannot be overwritten by the push first.
        uint32_t target = get_rm(m, ob);
        push(ob, next_ip());
        jump_near(target);
        charge_form(f, m);
        return;
    }
    case 3: case 5: {   // CALL/JMP far through memory; a register operand is invalid
        need_mem(m);
        uint32_t off = rdb(ob, m.seg, m.off);
        uint32_t s = rd<2>(m.seg, (m.off + ob / 8) & (a32 ? 0xFFFFFFFFu : 0xFFFFu));
        if (m.reg == 3) {
            push(16, sel[cs]);
            push(ob, next_ip());
        }
        jump_far(uint16_t(s), off);
        charge(f.mem + extra);
        return;
    }
    case 4: {
        uint32_t target = get_rm(m, ob);
        jump_near(target);
        charge_form(f, m);
        return;
    }
    case 6:
        push(ob, get_rm(m, ob));
        break;
    default: invalid();
    }
    charge_form(f, m);
    eip = next_ip();
}

// ---- string instructions ----------------------------------------------------

// REP MOVS and REP STOS forward through plain memory, a page at a time:
// the same bytes and registers as one repetition after another, without
// the per-repetition checks. Returns false where the general loop must
// take the next repetition (a page's, a segment's or memory's end, a
// device page, a watched access, an overlap that a block copy would get
// wrong).
bool Processor::State::rep_fast_copy(unsigned bytes, bool store, uint32_t &count) {
    if (a32 || (flags & flag_df)) return false;
    uint32_t di = r[edi] & 0xFFFF;
    uint32_t dst = base[es] + di;
    uint8_t *dp = fast[dst / page_bytes];
    if (!dp) return false;
    // Whole elements up to the end of the page or of the segment, whichever is nearer. With one
    // byte left and word elements this is 0, and the repetition that straddles the edge goes the
    // slow way.
    uint32_t room = std::min<uint32_t>((page_bytes - dst % page_bytes), 0x10000 - di) / bytes;
    uint32_t k = std::min(count, room);
    unsigned srcseg = seg_or(ds);
    uint32_t si = r[esi] & 0xFFFF;
    uint32_t src = base[srcseg] + si;
    if (!store) {
        uint8_t *sp = fast[src / page_bytes];
        if (!sp) return false;
        k = std::min(k, std::min<uint32_t>(page_bytes - src % page_bytes, 0x10000 - si) / bytes);
    }
    // The budget: no more repetitions than the clocks left allow (one at
    // least), so that an interrupt comes between them on time.
    uint64_t per = store ? clocks::stos.per : clocks::movs.per;
    // Rounded up, so that the repetition which crosses the limit is included: with 10 clocks left
    // and, say, 4 for each one, (10 + 3) / 4 = 3.
    if (clk < limit) k = uint32_t(std::min<uint64_t>(k, (limit - clk + per - 1) / per));
    if (k == 0) return false;
    uint32_t len = k * bytes;
    // The destination starts inside the source, so each element copied is read again later. This
    // is the usual trick for filling memory with a pattern, and a plain block copy would lose it.
    const bool ahead = !store && dst > src && dst < src + len;
    if (ahead && bytes != 1) return false;
    if (store) {
        uint32_t v = r[eax];
        if (bytes == 1) std::memset(dp + dst, int(v & 0xFF), len);
        else
            for (uint32_t i = 0; i < len; i += bytes) std::memcpy(dp + dst + i, &v, bytes);
    } else if (!ahead) {
        // memmove copies as ascending repetitions would whenever the
        // destination does not start inside the source ahead of it.
        std::memmove(dp + dst, mem + src, len);
    } else {
        // Copying in ascending order repeats the pattern as single repetitions would: with the
        // destination one byte above the source, the first byte spreads over the whole stretch.
        for (uint32_t i = 0; i < len; ++i) mem[dst + i] = mem[src + i];
    }
    r[edi] = (r[edi] & 0xFFFF0000u) | ((di + len) & 0xFFFF);
    if (!store) r[esi] = (r[esi] & 0xFFFF0000u) | ((si + len) & 0xFFFF);
    count -= k;
    charge(unsigned(per * k));
    return true;
}

// Runs a string instruction, once or under REP. Each repetition makes its accesses before it steps
// the index registers, and the count is stored after it, so a fault in the middle leaves the
// registers at the failing element and running the instruction again continues from there.
void Processor::State::exec_string(uint8_t op) {
    const unsigned bits = op & 1 ? obits() : 8;
    const unsigned bytes = bits / 8;
    const int delta = (flags & flag_df) ? -int(bytes) : int(bytes);
    const unsigned src_seg = seg_or(ds);
    const clocks::StringForm *form;
    switch (op) {
    case 0x6C: case 0x6D: form = &clocks::ins; break;
    case 0x6E: case 0x6F: form = &clocks::outs; break;
    case 0xA4: case 0xA5: form = &clocks::movs; break;
    case 0xA6: case 0xA7: form = &clocks::cmps; break;
    case 0xAA: case 0xAB: form = &clocks::stos; break;
    case 0xAC: case 0xAD: form = &clocks::lods; break;
    default: form = &clocks::scas; break;
    }
    auto once = [&] {
        switch (op) {
        case 0x6C: case 0x6D: {
            uint32_t v = bus.in(uint16_t(r[edx]), bits) & mask_of(bits);
            wrb(bits, es, index_reg(edi), v);
            step_index(edi, delta);
            break;
        }
        case 0x6E: case 0x6F:
            bus.out(uint16_t(r[edx]), bits, rdb(bits, src_seg, index_reg(esi)));
            step_index(esi, delta);
            break;
        case 0xA4: case 0xA5:
            wrb(bits, es, index_reg(edi), rdb(bits, src_seg, index_reg(esi)));
            step_index(esi, delta);
            step_index(edi, delta);
            break;
        case 0xA6: case 0xA7: {
            uint32_t a = rdb(bits, src_seg, index_reg(esi));
            uint32_t b = rdb(bits, es, index_reg(edi));
            // CMPS subtracts the ES:DI element from the DS:SI one, and SCAS the ES:DI element from
            // the accumulator; only the flags are kept.
            alu(7, bits, a, b);
            step_index(esi, delta);
            step_index(edi, delta);
            break;
        }
        case 0xAA: case 0xAB:
            wrb(bits, es, index_reg(edi), getr(bits, eax));
            step_index(edi, delta);
            break;
        case 0xAC: case 0xAD:
            setr(bits, eax, rdb(bits, src_seg, index_reg(esi)));
            step_index(esi, delta);
            break;
        default:
            alu(7, bits, getr(bits, eax), rdb(bits, es, index_reg(edi)));
            step_index(edi, delta);
            break;
        }
    };
    if (!rep) {
        once();
        charge(form->single);
        eip = next_ip();
        return;
    }
    // A string instruction broken off between repetitions (the budget
    // spent) resumes without its setup again.
    bool resumed = rep_resumed && rep_cs == sel[cs] && rep_ip == ip0;
    rep_resumed = false;
    if (!resumed) charge(form->setup);
    const bool conditional = (op & 0xF6) == 0xA6;   // CMPS, SCAS
    // With a count of 0 the loop is not entered: the setup is charged, and memory, index registers
    // and flags stay as they are.
    uint32_t count = string_count();
    const bool movs_or_stos = op == 0xA4 || op == 0xA5 || op == 0xAA || op == 0xAB;
    while (count != 0) {
        if (movs_or_stos && rep_fast_copy(bytes, op >= 0xAA, count)) {
            set_string_count(count);
        } else {
            once();
            set_string_count(--count);
            charge(form->per);
            // The count has been reduced and the indexes stepped before this test, so after REPNE
            // SCASB finds its byte, DI points one past it.
            if (conditional && (rep == 0xF3 ? !zf() : zf())) break;
        }
        if (count != 0 && (clk >= limit || stop_requested)) {
            // Interrupts come between repetitions: the instruction runs on
            // from here when the run resumes.
            rep_resumed = true;
            rep_cs = sel[cs];
            rep_ip = ip0;
            // EIP stays on the instruction, prefixes included, so an interrupt taken now returns
            // to it and the remaining count carries on. general() counts each such stretch as an
            // instruction.
            eip = ip0;
            return;
        }
    }
    eip = next_ip();
}

// ---- two-byte opcodes -------------------------------------------------------

void Processor::State::exec_0f() {
    uint8_t op = f8();
    const unsigned ob = obits();
    const clocks::Form &row = clocks::two_byte[op];
    switch (op) {
    case 0x01: {
        Modrm m = modrm();
        const clocks::Form &f = clocks::descriptor[m.reg];
        switch (m.reg) {
        case 0: case 1: {   // SGDT, SIDT: limit, then a 24-bit base and a top byte a 386 stores as FFh
            need_mem(m);
            uint32_t lim = m.reg == 0 ? gdt_limit : idt_limit;
            uint32_t b = m.reg == 0 ? gdt_base : idt_base;
            wr<2>(m.seg, m.off, lim);
            wr<4>(m.seg, m.off + 2, ob == 16 ? (b & 0x00FFFFFF) | 0xFF000000u : b);
            break;
        }
        case 2: case 3: {
            need_mem(m);
            uint32_t lim = rd<2>(m.seg, m.off);
            uint32_t b = rd<4>(m.seg, m.off + 2);
            // With a 16-bit operand size only 24 bits of the base are loaded, the top byte
            // becoming 0.
            if (ob == 16) b &= 0x00FFFFFF;
            if (m.reg == 2) {
                gdt_limit = lim;
                gdt_base = b;
            } else {
                idt_limit = lim;
                idt_base = b;
            }
            break;
        }
        case 4:
            if (m.mem()) wr<2>(m.seg, m.off, cr0 & 0xFFFF);
            else setr(ob, m.rm, ob == 16 ? cr0 & 0xFFFF : cr0);
            break;
        case 6: {   // LMSW: sets PE, MP, EM, TS; cannot clear PE
            uint32_t v = get_rm(m, 16) & 0xF;
            // Thrown before cr0 changes, and general() moves EIP back, so whoever receives the
            // stop finds the machine just ahead of the switch. The same holds for MOV to CR0.
            if (v & cr0_pe) stop_with(Stop::protected_mode);
            cr0 = (cr0 & ~0xEu) | (v & 0xE);
            break;
        }
        default: invalid();
        }
        charge_form(f, m);
        break;
    }
    case 0x06:
        cr0 &= ~cr0_ts;
        charge(row.reg);
        break;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x26: {
        // Always 32 bits, and the mod field read as a register's.
        uint8_t b = f8();
        ++comps;
        unsigned reg = (b >> 3) & 7, rm = b & 7;
        unsigned c = row.reg;
        switch (op) {
        case 0x20:
            if (reg == 0) r[rm] = cr0;
            else if (reg == 2) r[rm] = cr2;
            else if (reg == 3) r[rm] = cr3;
            else invalid();
            break;
        case 0x22:
            if (reg == 0) {
                uint32_t v = r[rm];
                if (v & cr0_pe) stop_with(Stop::protected_mode);
                // Paging without protection is not a valid combination, and PE is known to be 0 at
                // this point.
                if (v & cr0_pg) throw Fault{vector_protection};
                cr0 = v;
            } else if (reg == 2) {
                cr2 = r[rm];
                c = clocks::mov_to_cr2;
            } else if (reg == 3) {
                cr3 = r[rm];
                c = clocks::mov_to_cr3;
            } else {
                invalid();
            }
            break;
        case 0x21:
            r[rm] = dr[reg];
            if (reg >= 6) c = clocks::mov_from_dr67;
            break;
        case 0x23:
            dr[reg] = r[rm];
            if (reg >= 6) c = clocks::mov_to_dr67;
            break;
        case 0x24: r[rm] = tr[reg]; break;
        default: tr[reg] = r[rm]; break;
        }
        settle();
        charge(c);
        break;
    }
    case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: case 0x86: case 0x87:
    case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F: {
        uint32_t d = imm(ob);
        if (cond(op & 15)) {
            jump_near(ip0 + n + d);
            charge(clocks::jcc_taken);
        } else {
            eip = next_ip();
            charge(clocks::jcc_not_taken);
        }
        return;
    }
    case 0x90: case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97:
    case 0x98: case 0x99: case 0x9A: case 0x9B: case 0x9C: case 0x9D: case 0x9E: case 0x9F: {
        Modrm m = modrm();
        set_rm(m, 8, cond(op & 15) ? 1 : 0);
        charge_form(row, m);
        break;
    }
    case 0xA0: case 0xA8:
        push(ob, sel[op == 0xA0 ? fs : gs]);
        charge(row.reg);
        break;
    case 0xA1: case 0xA9:
        load_seg(op == 0xA1 ? fs : gs, uint16_t(pop(ob)));
        charge(row.reg);
        break;
    case 0xA3: case 0xAB: case 0xB3: case 0xBB: case 0xBA: {
        Modrm m = modrm();
        unsigned action;   // 0 BT, 1 BTS, 2 BTR, 3 BTC
        int32_t bit;
        const clocks::Form *f = &row;
        if (op == 0xBA) {
            if (m.reg < 4) invalid();
            action = m.reg - 4;
            // An immediate bit number stays within the operand: 17 with a 16-bit operand means bit
            // 1.
            bit = int32_t(imm(8) & (ob - 1));
            f = &clocks::bit_imm[m.reg];
        } else {
            action = op == 0xA3 ? 0 : op == 0xAB ? 1 : op == 0xB3 ? 2 : 3;
            bit = ob == 16 ? int16_t(getr(16, m.reg)) : int32_t(r[m.reg]);
        }
        uint32_t v, mask;
        Modrm at = m;
        if (m.mem()) {
            // A register bit offset reaches past the addressed word,
            // forwards or backwards, in steps of the operand size.
            int32_t step = bit >> (ob == 16 ? 4 : 5);
            if (op != 0xBA) {
                at.off = m.off + uint32_t(step * int32_t(ob / 8));
                if (!a32) at.off &= 0xFFFF;
            }
            mask = 1u << (uint32_t(bit) & (ob - 1));
            v = rdb(ob, at.seg, at.off);
        } else {
            mask = 1u << (uint32_t(bit) & (ob - 1));
            v = getr(ob, m.rm);
        }
        bool was = v & mask;
        if (action != 0) {
            uint32_t nv = action == 1 ? v | mask : action == 2 ? v & ~mask : v ^ mask;
            set_rm(at, ob, nv);
        }
        // Set after the write, so that a fault leaves CF alone. set_flag() keeps the other five
        // flags.
        set_flag(flag_cf, was);
        charge_form(*f, m);
        break;
    }
    case 0xA4: case 0xA5: case 0xAC: case 0xAD: {
        Modrm m = modrm();
        uint32_t a = get_rm(m, ob);
        unsigned count = (op & 1) ? r[ecx] & 0xFF : imm(8);
        uint32_t res = shift_double(op < 0xA8, ob, a, getr(ob, m.reg), count);
        if (count & 31) set_rm(m, ob, res);
        charge_form(row, m);
        break;
    }
    case 0xAF: {
        Modrm m = modrm();
        uint32_t b = get_rm(m, ob);
        uint32_t a = getr(ob, m.reg);
        imul_into_reg(m, ob, a, b);
        break;
    }
    case 0xB2: case 0xB4: case 0xB5: {
        Modrm m = modrm();
        need_mem(m);
        uint32_t off = rdb(ob, m.seg, m.off);
        uint32_t s = rd<2>(m.seg, m.off + ob / 8);
        setr(ob, m.reg, off);
        load_seg(op == 0xB2 ? ss : op == 0xB4 ? fs : gs, uint16_t(s));
        charge(row.mem + extra);
        break;
    }
    case 0xB6: case 0xB7: case 0xBE: case 0xBF: {
        Modrm m = modrm();
        unsigned sbits = (op & 1) ? 16 : 8;
        uint32_t v = get_rm(m, sbits);
        if (op >= 0xBE) v = sbits == 8 ? uint32_t(int32_t(int8_t(v))) : uint32_t(int32_t(int16_t(v)));
        setr(ob, m.reg, v);
        charge_form(row, m);
        break;
    }
    case 0xBC: case 0xBD: {
        Modrm m = modrm();
        uint32_t v = get_rm(m, ob);
        unsigned passed = ob;
        // For a zero operand the destination register is left as it was and just ZF is set; the
        // scan is charged for the full width.
        if (v == 0) {
            set_flag(flag_zf, true);
        } else {
            unsigned idx = op == 0xBC ? unsigned(__builtin_ctz(v)) : 31 - unsigned(__builtin_clz(v));
            // The bits the scan passed over, which decide its cost. For 0100h in 16 bits both
            // directions find bit 8: BSF has passed 8 bits, BSR 15 - 8 = 7.
            passed = op == 0xBC ? idx : ob - 1 - idx;
            setr(ob, m.reg, idx);
            set_flag(flag_zf, false);
        }
        charge(clocks::bit_scan_base + clocks::bit_scan_per_bit * passed + (m.mem() ? extra : 0));
        break;
    }
    default: invalid();
    }
    eip = next_ip();
}

// ---- the interface ------------------------------------------------------------

Processor::Processor(Bus &bus, uint8_t *memory, uint32_t memory_bytes)
    : s_(std::make_unique<State>(bus, memory, std::min(memory_bytes, max_memory_bytes))) {}

Processor::~Processor() = default;

Registers Processor::registers() const {
    Registers out;
    for (int i = 0; i < 8; ++i) out.gpr[size_t(i)] = s_->r[i];
    out.eip = s_->eip;
    // Worked out on a copy: reading the flags from outside leaves the lazy state pending.
    out.eflags = s_->get_flags();
    for (int i = 0; i < 6; ++i) out.seg[size_t(i)] = s_->sel[i];
    out.cr0 = s_->cr0;
    return out;
}

void Processor::set_registers(const Registers &in) {
    for (int i = 0; i < 8; ++i) s_->r[i] = in.gpr[size_t(i)];
    s_->eip = in.eip;
    s_->set_flags(in.eflags);
    // Segments go through load_seg() so that the cached bases follow the selectors.
    for (int i = 0; i < 6; ++i) s_->load_seg(unsigned(i), in.seg[size_t(i)]);
    // PE is dropped because this processor has no protected mode; the instructions that would set
    // it end the run instead.
    s_->cr0 = in.cr0 & ~cr0_pe;
}

uint32_t Processor::gpr(Reg r) const { return s_->r[r]; }
void Processor::set_gpr(Reg r, uint32_t v) { s_->r[r] = v; }
uint16_t Processor::seg(Seg s) const { return s_->sel[s]; }
void Processor::set_seg(Seg s, uint16_t selector) { s_->load_seg(s, selector); }
uint32_t Processor::eip() const { return s_->eip; }
void Processor::set_eip(uint32_t ip) { s_->eip = ip; }
uint32_t Processor::eflags() const { return s_->get_flags(); }
void Processor::set_eflags(uint32_t flags) { s_->set_flags(flags); }
uint32_t Processor::cr0() const { return s_->cr0; }

void Processor::set_device_pages(uint32_t first, uint32_t bytes, bool device) {
    if (bytes == 0) return;
    // Pages are marked whole, from the one holding the first byte to the one holding the last, so
    // a range of one byte takes its entire page. Anything past the end of memory is cut off.
    uint32_t last = std::min((first + bytes - 1) / page_bytes, s_->mem_bytes / page_bytes - 1);
    for (uint32_t p = first / page_bytes; p <= last; ++p) {
        s_->direct[p] = device ? nullptr : s_->mem;
        // direct[] was changed just above, so fast[] has to be derived anew; with the watch on it
        // stays null.
        s_->remap(p);
    }
}

void Processor::set_watch(bool on) {
    // The count starts over only when the watch goes from off to on. Switching it off keeps the
    // recorded accesses, so they can still be read afterwards.
    if (on && !s_->watch) s_->ring_total = 0;
    s_->watch = on;
    for (uint32_t p = 0; p < max_pages; ++p) s_->remap(p);
}

bool Processor::watching() const { return s_->watch; }

std::size_t Processor::watched(std::array<Access, watch_kept> &out) const {
    std::size_t kept = std::size_t(std::min<uint64_t>(s_->ring_total, watch_kept));
    // Oldest first. In a ring of 4 after 6 accesses, 4 are kept and the copy starts at slot 6 - 4
    // = 2, giving slots 2, 3, 0, 1.
    for (std::size_t i = 0; i < kept; ++i) out[i] = s_->ring[(s_->ring_total - kept + i) % watch_kept];
    return kept;
}

uint64_t Processor::watched_total() const { return s_->ring_total; }

void Processor::set_intercept(uint8_t vector, bool on) { s_->intercept[vector] = on; }

// IF is not one of the lazy flags, so `flags` can be tested directly. The owner should ask here
// before calling enter_interrupt(), which checks neither IF nor the shadow.
bool Processor::interruptible() const { return (s_->flags & flag_if) && !s_->shadow; }

// Enters an interrupt between instructions, pushing the current EIP as the return address. Here a
// fault on the way in does not become a double fault as in deliver_fault(); it is reported as a
// shutdown with ESP put back.
StopInfo Processor::enter_interrupt(uint8_t vector) {
    StopInfo info;
    uint32_t sp = s_->r[esp];
    try {
        s_->enter(vector);
        s_->charge(clocks::interrupt_entry);
        s_->shadow = false;
        // The entry's clocks are charged as a whole, so the handler's first instruction does not
        // also pay for a transfer made before the interrupt.
        s_->m_owed = false;
    } catch (const Fault &) {
        s_->r[esp] = sp;
        info.why = Stop::shutdown;
    } catch (Halt &h) {
        s_->r[esp] = sp;
        info = h.info;
    }
    info.cs = s_->sel[cs];
    info.ip = s_->eip;
    return info;
}

StopInfo Processor::run(uint64_t clocks_budget) { return s_->run(clocks_budget); }

// The request is cleared first, so one made before the step has no effect on it.
StopInfo Processor::step() {
    s_->stop_requested = false;
    return s_->one();
}

void Processor::request_stop() {
    s_->stop_requested = true;
    // A clock count is never below 0, so every loop that compares with the limit ends at its next
    // boundary, and a REP instruction between repetitions. This is how a device can stop the run
    // from within a bus call.
    s_->limit = 0;
}

// Lets the machine add time of its own, such as I/O wait. During a bus call it takes effect at
// once, as the fast loop reloads its clock afterwards.
void Processor::charge(uint64_t clocks) { s_->clk += clocks; }
void Processor::set_fast_path(bool on) { s_->fast_path = on; }
uint64_t Processor::clocks() const { return s_->clk; }
uint64_t Processor::instructions() const { return s_->insns; }

}  // namespace vm::x86
