// The differential run: random instruction sequences executed by the
// interpreter and by the CPU library (Debian's unicorn, here a test oracle
// only), from the same random registers and memory, then compared register
// by register, flags under the flags both define, and memory byte by byte.
//
// The sequences are straight-line code in 16- and 32-bit operand and
// address forms, with segment overrides, and forward Jcc/JCXZ that skip the
// instruction after them. The generator tracks which flags are defined:
// an instruction that reads a flag a previous one left undefined (ADC after
// MUL's SF, a SETO after a multi-bit shift) is not emitted, and the final
// flags are compared only where defined. What the library is never fed:
// FF /3 and FF /5 with a register operand (unicorn 2.0.1 aborts the
// process), HLT, INT, port I/O, ESC, far transfers and the system
// instructions. A sequence is cut where the interpreter faults (a 386's
// segment-limit faults, which the library does not model, a divide error):
// both run up to that instruction.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vm/cpu/x86.h"

namespace x86diff {

using namespace vm::x86;

constexpr uint32_t space_bytes = max_memory_bytes;   // both see 1 MiB + 64 KB (A20 on)
constexpr uint16_t code_seg = 0x7000;                // code lives at 70000h-7FFFFh

// A byte source: the fuzzer's input, or a seeded generator.
class Source {
public:
    explicit Source(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    Source(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    uint32_t next() {
        if (data_) {
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i) v = (v << 8) | (pos_ < size_ ? data_[pos_++] : 0);
            return v;
        }
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return uint32_t((state_ * 0x2545F4914F6CDD1Dull) >> 32);
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
    bool chance(uint32_t in) { return below(in) == 0; }
    bool exhausted() const { return data_ && pos_ >= size_; }

private:
    const uint8_t *data_ = nullptr;
    std::size_t size_ = 0, pos_ = 0;
    uint64_t state_ = 0;
};

// ---- the forms --------------------------------------------------------------

constexpr uint16_t F_C = flag_cf, F_P = flag_pf, F_A = flag_af, F_Z = flag_zf, F_S = flag_sf, F_O = flag_of;
constexpr uint16_t F_ALL = F_C | F_P | F_A | F_Z | F_S | F_O;
constexpr uint16_t F_SZP = F_S | F_Z | F_P;

enum class Arg : uint8_t {
    none,
    modrm,        // ModRM
    modrm_mem,    // ModRM, memory operand only
    modrm_i8,     // ModRM, imm8
    modrm_iv,     // ModRM, imm16/32
    i8,
    iv,
    i16_i8,       // ENTER
    shift_i8,     // ModRM, a shift count the generator picks
};

struct Form {
    uint8_t op0, op1;       // op1 only after 0Fh
    bool two_byte;
    Arg arg;
    int8_t reg;             // ModRM reg forced (-1: any)
    uint16_t reads;         // flags read
    uint16_t writes;        // flags left defined
    uint16_t undef;         // flags left undefined
    bool word;              // the operand is 16/32 (for shifts)
};

constexpr int8_t any = -1;

// clang-format off
const std::vector<Form> &forms() {
    static const std::vector<Form> f = [] {
        std::vector<Form> v;
        auto add = [&](Form x) { v.push_back(x); };
        for (uint8_t op = 0; op < 8; ++op) {
            uint8_t b = uint8_t(op * 8);
            uint16_t reads = (op == 2 || op == 3) ? F_C : 0;
            bool logic = op == 1 || op == 4 || op == 6;
            uint16_t undef = logic ? F_A : 0;
            uint16_t writes = uint16_t(F_ALL & ~undef);
            for (uint8_t k = 0; k < 4; ++k) add({uint8_t(b + k), 0, false, Arg::modrm, any, reads, writes, undef, false});
            add({uint8_t(b + 4), 0, false, Arg::i8, any, reads, writes, undef, false});
            add({uint8_t(b + 5), 0, false, Arg::iv, any, reads, writes, undef, false});
            add({0x80, 0, false, Arg::modrm_i8, int8_t(op), reads, writes, undef, false});
            add({0x81, 0, false, Arg::modrm_iv, int8_t(op), reads, writes, undef, false});
            add({0x83, 0, false, Arg::modrm_i8, int8_t(op), reads, writes, undef, false});
        }
        add({0x27, 0, false, Arg::none, any, F_A | F_C, F_SZP | F_A | F_C, F_O, false});   // DAA
        add({0x2F, 0, false, Arg::none, any, F_A | F_C, F_SZP | F_A | F_C, F_O, false});   // DAS
        add({0x37, 0, false, Arg::none, any, F_A, F_A | F_C, F_O | F_SZP, false});          // AAA
        add({0x3F, 0, false, Arg::none, any, F_A, F_A | F_C, F_O | F_SZP, false});          // AAS
        for (uint8_t r = 0; r < 8; ++r) {
            add({uint8_t(0x40 + r), 0, false, Arg::none, any, 0, uint16_t(F_ALL & ~F_C), 0, false});   // INC
            add({uint8_t(0x48 + r), 0, false, Arg::none, any, 0, uint16_t(F_ALL & ~F_C), 0, false});   // DEC
            add({uint8_t(0x50 + r), 0, false, Arg::none, any, 0, 0, 0, false});                         // PUSH
            add({uint8_t(0x58 + r), 0, false, Arg::none, any, 0, 0, 0, false});                         // POP
            add({uint8_t(0x90 + r), 0, false, Arg::none, any, 0, 0, 0, false});                         // XCHG
            add({uint8_t(0xB0 + r), 0, false, Arg::i8, any, 0, 0, 0, false});
            add({uint8_t(0xB8 + r), 0, false, Arg::iv, any, 0, 0, 0, false});
        }
        add({0x60, 0, false, Arg::none, any, 0, 0, 0, false});   // PUSHA
        add({0x61, 0, false, Arg::none, any, 0, 0, 0, false});   // POPA
        add({0x68, 0, false, Arg::iv, any, 0, 0, 0, false});
        add({0x6A, 0, false, Arg::i8, any, 0, 0, 0, false});
        add({0x69, 0, false, Arg::modrm_iv, any, 0, F_C | F_O, F_SZP | F_A, false});   // IMUL
        add({0x6B, 0, false, Arg::modrm_i8, any, 0, F_C | F_O, F_SZP | F_A, false});
        add({0x84, 0, false, Arg::modrm, any, 0, uint16_t(F_ALL & ~F_A), F_A, false});
        add({0x85, 0, false, Arg::modrm, any, 0, uint16_t(F_ALL & ~F_A), F_A, false});
        for (uint8_t op = 0x86; op <= 0x8B; ++op) add({op, 0, false, Arg::modrm, any, 0, 0, 0, false});
        for (int8_t s = 0; s < 6; ++s) add({0x8C, 0, false, Arg::modrm, s, 0, 0, 0, false});
        add({0x8D, 0, false, Arg::modrm_mem, any, 0, 0, 0, false});
        for (int8_t s : {0, 3, 4, 5}) add({0x8E, 0, false, Arg::modrm, s, 0, 0, 0, false});   // ES DS FS GS
        add({0x8F, 0, false, Arg::modrm, 0, 0, 0, 0, false});
        add({0x98, 0, false, Arg::none, any, 0, 0, 0, false});
        add({0x99, 0, false, Arg::none, any, 0, 0, 0, false});
        add({0x9C, 0, false, Arg::none, any, F_ALL, 0, 0, false});   // PUSHF: every flag shows
        add({0x9E, 0, false, Arg::none, any, 0, uint16_t(F_ALL & ~F_O), 0, false});   // SAHF
        add({0x9F, 0, false, Arg::none, any, uint16_t(F_ALL & ~F_O), 0, 0, false});   // LAHF
        for (uint8_t op = 0xA0; op <= 0xA3; ++op) add({op, 0, false, Arg::iv, any, 0, 0, 0, false});   // moffs (sized by 67h, fixed below)
        for (uint8_t op = 0xA4; op <= 0xAF; ++op) {
            if (op == 0xA8) { add({op, 0, false, Arg::i8, any, 0, uint16_t(F_ALL & ~F_A), F_A, false}); continue; }
            if (op == 0xA9) { add({op, 0, false, Arg::iv, any, 0, uint16_t(F_ALL & ~F_A), F_A, false}); continue; }
            bool compares = op == 0xA6 || op == 0xA7 || op == 0xAE || op == 0xAF;
            add({op, 0, false, Arg::none, any, 0, uint16_t(compares ? F_ALL : 0), 0, false});
        }
        for (uint8_t op : {uint8_t(0xC0), uint8_t(0xC1), uint8_t(0xD0), uint8_t(0xD1), uint8_t(0xD2), uint8_t(0xD3)})
            for (int8_t r = 0; r < 8; ++r)
                add({op, 0, false, Arg::shift_i8, r, uint16_t(r == 2 || r == 3 ? F_C : 0), 0, 0, bool(op & 1)});
        add({0xC6, 0, false, Arg::modrm_i8, 0, 0, 0, 0, false});
        add({0xC7, 0, false, Arg::modrm_iv, 0, 0, 0, 0, false});
        add({0xC4, 0, false, Arg::modrm_mem, any, 0, 0, 0, false});   // LES
        add({0xC5, 0, false, Arg::modrm_mem, any, 0, 0, 0, false});   // LDS
        add({0xC8, 0, false, Arg::i16_i8, any, 0, 0, 0, false});      // ENTER
        add({0xC9, 0, false, Arg::none, any, 0, 0, 0, false});        // LEAVE
        add({0xD4, 0, false, Arg::i8, any, 0, F_SZP, F_O | F_A | F_C, false});   // AAM (not 0)
        add({0xD5, 0, false, Arg::i8, any, 0, F_SZP, F_O | F_A | F_C, false});   // AAD
        add({0xD7, 0, false, Arg::none, any, 0, 0, 0, false});        // XLAT
        add({0xF5, 0, false, Arg::none, any, F_C, F_C, 0, false});    // CMC
        for (uint8_t op : {uint8_t(0xF8), uint8_t(0xF9)}) add({op, 0, false, Arg::none, any, 0, F_C, 0, false});
        for (uint8_t op : {uint8_t(0xFC), uint8_t(0xFD)}) add({op, 0, false, Arg::none, any, 0, 0, 0, false});
        for (uint8_t op : {uint8_t(0xF6), uint8_t(0xF7)}) {
            add({op, 0, false, Arg::modrm_iv, 0, 0, uint16_t(F_ALL & ~F_A), F_A, false});   // TEST (imm by width, fixed below)
            add({op, 0, false, Arg::modrm, 2, 0, 0, 0, false});                             // NOT
            add({op, 0, false, Arg::modrm, 3, 0, F_ALL, 0, false});                         // NEG
            add({op, 0, false, Arg::modrm, 4, 0, F_C | F_O, F_SZP | F_A, false});           // MUL
            add({op, 0, false, Arg::modrm, 5, 0, F_C | F_O, F_SZP | F_A, false});           // IMUL
            add({op, 0, false, Arg::modrm, 6, 0, 0, F_ALL, false});                         // DIV
            add({op, 0, false, Arg::modrm, 7, 0, 0, F_ALL, false});                         // IDIV
        }
        for (int8_t r : {0, 1}) {
            add({0xFE, 0, false, Arg::modrm, r, 0, uint16_t(F_ALL & ~F_C), 0, false});
            add({0xFF, 0, false, Arg::modrm, r, 0, uint16_t(F_ALL & ~F_C), 0, false});
        }
        add({0xFF, 0, false, Arg::modrm, 6, 0, 0, 0, false});   // PUSH r/m
        // Two-byte forms.
        for (uint8_t c = 0; c < 16; ++c) add({0x0F, uint8_t(0x90 + c), true, Arg::modrm, any, F_ALL, 0, 0, false});   // SETcc (reads fixed below)
        add({0x0F, 0xA0, true, Arg::none, any, 0, 0, 0, false});
        add({0x0F, 0xA1, true, Arg::none, any, 0, 0, 0, false});
        add({0x0F, 0xA8, true, Arg::none, any, 0, 0, 0, false});
        add({0x0F, 0xA9, true, Arg::none, any, 0, 0, 0, false});
        for (uint8_t op : {uint8_t(0xA3), uint8_t(0xAB), uint8_t(0xB3), uint8_t(0xBB)})
            add({0x0F, op, true, Arg::modrm, any, 0, F_C, uint16_t(F_ALL & ~F_C), false});
        for (int8_t r = 4; r < 8; ++r) add({0x0F, 0xBA, true, Arg::modrm_i8, r, 0, F_C, uint16_t(F_ALL & ~F_C), false});
        add({0x0F, 0xA4, true, Arg::shift_i8, any, 0, 0, 0, true});   // SHLD imm
        add({0x0F, 0xAC, true, Arg::shift_i8, any, 0, 0, 0, true});   // SHRD imm
        add({0x0F, 0xAF, true, Arg::modrm, any, 0, F_C | F_O, F_SZP | F_A, false});
        add({0x0F, 0xB4, true, Arg::modrm_mem, any, 0, 0, 0, false});   // LFS
        add({0x0F, 0xB5, true, Arg::modrm_mem, any, 0, 0, 0, false});   // LGS
        for (uint8_t op : {uint8_t(0xB6), uint8_t(0xB7), uint8_t(0xBE), uint8_t(0xBF)})
            add({0x0F, op, true, Arg::modrm, any, 0, 0, 0, false});
        add({0x0F, 0xBC, true, Arg::modrm, any, 0, F_Z, uint16_t(F_ALL & ~F_Z), false});
        add({0x0F, 0xBD, true, Arg::modrm, any, 0, F_Z, uint16_t(F_ALL & ~F_Z), false});
        return v;
    }();
    return f;
}
// clang-format on

// The flags a condition code reads.
inline uint16_t cond_reads(unsigned cc) {
    switch (cc >> 1) {
    case 0: return F_O;
    case 1: return F_C;
    case 2: return F_Z;
    case 3: return F_C | F_Z;
    case 4: return F_S;
    case 5: return F_P;
    case 6: return F_S | F_O;
    default: return F_S | F_O | F_Z;
    }
}

// ---- one case ------------------------------------------------------------------

struct Case {
    Registers regs;
    std::vector<uint8_t> code;   // at code_seg:regs.eip
    // The flags defined where each instruction starts, by its offset in
    // `code` (the HLT's included); 0 elsewhere.
    std::vector<uint16_t> defined_at;
    // Background memory is the shared random fill; these bytes go over it.
    std::vector<std::pair<uint32_t, uint8_t>> patches;
};

class Generator {
public:
    explicit Generator(Source &src) : s_(src) {}

    Case make(unsigned instructions) {
        Case c;
        for (unsigned i = 0; i < 8; ++i) c.regs.gpr[i] = reg_value();
        c.regs.gpr[esp] = (s_.next() & 0xFFFE) | 0x0100;   // even, a little room
        if (s_.chance(8)) c.regs.gpr[esp] = s_.next() & 0xFFFF;
        c.regs.eip = s_.below(0x8000);
        c.regs.eflags = (s_.next() & (F_ALL | flag_df)) | flag_reserved_one;
        c.regs.seg[cs] = code_seg;
        for (Seg sg : {es, ss, ds, fs, gs}) c.regs.seg[sg] = uint16_t(s_.chance(4) ? s_.next() : s_.below(0x6000));
        defined_ = F_ALL;
        defined_at_ = &c.defined_at;
        for (unsigned i = 0; i < instructions && c.code.size() < 0x400 && !s_.exhausted(); ++i) emit(c.code);
        mark(c.code);
        c.code.push_back(0xF4);
        return c;
    }

private:
    Source &s_;
    uint16_t defined_ = F_ALL;
    std::vector<uint16_t> *defined_at_ = nullptr;

    // An instruction starts here, with the flags defined as they are now.
    void mark(const std::vector<uint8_t> &out) {
        defined_at_->resize(out.size() + 1, 0);
        (*defined_at_)[out.size()] = defined_;
    }

    uint32_t reg_value() {
        switch (s_.below(4)) {
        case 0: return s_.next();
        case 1: return s_.next() & 0xFFFF;
        case 2: return s_.below(0x100);
        default: return s_.chance(2) ? 0 : 0xFFFF;
        }
    }
    void imm_bytes(std::vector<uint8_t> &out, unsigned bytes) {
        uint32_t v = s_.chance(4) ? s_.below(4) : s_.next();
        for (unsigned i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    void modrm_bytes(std::vector<uint8_t> &out, bool a32, int8_t reg, bool mem_only) {
        unsigned mod = s_.below(4);
        if (mem_only && mod == 3) mod = s_.below(3);
        unsigned r = reg >= 0 ? unsigned(reg) : s_.below(8);
        unsigned rm = s_.below(8);
        out.push_back(uint8_t((mod << 6) | (r << 3) | rm));
        if (mod == 3) return;
        if (!a32) {
            if (mod == 0 && rm == 6) imm_bytes(out, 2);
            else if (mod == 1) imm_bytes(out, 1);
            else if (mod == 2) imm_bytes(out, 2);
            return;
        }
        unsigned base = rm;
        if (rm == 4) {
            uint8_t sib = uint8_t(s_.next());
            out.push_back(sib);
            base = sib & 7;
        }
        if (mod == 0 && base == 5) imm_bytes(out, 4);
        else if (mod == 1) imm_bytes(out, 1);
        else if (mod == 2) imm_bytes(out, 4);
    }

    // Appends one instruction (or a Jcc and the instruction it skips).
    void emit(std::vector<uint8_t> &out, bool may_skip = true) {
        if (may_skip && s_.chance(10)) {
            emit_skip(out);
            return;
        }
        const auto &all = forms();
        for (int tries = 0; tries < 50; ++tries) {
            const Form &f = all[s_.below(uint32_t(all.size()))];
            uint16_t reads = f.reads;
            if (f.two_byte && f.op1 >= 0x90 && f.op1 <= 0x9F) reads = cond_reads(f.op1 & 15);
            if (reads & ~defined_) continue;
            encode(out, f);
            return;
        }
    }

    void emit_skip(std::vector<uint8_t> &out) {
        unsigned cc = s_.below(16);
        bool jcxz = s_.chance(6);
        if (!jcxz && (cond_reads(cc) & ~defined_)) return;
        mark(out);
        bool a32 = jcxz && s_.chance(2);
        if (a32) out.push_back(0x67);
        out.push_back(jcxz ? 0xE3 : uint8_t(0x70 + cc));
        out.push_back(0);
        std::size_t after = out.size();
        uint16_t before = defined_;
        emit(out, false);
        // The skipped instruction may or may not have run: its flags are
        // defined afterwards only where both paths define them alike.
        uint16_t ran = defined_;
        defined_ = uint16_t(before & ran);
        out[after - 1] = uint8_t(out.size() - after);
    }

    void encode(std::vector<uint8_t> &out, const Form &f) {
        bool o32 = s_.chance(3), a32 = s_.chance(4);
        // A 32-bit ENTER on the 16-bit stack: the library pushes ESP's upper
        // half in the frame pointer, where the processor's pseudocode has SP.
        if (!f.two_byte && f.op0 == 0xC8) o32 = false;
        bool string = !f.two_byte && f.op0 >= 0xA4 && f.op0 <= 0xAF && f.op0 != 0xA8 && f.op0 != 0xA9;
        bool rep = string && s_.chance(2);
        mark(out);
        if (rep) {
            // A small count first, in CX or ECX as the address size picks.
            if (a32) out.insert(out.end(), {0x66, 0xB9});
            else out.push_back(0xB9);
            uint32_t n = s_.below(20);
            rep_count_zero = n == 0;
            for (unsigned i = 0; i < (a32 ? 4u : 2u); ++i) out.push_back(uint8_t(n >> (8 * i)));
            mark(out);
        }
        if (s_.chance(5)) {
            static constexpr uint8_t segs[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};
            out.push_back(segs[s_.below(6)]);
        }
        if (o32) out.push_back(0x66);
        if (a32) out.push_back(0x67);
        bool compares = f.op0 == 0xA6 || f.op0 == 0xA7 || f.op0 == 0xAE || f.op0 == 0xAF;
        if (rep) out.push_back(compares ? (s_.chance(2) ? 0xF2 : 0xF3) : 0xF3);
        out.push_back(f.op0);
        if (f.two_byte) out.push_back(f.op1);
        bool word = f.two_byte ? true : (f.op0 & 1) != 0;
        unsigned ob = o32 ? 4 : 2;
        uint16_t writes = f.writes, undef = f.undef;
        switch (f.arg) {
        case Arg::none: break;
        case Arg::modrm: modrm_bytes(out, a32, f.reg, false); break;
        case Arg::modrm_mem: modrm_bytes(out, a32, f.reg, true); break;
        case Arg::modrm_i8: modrm_bytes(out, a32, f.reg, false); imm_bytes(out, 1); break;
        case Arg::modrm_iv: {
            modrm_bytes(out, a32, f.reg, false);
            bool byte_op = !f.two_byte && (f.op0 == 0x80 || f.op0 == 0xC6 || f.op0 == 0xF6);
            imm_bytes(out, byte_op ? 1 : ob);
            break;
        }
        case Arg::i8:
            if (f.op0 == 0xD4) out.push_back(uint8_t(1 + s_.below(255)));   // AAM 0 faults
            else imm_bytes(out, 1);
            break;
        case Arg::iv: {
            bool moffs = !f.two_byte && f.op0 >= 0xA0 && f.op0 <= 0xA3;
            bool byte_op = !f.two_byte && ((f.op0 < 0x40 && (f.op0 & 7) == 4) || (f.op0 >= 0xB0 && f.op0 < 0xB8));
            imm_bytes(out, moffs ? (a32 ? 4 : 2) : byte_op ? 1 : ob);
            break;
        }
        case Arg::i16_i8:
            imm_bytes(out, 2);
            out.push_back(uint8_t(s_.below(4)));
            break;
        case Arg::shift_i8: shift_form(out, f, a32, o32, word, writes, undef); break;
        }
        // A REPE/REPNE compare with a count of 0 compares nothing.
        if (rep && rep_count_zero) writes = 0;
        defined_ = uint16_t((defined_ | writes) & ~undef);
    }
    bool rep_count_zero = false;

    // Shifts, rotates and double shifts: which flags are defined depends on
    // the count, so the count is known (1, or an immediate); by CL the
    // count is not, and every flag is left undefined. 16-bit double shifts
    // by more than 16 have no defined result and are not made.
    void shift_form(std::vector<uint8_t> &out, const Form &f, bool a32, bool o32, bool word, uint16_t &writes,
                    uint16_t &undef) {
        unsigned bits = word ? (o32 ? 32 : 16) : 8;
        if (f.two_byte) {
            modrm_bytes(out, a32, any, false);
            unsigned count = s_.below(bits == 32 ? 32 : 16);
            out.push_back(uint8_t(count));
            writes = count ? uint16_t(F_SZP | F_C) : 0;
            undef = count ? uint16_t(F_O | F_A) : 0;
            return;
        }
        unsigned op = unsigned(f.reg);
        modrm_bytes(out, a32, f.reg, false);
        unsigned count;
        if (f.op0 == 0xD2 || f.op0 == 0xD3) {
            writes = 0;
            undef = F_ALL;
            return;
        }
        if (f.op0 == 0xD0 || f.op0 == 0xD1) {
            count = 1;
        } else {
            count = s_.below(s_.chance(4) ? 256 : 33);
            out.push_back(uint8_t(count));
        }
        unsigned c = count & 31;
        writes = undef = 0;
        if (c == 0) return;
        switch (op) {
        case 0: case 1: {   // ROL ROR
            writes = F_C | F_O;
            if (c != 1) undef = F_O;
            if (c % bits == 0) undef |= F_C;
            break;
        }
        case 2: case 3:     // RCL RCR
            writes = F_C | F_O;
            if (c != 1) undef = F_O;
            if (c % (bits + 1) == 0) undef |= F_C | F_O;
            break;
        default:            // SHL SHR SAL SAR
            writes = F_SZP | F_C | F_O;
            undef = F_A;
            if (c != 1) undef |= F_O;
            if (c >= bits && op != 7) undef |= F_C;
            break;
        }
    }
};

// ---- the two processors ---------------------------------------------------------

// A bus with nothing on it: the sequences do no port I/O and claim nothing.
struct NoBus : Bus {
    uint32_t in(uint16_t, unsigned) override { return 0xFFFFFFFFu; }
    void out(uint16_t, unsigned, uint32_t) override {}
    uint8_t read(uint32_t) override { return 0xFF; }
    void write(uint32_t, uint8_t) override {}
};

struct Outcome {
    Registers regs;
    unsigned ran = 0;       // instructions run before the end or the cut
    uint32_t end_linear = 0;
};

inline void place(std::vector<uint8_t> &mem, const std::vector<uint8_t> &background, const Case &c) {
    std::memcpy(mem.data(), background.data(), space_bytes);
    for (const auto &[a, v] : c.patches) mem[a] = v;
    uint32_t at = (uint32_t(code_seg) << 4) + c.regs.eip;
    // A case may have no code (the generator's empty input, or a case that
    // brings its code as patches): memcpy takes no null source.
    if (!c.code.empty()) std::memcpy(mem.data() + at, c.code.data(), c.code.size());
}

// Where the run ended, as the IP of the instruction not run (the HLT is
// run by ours and not by the library, which stops before it).
inline uint32_t ip_at_end(const Processor &cpu, uint32_t end_linear) {
    return end_linear - (uint32_t(cpu.seg(cs)) << 4);
}

inline Outcome run_ours(std::vector<uint8_t> &mem, const Case &c, unsigned most = ~0u) {
    NoBus bus;
    Processor cpu(bus, mem.data(), space_bytes);
    for (int v = 0; v < 256; ++v) cpu.set_intercept(uint8_t(v), true);
    cpu.set_registers(c.regs);
    Outcome o;
    for (;;) {
        uint32_t ip = cpu.eip();
        uint16_t at_cs = cpu.seg(cs);
        if (o.ran == most) {
            o.end_linear = (uint32_t(at_cs) << 4) + ip;
            break;
        }
        StopInfo s = cpu.step();
        if (s.why != Stop::none) {
            // The HLT at the end, a fault, or a stop: the run is cut here.
            o.end_linear = (uint32_t(at_cs) << 4) + ip;
            break;
        }
        ++o.ran;
    }
    o.regs = cpu.registers();
    o.regs.eip = ip_at_end(cpu, o.end_linear);
    return o;
}

class Oracle {
public:
    Oracle() {
        ok_ = uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) == UC_ERR_OK &&
              uc_mem_map_ptr(uc_, 0, space_bytes, UC_PROT_ALL, mem_.data()) == UC_ERR_OK;
    }
    // The library's memory: the buffer it runs on.
    std::vector<uint8_t> &memory() { return mem_; }
    ~Oracle() {
        if (uc_) uc_close(uc_);
    }
    Oracle(const Oracle &) = delete;
    Oracle &operator=(const Oracle &) = delete;
    bool ok() const { return ok_; }

    // Runs from the case's state until the linear address where ours ended.
    bool run(const Case &c, uint32_t until, Registers &out) {
        // The blocks translated from the last case's code (a flush of them
        // all costs the library about 0.2 s; the code segment's are enough).
        uint64_t code_first = uint64_t(code_seg) << 4;
        uc_ctl_remove_cache(uc_, code_first, code_first + 0x10000);
        static constexpr int gpr_ids[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                                           UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
        static constexpr int seg_ids[6] = {UC_X86_REG_ES, UC_X86_REG_CS, UC_X86_REG_SS,
                                           UC_X86_REG_DS, UC_X86_REG_FS, UC_X86_REG_GS};
        for (int i = 0; i < 8; ++i) set(gpr_ids[i], c.regs.gpr[size_t(i)]);
        for (int i = 0; i < 6; ++i) set(seg_ids[i], c.regs.seg[size_t(i)]);
        set(UC_X86_REG_EFLAGS, c.regs.eflags);
        set(UC_X86_REG_EIP, c.regs.eip);
        uint64_t begin = (uint64_t(code_seg) << 4) + c.regs.eip;
        if (begin != until) {
            // A count large enough for any sequence that agrees with ours,
            // so that one that does not still ends.
            uc_err e = uc_emu_start(uc_, begin, until, 0, 1'000'000);
            if (e != UC_ERR_OK) return false;
        }
        for (int i = 0; i < 8; ++i) out.gpr[size_t(i)] = get(gpr_ids[i]);
        for (int i = 0; i < 6; ++i) out.seg[size_t(i)] = uint16_t(get(seg_ids[i]));
        out.eflags = get(UC_X86_REG_EFLAGS);
        out.eip = get(UC_X86_REG_EIP);
        return true;
    }

private:
    std::vector<uint8_t> mem_ = std::vector<uint8_t>(space_bytes);
    uc_engine *uc_ = nullptr;
    bool ok_ = false;
    void set(int id, uint32_t v) { uc_reg_write(uc_, id, &v); }
    uint32_t get(int id) {
        uint32_t v = 0;
        uc_reg_read(uc_, id, &v);
        return v;
    }
};

inline std::string hex_bytes(const std::vector<uint8_t> &b) {
    std::string s;
    char t[4];
    for (uint8_t x : b) {
        std::snprintf(t, sizeof t, "%02X ", x);
        s += t;
    }
    return s;
}

inline std::string memory_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (std::memcmp(a.data(), b.data(), space_bytes) == 0) return "";
    for (uint32_t i = 0; i < space_bytes; ++i)
        if (a[i] != b[i]) {
            char t[48];
            std::snprintf(t, sizeof t, "[%06X] %02X vs %02X; ", i, a[i], b[i]);
            return t;
        }
    return "";
}

// Flags only count where they differ under the mask; differences(), which
// cannot know it for a prefix of the case, leaves them to this.
inline std::string flags_note(const Outcome &, const Registers &) { return ""; }

inline std::string flags_difference(class Oracle &oracle, const std::vector<uint8_t> &background, const Case &c,
                                    uint32_t mask, unsigned most);

// What differs between the two after running a case (up to `most`
// instructions of ours); empty when they agree.
inline std::string differences(Oracle &oracle, const std::vector<uint8_t> &background, const Case &c,
                               unsigned most, unsigned *ran = nullptr) {
    static std::vector<uint8_t> ours_mem(space_bytes);
    std::vector<uint8_t> &theirs_mem = oracle.memory();
    place(ours_mem, background, c);
    place(theirs_mem, background, c);
    Outcome ours = run_ours(ours_mem, c, most);
    if (ran) *ran = ours.ran;
    Registers theirs;
    if (!oracle.run(c, ours.end_linear, theirs)) return "the library failed to run the case";
    std::string diff;
    char t[96];
    static const char *names[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    for (int i = 0; i < 8; ++i)
        if (ours.regs.gpr[size_t(i)] != theirs.gpr[size_t(i)]) {
            std::snprintf(t, sizeof t, "%s %08X vs %08X; ", names[i], ours.regs.gpr[size_t(i)], theirs.gpr[size_t(i)]);
            diff += t;
        }
    static const char *seg_names[6] = {"es", "cs", "ss", "ds", "fs", "gs"};
    for (int i = 0; i < 6; ++i)
        if (ours.regs.seg[size_t(i)] != theirs.seg[size_t(i)]) {
            std::snprintf(t, sizeof t, "%s %04X vs %04X; ", seg_names[i], ours.regs.seg[size_t(i)], theirs.seg[size_t(i)]);
            diff += t;
        }
    if ((ours.regs.eip & 0xFFFF) != (theirs.eip & 0xFFFF)) {
        std::snprintf(t, sizeof t, "ip %04X vs %04X; ", ours.regs.eip, theirs.eip);
        diff += t;
    }
    return diff + memory_difference(ours_mem, theirs_mem) + (ours.regs.eflags != theirs.eflags ? flags_note(ours, theirs) : "");
}

// Runs one case on both; returns what differed (empty when they agree),
// with the first instruction after which they do.
inline std::string compare(Oracle &oracle, const std::vector<uint8_t> &background, const Case &c) {
    // Ours first alone: how many instructions run before the end or a
    // fault. A fault in a REP string instruction leaves the repetitions
    // made, as a 386 does; both then run only up to that instruction.
    static std::vector<uint8_t> scratch(space_bytes);
    place(scratch, background, c);
    Outcome alone = run_ours(scratch, c);
    unsigned ran = alone.ran;
    std::string diff = differences(oracle, background, c, ran);
    uint32_t end_off = alone.end_linear - ((uint32_t(code_seg) << 4) + c.regs.eip);
    uint32_t mask = (end_off < c.defined_at.size() ? c.defined_at[end_off] : 0) | flag_df;
    if (diff.empty()) {
        diff = flags_difference(oracle, background, c, mask, ran);
        if (diff.empty()) return diff;
    }
    // The first instruction after which they differ (flags aside).
    unsigned first = ran;
    for (unsigned k = 1; k <= ran; ++k)
        if (!differences(oracle, background, c, k).empty()) {
            first = k;
            break;
        }
    char t[64];
    std::snprintf(t, sizeof t, " (from instruction %u of %u) in ", first, ran);
    return diff + t + hex_bytes(c.code);
}

inline std::string flags_difference(Oracle &oracle, const std::vector<uint8_t> &background, const Case &c,
                                    uint32_t mask, unsigned most) {
    static std::vector<uint8_t> ours_mem(space_bytes);
    place(ours_mem, background, c);
    place(oracle.memory(), background, c);
    Outcome ours = run_ours(ours_mem, c, most);
    Registers theirs;
    if (!oracle.run(c, ours.end_linear, theirs)) return "the library failed to run the case";
    if ((ours.regs.eflags & mask) == (theirs.eflags & mask)) return "";
    char t[96];
    std::snprintf(t, sizeof t, "flags %04X vs %04X (compared %04X); ", ours.regs.eflags, theirs.eflags, mask);
    return t;
}

inline std::vector<uint8_t> background_fill(uint64_t seed) {
    Source s(seed);
    std::vector<uint8_t> b(space_bytes);
    for (uint32_t i = 0; i < space_bytes; i += 4) {
        uint32_t v = s.next();
        std::memcpy(&b[i], &v, 4);
    }
    return b;
}

}  // namespace x86diff
