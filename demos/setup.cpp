// setup: GraphInit and GraphPurge for the demos, with disk errors failed
// while the library probes the current drive.
#include "demos/setup.h"

#include "platform/cpu.h"
#include "platform/dos.h"
#include "rvlib/ginit.h"

static cpu::far_ptr sCriticalBefore;

// INT 24h: every disk error is answered "fail", so the DOS call that met it
// returns its error instead of asking the person.
static void FailDiskErrors(cpu::regs &frame)
{
    frame.set_al(dos::critical_fail);
}

void DemoGraphInit(void)
{
    sCriticalBefore = dos::getvect(dos::vector_critical);
    dos::setvect(dos::vector_critical, cpu::code_address(FailDiskErrors));
    GraphInit(0);
}

void DemoGraphPurge(void)
{
    GraphPurge();
    dos::setvect(dos::vector_critical, sCriticalBefore);
}
