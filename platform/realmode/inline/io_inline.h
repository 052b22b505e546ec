// The real-mode build's half of platform/io.h: IN and OUT inline in the
// caller, with the port as an immediate where it is a constant below 100h.
#pragma once

namespace io {

inline uint8_t inp(uint16_t port) {
    uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port) : "memory");
    return v;
}

inline uint16_t inpw(uint16_t port) {
    uint16_t v;
    asm volatile("inw %w1, %0" : "=a"(v) : "Nd"(port) : "memory");
    return v;
}

inline void outp(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port) : "memory"); }

inline void outpw(uint16_t port, uint16_t value) { asm volatile("outw %0, %w1" : : "a"(value), "Nd"(port) : "memory"); }

}  // namespace io
