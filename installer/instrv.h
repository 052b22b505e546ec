// instrv: the hard-disk installer. Started from the floppy drive holding
// disk A with DIR, an existing directory on the hard disk, as its argument;
// walks the user through disks A to I and copies them into DIR and its
// subdirectories b, o and g.
#ifndef INSTALLER_INSTRV_H
#define INSTALLER_INSTRV_H

#include <cstdint>

#include "platform/cpu.h"

namespace instrv {
// The program's entry. 0 after a complete installation, -1 otherwise.
int main(int argc, char **argv);
}

// Runs the disk sequence into `dir`: 0 when every disk was copied, -1 when a
// copy fell short (a file the disk holds is not in the target with its
// size; the sequence stops there, naming the disk).
int16_t instmain(char *dir);
// Free bytes of drive `drv` (0 current, 1 A:), or -1 when DOS refuses.
int32_t disksize(int16_t drv);
// Ctrl-C and STOP: do nothing, so the break keys are inert for the run.
void Int23hHandler(cpu::regs &frame);
void Int06hHandler(cpu::regs &frame);

extern cpu::far_ptr Int23hOld;
extern cpu::far_ptr Int06hOld;

#endif
