// The real-mode build's half of platform/bios.h: INT 18h inline in the
// caller for the functions that need no register frame.
#pragma once

namespace bios {

// While the BIOS runs, an interrupt that finds a stack of the BIOS's own
// moves to DGROUP at rm_int_sp: the INT keeps it just below the caller's
// frames for its duration, as the far call does (platform/realmode/thunks.cpp).
// The BIOS keeps every register but AX for these functions.
inline uint16_t int18_ax(uint16_t ax) {
    uint16_t below;
    asm volatile(
        "pushw rm_int_sp\n\t"
        "leaw -32(%%esp), %1\n\t"
        "movw %1, rm_int_sp\n\t"
        "int $0x18\n\t"
        "popw rm_int_sp"
        : "+a"(ax), "=&r"(below)
        :
        : "memory", "cc");
    return ax;
}

// The mark is set once, 64 bytes below the caller's frames (room for the
// INT's own frame), and put back when the run ends; each call is then the
// INT alone. The calls come from the function that made the run, whose
// frames lie above the mark.
inline int18_run::int18_run() {
    uint16_t below;
    asm volatile(
        "movw rm_int_sp, %0\n\t"
        "leaw -64(%%esp), %1\n\t"
        "movw %1, rm_int_sp"
        : "=&r"(saved_mark_), "=&r"(below)
        :
        : "memory");
}

inline int18_run::~int18_run() { asm volatile("movw %0, rm_int_sp" : : "r"(saved_mark_) : "memory"); }

inline uint16_t int18_run::ax(uint16_t ax) const {
    asm volatile("int $0x18" : "+a"(ax) : : "memory", "cc");
    return ax;
}

}  // namespace bios
