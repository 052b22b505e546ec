// The way into and out of foreign code: the far call behind every INT and
// chained handler, the INT stubs, and the interrupt entry thunks that turn
// an interrupt into a call of a C++ handler with a cpu::regs frame.
//
// Stacks. The program's C code runs on DGROUP's stack (SS = DS). An
// interrupt may find SS there (it came while the program's own code ran) or
// on a foreign stack (while DOS or the BIOS ran on their own, or DOS called
// the critical-error handler). On a foreign stack the thunk moves to DGROUP
// at rm_int_sp, which rm_far_call keeps just below the live frames of
// whoever called out: every foreign routine the program runs is entered
// through rm_far_call, so whatever comes in from it finds room there, and
// nested entries go below one another.
#include "platform/realmode/realmode.h"

extern "C" {

// The handler of each thunk slot; null while the slot is free.
cpu::int_handler rm_thunk_handlers[realmode::thunk_slots] = {};
// Where an interrupt that arrives on a foreign stack puts its frames.
uint16_t rm_int_sp = 0;

// Labels of the assembly below.
extern const char rm_thunk_slots[];
extern const char rm_int_stubs[];
}

namespace {

constexpr uint16_t thunk_slot_bytes = 8;
constexpr uint16_t int_stub_bytes = 3;

// The assembly reads and writes cpu::regs by these offsets.
static_assert(offsetof(cpu::regs, ax) == 0 && offsetof(cpu::regs, bx) == 2 && offsetof(cpu::regs, cx) == 4 &&
              offsetof(cpu::regs, dx) == 6 && offsetof(cpu::regs, si) == 8 && offsetof(cpu::regs, di) == 10 &&
              offsetof(cpu::regs, bp) == 12 && offsetof(cpu::regs, ds) == 14 && offsetof(cpu::regs, es) == 16 &&
              offsetof(cpu::regs, flags) == 18 && sizeof(cpu::regs) == 20);

// The far call.
//   in:   frame, target (seg:off), as_interrupt, on the stack (cdecl)
//   does: rm_int_sp = SP - 32 for the call's duration; AX..ES from the
//         frame; PUSHF CLI CALL FAR (as_interrupt) or CALL FAR
//   out:  the routine's AX..ES and FLAGS into the frame; DS = ES = DGROUP
//         (from SS), DF clear; EBX ESI EDI EBP kept
//
// Its stack while the routine runs, from SP up (the routine's own return
// address and, for an interrupt, FLAGS below it):
//
//    +0  target offset  +2 target segment     what LCALL jumps through
//    +4  frame (32-bit near pointer to the cpu::regs)
//    +8  rm_int_sp as it was
//   +10  ES   +12  DS                          the caller's
//   +14  EDI  +18  ESI  +22  EBX  +26  EBP
//   +30  return address (32-bit)
//   +34  frame  +38  target  +42  as_interrupt  the cdecl arguments
//
// rm_int_sp points 32 bytes below +0, under what the routine itself puts
// on this stack, for an interrupt that arrives from inside it.
asm(R"(
    .pushsection .rm_thunks, "ax", @progbits
    .code16
    .globl rm_far_call
rm_far_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    pushw rm_int_sp
    pushl 8(%ebp)
    pushl 12(%ebp)
    movw %sp, %ax
    subw $32, %ax
    movw %ax, rm_int_sp
    movl 8(%ebp), %ebx
    cmpl $0, 16(%ebp)
    movw 0(%ebx), %ax
    movw 4(%ebx), %cx
    movw 6(%ebx), %dx
    movw 8(%ebx), %si
    movw 10(%ebx), %di
    movw 16(%ebx), %es
    movw 12(%ebx), %bp
    pushw 14(%ebx)
    movw 2(%ebx), %bx
    popw %ds
    je 1f
    pushfw
    cli
    lcallw *2(%esp)
    jmp 2f
1:  lcallw *(%esp)
2:  pushfw
    pushw %ds
    pushw %bx
    pushw %ss
    popw %ds
    cld
    movl 10(%esp), %ebx
    movw %ax, 0(%ebx)
    popw 2(%ebx)
    popw 14(%ebx)
    popw 18(%ebx)
    movw %cx, 4(%ebx)
    movw %dx, 6(%ebx)
    movw %si, 8(%ebx)
    movw %di, 10(%ebx)
    movw %bp, 12(%ebx)
    movw %es, 16(%ebx)
    addl $8, %esp
    popw rm_int_sp
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
    .code16gcc
    .popsection
)");

// The INT stubs: "INT n; RETF" for every n, three bytes each, so that
// int86 raises a vector known only at run time with the instruction itself.
asm(R"(
    .pushsection .rm_thunks, "ax", @progbits
    .code16
    .globl rm_int_stubs
rm_int_stubs:
    .set rm_vector, 0
    .rept 256
    .byte 0xCD, rm_vector, 0xCB
    .set rm_vector, rm_vector + 1
    .endr
    .code16gcc
    .popsection
)");

// The interrupt entry thunks. Slot i is "PUSH i; JMP rm_thunk_common",
// eight bytes apart.
//   in:   IP CS FLAGS of the interrupted code (pushed by the CPU), the slot
//   does: saves FS, GS (the far access's), EAX..EDI (PUSHAD), DS, ES; loads
//         DS = ES = DGROUP, clears DF;
//         moves to DGROUP at rm_int_sp when SS is not DGROUP; builds a
//         cpu::regs of the interrupted AX..ES and FLAGS and calls the
//         slot's handler with it
//   out:  the frame as the handler left it goes back into the saved
//         registers and the FLAGS that IRET pops; the stack is switched
//         back, the registers restored (their high halves untouched), IRET
//
// The interrupted stack once the registers are saved, from SP up (the
// offsets the code reads through ES:BX, BX = that SP):
//
//    +0  ES   +2  DS
//    +4  EDI  +8  ESI  +12  EBP  +16  ESP (PUSHAD's, not restored)
//   +20  EBX  +24  EDX  +28  ECX  +32  EAX
//   +36  GS   +38  FS
//   +40  slot number (the slot's PUSH)
//   +42  IP   +44  CS   +46  FLAGS             pushed by the processor
//
// On DGROUP's stack (the same one or rm_int_sp's) the handler's argument
// is built below the saved SS:SP:
//
//    +0  cpu::regs {AX BX CX DX SI DI BP DS ES FLAGS}, 20 bytes, copied
//        from the offsets above; what the handler leaves goes back there
//   +20  the interrupted SP  +22  the interrupted SS
asm(R"(
    .pushsection .rm_thunks, "ax", @progbits
    .code16
    .balign 8
    .globl rm_thunk_slots
rm_thunk_slots:
    .set rm_slot, 0
    .rept 16
    .balign 8
    pushw $rm_slot
    jmp rm_thunk_common
    .set rm_slot, rm_slot + 1
    .endr

rm_thunk_common:
    pushw %fs
    pushw %gs
    pushal
    pushw %ds
    pushw %es
    movw %cs:rm_dgroup_seg, %ax
    movw %ax, %ds
    movw %ax, %es
    cld
    movw %ss, %dx
    movw %sp, %cx
    cmpw %ax, %dx
    je 1f
    movw %ax, %ss
    movw rm_int_sp, %sp
1:  movzwl %sp, %esp
    pushw %dx
    pushw %cx
    movw %dx, %es
    movw %cx, %bx
    pushw %es:46(%bx)
    pushw %es:0(%bx)
    pushw %es:2(%bx)
    pushw %es:12(%bx)
    pushw %es:4(%bx)
    pushw %es:8(%bx)
    pushw %es:24(%bx)
    pushw %es:28(%bx)
    pushw %es:20(%bx)
    pushw %es:32(%bx)
    movzwl %es:40(%bx), %esi
    pushw %ds
    popw %es
    movl %esp, %eax
    pushl %eax
    calll *rm_thunk_handlers(,%esi,4)
    addl $4, %esp
    cli
    movw 20(%esp), %bx
    movw 22(%esp), %es
    popw %es:32(%bx)
    popw %es:20(%bx)
    popw %es:28(%bx)
    popw %es:24(%bx)
    popw %es:8(%bx)
    popw %es:4(%bx)
    popw %es:12(%bx)
    popw %es:2(%bx)
    popw %es:0(%bx)
    popw %es:46(%bx)
    popw %cx
    popw %dx
    movw %dx, %ss
    movw %cx, %sp
    popw %es
    popw %ds
    popal
    popw %gs
    popw %fs
    addw $2, %sp
    iretw
    .code16gcc
    .popsection
)");

}  // namespace

namespace realmode {

static_assert(thunk_slots == 16, "the slot count of the assembly above");

uint16_t thunk_for(cpu::int_handler handler) {
    int free_slot = -1;
    for (int i = 0; i < thunk_slots; i++) {
        if (rm_thunk_handlers[i] == handler) return uint16_t(uintptr_t(rm_thunk_slots) + i * thunk_slot_bytes);
        if (rm_thunk_handlers[i] == nullptr && free_slot < 0) free_slot = i;
    }
    if (free_slot < 0 || handler == nullptr) return 0;
    rm_thunk_handlers[free_slot] = handler;
    return uint16_t(uintptr_t(rm_thunk_slots) + free_slot * thunk_slot_bytes);
}

uint16_t int_stub(uint8_t vector) { return uint16_t(uintptr_t(rm_int_stubs) + vector * int_stub_bytes); }

}  // namespace realmode
