// The BIOS's and DOS's calls as a program makes them: the software
// interrupt with the caller's registers, the same in both builds.
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/dos.h"

namespace bios {

void int18(const cpu::regs &in, cpu::regs &out) {
    cpu::regs frame = in;
    cpu::int86(vector_crt_keyboard, frame);
    out = frame;
}

}  // namespace bios

namespace dos {

void intdos(const cpu::regs &in, cpu::regs &out) {
    cpu::regs frame = in;
    cpu::int86(vector_dos, frame);
    out = frame;
}

}  // namespace dos
