// The program's start: what DOS hands over, made into what C++ code
// expects, then main, then exit with its result.
//
// DOS enters at _start with CS:IP and SS:SP from the MZ header (SS = DGROUP,
// SP at its top), and DS = ES = the PSP.
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/dos_abi.h"
#include "platform/realmode/realmode.h"

extern "C" {

// The program's entry, generated for each program from the function it names.
int rm_program_main(int argc, char **argv);

[[noreturn]] void rm_start();

uint16_t rm_psp_seg = 0;
extern uint16_t rm_int_sp;

// Laid out by the linker script.
extern const char __bss_start[], __bss_end[];
extern void (*const __init_array_start[])();
extern void (*const __init_array_end[])();
extern const char __stack_top[];
}

namespace {

// _start and the DGROUP word.
//   in:   DS = ES = PSP, SS:SP = DGROUP:top, DF unknown
//   does: DS = ES = DGROUP, ESP's high half cleared, DF cleared, the zeroed
//         data zeroed, rm_psp_seg and rm_int_sp set
//   out:  calls rm_start, which does not return
// rm_dgroup_seg holds DGROUP's paragraph within the load module; its entry
// in the relocation table makes DOS add the load segment, so at run time it
// is DGROUP's segment. It lives in the code segment, where an interrupt
// thunk can read it through CS before it knows any other segment.
asm(R"(
    .pushsection .startup, "ax", @progbits
    .code16
    .globl _start
_start:
    cld
    movw %ds, %bx
    movw %cs:rm_dgroup_seg, %ax
    movw %ax, %ds
    movw %ax, %es
    movzwl %sp, %esp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw %bx, rm_psp_seg
    movw %sp, rm_int_sp
    calll rm_start
    .globl rm_dgroup_seg
rm_dgroup_seg:
    .word __dgroup_para
    .code16gcc
    .popsection
    .pushsection .mzreloc, "a", @progbits
    .word rm_dgroup_seg, 0
    .popsection
)");

// The program's path, after the environment's strings and a word count
// (DOS 3 and later), and the command tail split into words at spaces and
// tabs, as the DOS loader of the host build splits them.
using dos::abi::psp_off_env;
using dos::abi::psp_off_tail;
constexpr int tail_bytes = 128;
constexpr int path_bytes = 128;
constexpr int argv_max = tail_bytes / 2 + 2;
constexpr uint16_t dgroup_paragraphs = 0x1000;   // the whole 64 KB (realmode.ld)

char s_path[path_bytes] = {};
char s_tail[tail_bytes] = {};
char *s_argv[argv_max] = {};

void take_path() {
    uint16_t env = cpu::peekw(rm_psp_seg, psp_off_env);
    if (env == 0) return;
    uint16_t off = 0;
    // "NAME=value\0" strings, an empty one, then the count and the path.
    while (cpu::peekb(env, off) != 0) {
        while (cpu::peekb(env, off) != 0) off++;
        off++;
    }
    off++;
    if (cpu::peekw(env, off) == 0) return;
    off = uint16_t(off + 2);
    for (int i = 0; i < path_bytes - 1; i++) {
        char c = char(cpu::peekb(env, uint16_t(off + i)));
        if (c == '\0') break;
        s_path[i] = c;
    }
}

int split_tail() {
    int argc = 0;
    s_argv[argc++] = s_path;
    uint8_t n = cpu::peekb(rm_psp_seg, psp_off_tail);
    if (n > tail_bytes - 2) n = tail_bytes - 2;
    cpu::read_far(rm_psp_seg, psp_off_tail + 1, s_tail, n);
    s_tail[n] = '\0';
    bool in_word = false;
    for (int i = 0; i < n; i++) {
        char &c = s_tail[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            c = '\0';
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            if (argc < argv_max - 1) s_argv[argc++] = &c;
        }
    }
    s_argv[argc] = nullptr;
    return argc;
}

// Gives DOS back what lies above DGROUP, so that the programs this one runs
// (the command interpreter of system()) find the memory free.
void shrink_block() {
    uint16_t top = uint16_t(realmode::dgroup_seg() + dgroup_paragraphs);
    dos::setblock(rm_psp_seg, uint16_t(top - rm_psp_seg), nullptr);
}

}  // namespace

extern "C" void rm_start() {
    shrink_block();
    for (auto *f = __init_array_start; f != __init_array_end; ++f) (*f)();
    take_path();
    int argc = split_tail();
    crt::exit(rm_program_main(argc, s_argv));
}
