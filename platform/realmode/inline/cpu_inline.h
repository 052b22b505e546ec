// The real-mode build's half of platform/cpu.h: the interrupt flag, far
// memory, far spans and the wait are the instructions themselves, inline in
// the caller; the far pointer a record stores is its four-byte form.
//
// The compiler's code runs with DS = ES = SS = DGROUP (see
// platform/realmode/README.md, "Memory model"). Far memory is reached
// through the two segment registers the compiler never uses: GS for a
// single access (loaded by the access itself) and FS for a span (loaded
// once). The interrupt entries save and restore both, so an interrupt that
// falls between the load and the access does not change what it reaches.
#pragma once

#include <bit>

extern "C" uint16_t rm_int_sp;

namespace cpu {

// DS, the segment of all of the program's data in the real-mode build.
uint16_t data_segment();

// The real-mode form: the offset word, then the segment word; 0:0 for
// null. A pointer to the program's own data takes DS. Packed, so that the
// records holding one lay it out at any offset. It does not convert back
// to a data pointer, which could reach DGROUP only.
template <class T>
struct __attribute__((packed)) far_data {
    uint16_t off;
    uint16_t seg;

    far_data() = default;
    constexpr far_data(std::nullptr_t) : off(0), seg(0) {}
    far_data(T *p) : off(uint16_t(reinterpret_cast<uintptr_t>(p))), seg(p != nullptr ? data_segment() : 0) {}
    template <class U>
        requires(!std::is_same_v<U, T> && std::is_convertible_v<U *, T *>)
    constexpr far_data(far_data<U> other) : off(other.off), seg(other.seg) {}

