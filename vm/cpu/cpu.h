// The processor that runs guest code: real-mode x86 machine code in the
// machine's 1 MiB, executed by the machine's own 386 interpreter
// (vm/cpu/x86.h).
//
// Guest and host code share one machine:
// - Guest IN and OUT reach the port bus like the host's, and are traced.
// - Guest INT n goes through the vector table. A vector that holds host
//   code (the BIOS, the DOS, a host-built program's handler) runs that code
//   with the guest's registers as its frame; any other vector is entered as
//   a real processor does: FLAGS, CS and IP pushed, IF and TF cleared.
//   Faults (a divide error, an invalid opcode) are entered the same way,
//   with IP at the faulting instruction; one whose vector holds host code
//   would come back to fault again, and ends the run with a rule report.
// - Every host routine's far address holds a HLT in memory, so a guest that
//   jumps or calls there (chaining to a saved vector, PUSHF and CALL FAR)
//   halts at once, and the processor runs the routine instead, as if
//   entered by an interrupt, and then IRETs for it.
// - Host code reaches guest code through Machine::call_interrupt (a
//   vector a guest program installed, reached by the machine's interrupt
//   delivery or by a host program chaining to it): the processor pushes
//   the frame's FLAGS and a return address in the BIOS segment, runs the
//   guest until its IRET comes back there, and hands the registers back.
//   The stack is the running guest's, or, when no guest is running, a
//   stack of its own at seg_host_call_stack.
// - Hardware interrupts are taken between slices of instructions, when the
//   processor can take one (IF set, not in the shadow of an STI or a load
//   of SS). A slice ends at the machine's next event, after an OUT that
//   leaves a request pending (or an IN or OUT that passes the next event),
//   and, while a request waits, at the first instruction where it can be
//   taken.
// - Time: each instruction takes its 386 clocks (vm/cpu/x86_clocks.h) at
//   16 MHz, each IN or OUT Machine::cost_port on top.
// - Protected mode (CR0.PE), an access past the 1 MiB and a fault no
//   handler of the program's takes end the run with a rule report naming
//   the address.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/cpu.h"
#include "vm/machine.h"

namespace vm {

// The stack a guest routine runs on when host code calls it and no guest
// is running: 4 KB below DOS's arena.
constexpr uint16_t seg_host_call_stack = 0x0700;
constexpr uint16_t host_call_stack_top = 0x1000;

// FLAGS bits the processor itself sets or clears.
constexpr uint32_t flag_trap = 0x0100;
constexpr uint32_t flags_reserved_one = 0x0002;   // bit 1 always reads 1

// The registers a loaded program starts with.
struct GuestStart {
    cpu::regs regs;   // AX to ES; FLAGS (IF as the program is to start)
    uint16_t cs = 0, ip = 0;
    uint16_t ss = 0, sp = 0;
};

class Cpu final : public GuestProcessor {
public:
    explicit Cpu(Machine &machine);
    ~Cpu() override;
    Cpu(const Cpu &) = delete;
    Cpu &operator=(const Cpu &) = delete;

    // Runs a loaded program from `start`. It never returns: the program
    // ends through a host routine (DOS's terminate throws ProgramExit) or
    // the machine stops (MachineStop). The registers of a guest that was
    // running before are back in place when either passes through.
    [[noreturn]] void run(const GuestStart &start);

    // GuestProcessor.
    void call_interrupt(cpu::far_ptr target, cpu::regs &frame) override;
    void memory_written(uint32_t first, std::size_t bytes) override;

    // Guest instructions executed, and the processor's clocks (the I/O
    // wait of its port accesses included), since the processor was made.
    uint64_t instructions() const override;
    std::optional<cpu::far_ptr> caller_return() const override;
    uint64_t clocks() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vm
