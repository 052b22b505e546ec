// CPU facet: the interrupt flag, the vector table, far memory and the wait
// primitive, as a real-mode program sees them.
//
// Every function here is an instruction boundary: the machine may advance its
// clock and deliver pending interrupts before it returns (when the interrupt
// flag is set and the line is open at its 8259).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/compat_source_location.h"

namespace cpu {

// A real-mode far address.
struct far_ptr {
    uint16_t off = 0;
    uint16_t seg = 0;

    constexpr bool is_null() const { return off == 0 && seg == 0; }
    constexpr uint32_t linear() const { return (uint32_t(seg) << 4) + off; }
    friend constexpr bool operator==(far_ptr, far_ptr) = default;
};

constexpr far_ptr make_far(uint16_t seg, uint16_t off) { return far_ptr{off, seg}; }


// FLAGS bits a program looks at.
constexpr uint16_t flag_carry     = 0x0001;
constexpr uint16_t flag_zero      = 0x0040;
constexpr uint16_t flag_interrupt = 0x0200;
constexpr uint16_t flag_direction = 0x0400;

// The register frame of an interrupted program, as an interrupt routine sees
// it on its stack. A handler may change it; the changes reach the
// interrupted code (or, for a software interrupt, the code that raised it).
struct regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0;
    uint16_t ds = 0, es = 0;
    uint16_t flags = 0;

    constexpr uint8_t al() const { return uint8_t(ax); }
    constexpr uint8_t ah() const { return uint8_t(ax >> 8); }
    constexpr uint8_t bl() const { return uint8_t(bx); }
    constexpr uint8_t bh() const { return uint8_t(bx >> 8); }
    constexpr uint8_t cl() const { return uint8_t(cx); }
    constexpr uint8_t ch() const { return uint8_t(cx >> 8); }
    constexpr uint8_t dl() const { return uint8_t(dx); }
    constexpr uint8_t dh() const { return uint8_t(dx >> 8); }
    constexpr void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    constexpr void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    constexpr void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
    constexpr void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
    constexpr void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
    constexpr void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
    constexpr void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
    constexpr void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
    constexpr bool carry() const { return (flags & flag_carry) != 0; }
    constexpr void set_carry(bool on) { flags = uint16_t(on ? (flags | flag_carry) : (flags & ~flag_carry)); }
};

// An interrupt entry: saves the registers, runs, returns with IRET. The frame
// is the interrupted program's registers.
using int_handler = void (*)(regs &frame);

// A far procedure without arguments or result (a hook called with CALL FAR).
using far_proc = void (*)();

// --- interrupt flag -------------------------------------------------------

// PUSHF; CLI. Returns the flags as they were.
uint16_t save_disable();
// POPF of a value saved by save_disable: restores the interrupt flag.
void restore(uint16_t saved_flags);
void enable();   // STI
void disable();  // CLI
bool interrupts_enabled();

// --- vectors and code addresses -------------------------------------------

far_ptr get_vect(uint8_t vector);
void set_vect(uint8_t vector, far_ptr handler);

// The far address at which `handler` is reachable, as the linker would have
// placed the routine in the running program's code segment.
far_ptr code_address(int_handler handler);

// Calls the routine at `handler` as an interrupt: PUSHF, CALL FAR. The
// routine sees `frame` and may change it. Used to chain to a saved vector.
void call_int(far_ptr handler, regs &frame);

// A hardware interrupt's routine chaining to the routine it took the
// vector from (PUSHF, CLI, CALL FAR), which keeps every register and reads
// none, as such a routine does; `frame` is the interrupted program's
// registers, for a build that passes them, and nothing comes back.
void chain_int(far_ptr handler, const regs &frame);

// INT n: raises software interrupt `vector` with the registers in `frame`.
void int86(uint8_t vector, regs &frame);

// --- far memory -----------------------------------------------------------