    friend constexpr bool operator==(far_data a, std::nullptr_t) { return a.off == 0 && a.seg == 0; }
    friend constexpr bool operator==(far_data a, far_data b) { return a.off == b.off && a.seg == b.seg; }
};

template <class T>
constexpr far_data<T> far_data_at(far_ptr at) {
    far_data<T> p;
    p.off = at.off;
    p.seg = at.seg;
    return p;
}

template <class U, class T>
constexpr far_data<U> far_cast(far_data<T> p) {
    return far_data_at<U>(make_far(p.seg, p.off));
}

// Limit: the data lies within its segment (the offset does not wrap).
template <class T>
constexpr far_data<T> far_add(far_data<T> p, int32_t n) {
    return far_data_at<T>(make_far(p.seg, uint16_t(p.off + n * int32_t(sizeof(T)))));
}

template <class T>
std::remove_const_t<T> far_get(far_data<T> p, int32_t i = 0);

template <class T>
void far_put(far_data<T> p, const T &value);

namespace detail {

// An offset as the address operand of an access: 16-bit code mode forms
// 32-bit addresses, whose high half must be zero.
inline uint32_t address(uint16_t off) { return off; }

}  // namespace detail

// The single accesses and the span's address their byte or word with a
// 16-bit address through BX, SI or DI (the "bSD" operands, printed as %w):
// it wraps within the segment as the offset does, so the offset needs no
// zero-extension to 32 bits first.

// --- interrupt flag -------------------------------------------------------

inline uint16_t save_disable() {
    uint16_t flags;
    asm volatile("pushfw\n\tcli\n\tpopw %0" : "=r"(flags) : : "memory");
    return flags;
}

// POPF restores IF as it was; the other flags it brings back are the
// caller's own from save_disable, and the compiler keeps nothing in them
// across an asm statement.
inline void restore(uint16_t saved_flags) { asm volatile("pushw %0\n\tpopfw" : : "r"(saved_flags) : "memory", "cc"); }

inline void enable() { asm volatile("sti" : : : "memory"); }

inline void disable() { asm volatile("cli" : : : "memory"); }

inline bool interrupts_enabled() {
    uint16_t flags;
    asm volatile("pushfw\n\tpopw %0" : "=r"(flags) : : "memory");
    return (flags & flag_interrupt) != 0;
}

// --- chaining ---------------------------------------------------------------

// The routine runs on the handler's own stack with the handler's registers;
// while it runs, an interrupt that finds a foreign stack moves to DGROUP
// just below this frame, as for the far call (platform/realmode/thunks.cpp).
inline void chain_int(far_ptr handler, const regs &) {
    uint16_t below;
    asm volatile(
        "pushw rm_int_sp\n\t"
        "leaw -32(%%esp), %0\n\t"
        "movw %0, rm_int_sp\n\t"
        "pushfw\n\t"
        "cli\n\t"
        "lcallw *(%1)\n\t"
        "popw rm_int_sp"
        : "=&r"(below)
        : "r"(&handler)
        : "memory", "cc");
}

// --- far memory -----------------------------------------------------------

inline uint8_t peekb(uint16_t seg, uint16_t off) {
    uint8_t v;
    asm volatile("movw %1, %%gs\n\tmovb %%gs:(%w2), %0" : "=q"(v) : "r"(seg), "bSD"(off) : "memory");
    return v;
}

inline uint16_t peekw(uint16_t seg, uint16_t off) {
    uint16_t v;
    asm volatile("movw %1, %%gs\n\tmovw %%gs:(%w2), %0" : "=r"(v) : "r"(seg), "bSD"(off) : "memory");
    return v;
}

inline void pokeb(uint16_t seg, uint16_t off, uint8_t value) {
    asm volatile("movw %0, %%gs\n\tmovb %2, %%gs:(%w1)" : : "r"(seg), "bSD"(off), "q"(value) : "memory");
}

inline void pokew(uint16_t seg, uint16_t off, uint16_t value) {
    asm volatile("movw %0, %%gs\n\tmovw %2, %%gs:(%w1)" : : "r"(seg), "bSD"(off), "r"(value) : "memory");
}

// --- far spans ------------------------------------------------------------

inline far_span::far_span(uint16_t seg) : seg_(seg) {
    asm volatile("movw %%fs, %0\n\tmovw %1, %%fs" : "=&r"(saved_) : "r"(seg) : "memory");
}

inline far_span::~far_span() { asm volatile("movw %0, %%fs" : : "r"(saved_) : "memory"); }

inline uint8_t far_span::get8(uint16_t off) const {
    uint8_t v;
    asm volatile("movb %%fs:(%w1), %0" : "=q"(v) : "bSD"(off) : "memory");
    return v;
}

inline uint16_t far_span::get16(uint16_t off) const {
    uint16_t v;
    asm volatile("movw %%fs:(%w1), %0" : "=r"(v) : "bSD"(off) : "memory");
    return v;
}

// A constant value is stored as the instruction's immediate.
inline void far_span::put8(uint16_t off, uint8_t value) {
    asm volatile("movb %1, %%fs:(%w0)" : : "bSD"(off), "qi"(value) : "memory");
}

inline void far_span::put16(uint16_t off, uint16_t value) {
    asm volatile("movw %1, %%fs:(%w0)" : : "bSD"(off), "ri"(value) : "memory");
}

// REP MOVSD, then REP MOVSB for the bytes left over, with an FS override
// on the source (DS:SI becomes FS:SI); ES stays DGROUP for the destination.
inline void far_span::read(uint16_t off, void *dst, std::size_t bytes) const {
    uint32_t si = off;
    std::size_t dwords = bytes / 4;
    asm volatile("rep movsl %%fs:(%%esi), %%es:(%%edi)\n\tmovl %3, %%ecx\n\trep movsb %%fs:(%%esi), %%es:(%%edi)"
                 : "+S"(si), "+D"(dst), "+c"(dwords)
                 : "r"(bytes % 4)
                 : "memory");
}

// The destination of a string move is always ES: ES holds the segment for
// the move and is put back at once.
inline void far_span::write(uint16_t off, const void *src, std::size_t bytes) {
    uint32_t di = off;
    std::size_t dwords = bytes / 4;
    asm volatile("pushw %%es\n\tmovw %3, %%es\n\trep movsl\n\tmovl %4, %%ecx\n\trep movsb\n\tpopw %%es"
                 : "+S"(src), "+D"(di), "+c"(dwords)
                 : "r"(seg_), "r"(bytes % 4)
                 : "memory");
}

// A row is a run of single MOVSD and MOVSB, no REP: the size is the
// caller's constant, so the moves are laid out rather than counted.
template <uint16_t Bytes>
void far_span::read_rows(uint16_t off, void *dst, uint16_t rows, uint16_t stride) const {
    if (rows == 0) return;
    uint32_t si = off;
    asm volatile(
        "1:\n\t"
        ".rept %c[dwords]\n\tmovsl %%fs:(%%esi), %%es:(%%edi)\n\t.endr\n\t"
        ".rept %c[bytes]\n\tmovsb %%fs:(%%esi), %%es:(%%edi)\n\t.endr\n\t"
        "addl %[skip], %%esi\n\t"
        "decw %[rows]\n\t"
        "jnz 1b"
        : "+S"(si), "+D"(dst), [rows] "+rm"(rows)
        : [dwords] "i"(Bytes / 4), [bytes] "i"(Bytes % 4), [skip] "ri"(uint32_t(stride - Bytes))
        : "memory", "cc");
}

// --- what a far_data reaches -------------------------------------------------

// Bytes and words by the single accesses, anything else as a block.
template <class T>
std::remove_const_t<T> far_get(far_data<T> p, int32_t i) {
    const uint16_t off = uint16_t(p.off + i * int32_t(sizeof(T)));
    std::remove_const_t<T> v;
    if constexpr (sizeof(T) == 1) {
        v = std::bit_cast<std::remove_const_t<T>>(peekb(p.seg, off));
    } else if constexpr (sizeof(T) == 2) {
        v = std::bit_cast<std::remove_const_t<T>>(peekw(p.seg, off));
    } else {
        read_far(p.seg, off, &v, sizeof v);
    }
    return v;
}

template <class T>
void far_put(far_data<T> p, const T &value) {
    if constexpr (sizeof(T) == 1) {
        pokeb(p.seg, p.off, std::bit_cast<uint8_t>(value));
    } else if constexpr (sizeof(T) == 2) {
        pokew(p.seg, p.off, std::bit_cast<uint16_t>(value));
    } else {
        write_far(p.seg, p.off, &value, sizeof value);
    }
}

// The bytes a far_data reaches, as one block move into the program's data.
template <class T>
void far_read(far_data<T> p, void *dst, std::size_t bytes) {
    read_far(p.seg, p.off, dst, bytes);
}

// The bytes a far_data reaches, through a span of its segment.
template <class T>
class far_reader : far_span {
    static_assert(sizeof(T) == 1, "a reader of bytes");

public:
    explicit far_reader(far_data<T> p) : far_span(p.seg), base_(p.off) {}
    std::remove_const_t<T> operator[](uint16_t i) const {
        return std::bit_cast<std::remove_const_t<T>>(get8(uint16_t(base_ + i)));
    }

private:
    uint16_t base_;
};

// --- waiting --------------------------------------------------------------

// With the flag set, HLT sleeps until the next interrupt, which is what the
// loop waits for. With it clear, HLT would never wake: the loop spins on
// its port or memory, and PAUSE marks the turn.
inline void wait(compat::source_location) {
    if (interrupts_enabled()) {
        asm volatile("hlt" : : : "memory");
    } else {
        asm volatile("pause" : : : "memory");
    }
}

}  // namespace cpu
