// The host build's half of platform/cpu.h: the primitives are answered by
// the virtual machine (vm/platform_bind.cpp), so nothing of theirs is
// inline here; a far span is the far access at its offsets, and a far
// pointer an ordinary host pointer.
#pragma once

namespace cpu {

// A far pointer to data of the program or of its caller that a record
// stores: the data lives in host memory in this build.
template <class T>
using far_data = T *;

// The routine gets a copy of the frame, and what it leaves there is dropped.
inline void chain_int(far_ptr handler, const regs &frame) {
    regs copy = frame;
    call_int(handler, copy);
}

inline far_span::far_span(uint16_t seg) : seg_(seg) {}
inline far_span::~far_span() = default;
inline uint8_t far_span::get8(uint16_t off) const { return peekb(seg_, off); }
inline uint16_t far_span::get16(uint16_t off) const { return peekw(seg_, off); }
inline void far_span::put8(uint16_t off, uint8_t value) { pokeb(seg_, off, value); }
inline void far_span::put16(uint16_t off, uint16_t value) { pokew(seg_, off, value); }
inline void far_span::read(uint16_t off, void *dst, std::size_t bytes) const { read_far(seg_, off, dst, bytes); }
inline void far_span::write(uint16_t off, const void *src, std::size_t bytes) { write_far(seg_, off, src, bytes); }

}  // namespace cpu
