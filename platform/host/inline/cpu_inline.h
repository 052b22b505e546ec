// The host build's half of platform/cpu.h: the primitives are answered by
// the virtual machine (vm/platform_bind.cpp), so nothing of theirs is
// inline here; a far span is the far access at its offsets, and a far
// pointer an ordinary host pointer.
#pragma once

#include <cstring>

namespace cpu {

// A far pointer to data of the program or of its caller that a record
// stores: a host pointer, to the program's own data in host memory or, for
// a segment:offset, into the machine's memory.
template <class T>
using far_data = T *;

// The host address of seg:off in the machine's memory (vm/platform_bind.cpp).
void *machine_address(far_ptr at);

template <class T>
far_data<T> far_data_at(far_ptr at) {
    return static_cast<T *>(machine_address(at));
}

template <class U, class T>
far_data<U> far_cast(far_data<T> p) {
    return reinterpret_cast<U *>(const_cast<std::remove_const_t<T> *>(p));
}

template <class T>
far_data<T> far_add(far_data<T> p, int32_t n) {
    return p + n;
}

template <class T>
std::remove_const_t<T> far_get(far_data<T> p, int32_t i = 0) {
    std::remove_const_t<T> v;
    std::memcpy(&v, p + i, sizeof v);
    return v;
}

template <class T>
void far_put(far_data<T> p, const T &value) {
    std::memcpy(p, &value, sizeof value);
}

template <class T>
void far_read(far_data<T> p, void *dst, std::size_t bytes) {
    std::memcpy(dst, p, bytes);
}

template <class T>
class far_reader {
    static_assert(sizeof(T) == 1, "a reader of bytes");

public:
    explicit far_reader(far_data<T> p) : p_(p) {}
    std::remove_const_t<T> operator[](uint16_t i) const { return p_[i]; }

private:
    far_data<T> p_;
};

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

template <uint16_t Bytes>
void far_span::read_rows(uint16_t off, void *dst, uint16_t rows, uint16_t stride) const {
    auto *d = static_cast<uint8_t *>(dst);
    for (uint16_t r = 0; r < rows; r++, d += Bytes, off = uint16_t(off + stride)) read_far(seg_, off, d, Bytes);
}

}  // namespace cpu