uint8_t peekb(uint16_t seg, uint16_t off);
uint16_t peekw(uint16_t seg, uint16_t off);
void pokeb(uint16_t seg, uint16_t off, uint8_t value);
void pokew(uint16_t seg, uint16_t off, uint16_t value);

// Block moves between the program's own memory and machine memory (REP MOVSB).
void read_far(uint16_t seg, uint16_t off, void *dst, std::size_t bytes);
void write_far(uint16_t seg, uint16_t off, const void *src, std::size_t bytes);
void fill_far(uint16_t seg, uint16_t off, uint8_t value, std::size_t bytes);

// --- the processor's own arithmetic ---------------------------------------

// SHR r/m8, CL as the processor executes it: an 80186 or later masks the
// count to five bits, an 8086-class processor (8086, V30) shifts by the whole
// count. Programs use this to tell the two apart.
uint8_t shr8(uint8_t value, uint8_t count);

// --- waiting --------------------------------------------------------------

// One turn of a spin-wait loop. Every loop that waits for an interrupt or for
// hardware calls this; the machine lets time run on to its next event. The
// location names the loop in the machine's report when it can never end.
void wait(compat::source_location where = compat::source_location::current());

// --- a far segment worked on in a loop --------------------------------------

// One far segment (a graphics plane, text VRAM), named once and then read
// and written at offsets within it. The real-mode build loads the segment
// into FS, a segment register of its own that the compiler never uses, when
// the span is made, and gives FS back when it ends; each access is then one
// instruction. Spans nest (an interrupt routine's span gives the
// interrupted one its FS back); of two spans live in one routine only the
// innermost is used. Limit: a span is not held across a call out of the
// program (an INT, a chained routine), which may use FS itself.
class far_span {
public:
    explicit far_span(uint16_t seg);
    ~far_span();
    far_span(const far_span &) = delete;
    far_span &operator=(const far_span &) = delete;

    uint16_t segment() const { return seg_; }
    uint8_t get8(uint16_t off) const;
    uint16_t get16(uint16_t off) const;
    void put8(uint16_t off, uint8_t value);
    void put16(uint16_t off, uint16_t value);
    // Block moves between the program's own memory and the segment.
    void read(uint16_t off, void *dst, std::size_t bytes) const;
    void write(uint16_t off, const void *src, std::size_t bytes);
    // `rows` rows of `Bytes` bytes each, `stride` bytes apart in the segment
    // from `off`, into consecutive bytes at `dst`: a rectangle of a screen.
    template <uint16_t Bytes>
    void read_rows(uint16_t off, void *dst, uint16_t rows, uint16_t stride) const;

private:
    uint16_t seg_;
    [[maybe_unused]] uint16_t saved_ = 0;   // the real-mode build: FS as the span found it
};

}  // namespace cpu

// The build's own half: the primitives inline where the build has them
// (platform/realmode/inline/), declarations answered elsewhere otherwise
// (platform/host/inline/), and the form of `far_data<T>`, the far pointer
// a record stores.
//
// far_data<T> points at data of the program or of its caller anywhere in
// memory: made from a pointer to the program's own data, or from any
// segment:offset by far_data_at<T>. What it reaches is read and written
// only through these, the same in both builds (the real-mode build's far
// access, whatever the segment; the host build's pointer):
//   far_get(p, i)      element i (0: the T it points at), a copy
//   far_put(p, v)      stores v where it points
//   far_add(p, n)      the pointer n elements on
//   far_cast<U>(p)     the same address as a pointer to U
//   far_read(p, d, n)  the n bytes from where it points into d, one block
// and compared with nullptr. A loop over the bytes one reaches uses
// far_reader<T>(p)[i], which loads the segment once (a far span in the
// real-mode build, with a span's limits).
#include "cpu_inline.h"

namespace cpu {

constexpr std::size_t far_pointer_bytes = sizeof(far_data<void>);
constexpr bool far_pointers_are_real_mode = far_pointer_bytes == 4;

}  // namespace cpu
