// PROBE.EXE: each part prints what the platform gave it, so that a test
// can hold the output of the two builds against each other and against
// what it expects.
#include "tests/platform/probe/probe.h"

#include <cstring>

#include "platform/cpu.h"
#include "platform/crt.h"
#include "platform/dgroup.h"
#include "platform/dos.h"

namespace {

// Runs one small trial of the platform layer per program start, chosen by the first argument, and
// prints the outcome as text. The entry point hands the chosen part's return value back as the
// exit status. The interrupt part shares a call counter with its handler; the parts are otherwise
// independent, and on their normal path they put back the vector, free the block or delete the
// file they used.
constexpr uint8_t vector_probe = 0x61;   // a user vector, free on a PC-98
constexpr uint16_t block_paragraphs = 4;

DGROUP uint16_t s_handler_calls = 0;

void show(const char *what, const cpu::regs &r) {
    crt::printf("%s ax=%04X bx=%04X cx=%04X dx=%04X si=%04X di=%04X bp=%04X carry=%d\n", what, r.ax, r.bx, r.cx,
                r.dx, r.si, r.di, r.bp, r.carry() ? 1 : 0);
}

// Adds one to each register it is given and sets the carry.
void probe_handler(cpu::regs &frame) {
    // The count is not cleared between calls, so the interrupt part's total holds for one run from
    // a count of 0.
    s_handler_calls++;
    frame.ax++;
    frame.bx++;
    frame.cx++;
    frame.dx++;
    frame.si++;
    frame.di++;
    frame.bp++;
    frame.set_carry(true);
}

int args(int argc, char **argv) {
    crt::printf("argc=%d\n", argc);
    for (int i = 1; i < argc; i++) crt::printf("[%s]\n", argv[i]);
    return 0;
}

int format() {
    crt::printf("%d|%5d|%-5d|%05d|%+d|% d\n", -42, 42, 42, -42, 7, 7);
    crt::printf("%u|%x|%X|%#x|%o|%#o|%08X\n", 40000u, 0xBEEFu, 0xBEEFu, 255u, 8u, 8u, int32_t(0x12AB34CD));
    crt::printf("%s|%8s|%-8s|%.2s|%c|%%\n", "abc", "abc", "abc", "abc", 'z');
    // Length modifiers cut the value: 70000 as a short is 70000 - 65536 = 4464, and 300 as an
    // unsigned char is 44. Each star takes its width or precision from the argument before the
    // value.
    crt::printf("%hd|%hhu|%d|%*d|%.*d\n", 70000, 300, int32_t(-2000000000), 6, 9, 4, 5);
    char buf[64];
    int n = crt::sprintf(buf, "%04d.tmp", 7);
    crt::printf("%s %d\n", buf, n);
    return 0;
}

int interrupts() {
    cpu::far_ptr old = dos::getvect(vector_probe);
    cpu::far_ptr mine = cpu::code_address(probe_handler);
    dos::setvect(vector_probe, mine);
    // Addresses are compared and only the verdict is printed, so the text does not depend on where
    // the program was loaded.
    crt::printf("same=%d\n", cpu::code_address(probe_handler) == mine ? 1 : 0);
    crt::printf("installed=%d\n", dos::getvect(vector_probe) == mine ? 1 : 0);
    cpu::regs r{};
    r.ax = 0x1000;
    r.bx = 0x2000;
    r.cx = 0x3000;
    r.dx = 0x4000;
    r.si = 0x5000;
    r.di = 0x6000;
    r.bp = 0x7000;
    // This call goes through the vector, the later one straight to the far pointer. Both pass the
    // same r, so the handler's increments add up: ax goes from 1000h to 1001h, then 1002h.
    cpu::int86(vector_probe, r);
    show("int", r);
    cpu::call_int(mine, r);
    show("call", r);
    crt::printf("calls=%u if=%d\n", s_handler_calls, cpu::interrupts_enabled() ? 1 : 0);
    uint16_t flags = cpu::save_disable();
    crt::printf("disabled=%d\n", cpu::interrupts_enabled() ? 0 : 1);
    cpu::restore(flags);
    crt::printf("restored=%d\n", cpu::interrupts_enabled() ? 1 : 0);
    // The expected 64 is 80h shifted by one place: a count of 33 acts as 33 modulo 32.
    crt::printf("shr=%u\n", cpu::shr8(0x80, 33));
    // Put back the vector before leaving, or it would go on pointing at this program's handler.
    dos::setvect(vector_probe, old);
    return 0;
}

int far_memory() {
    uint16_t seg = 0;
    // A status of 2 marks a resource the part could not get, apart from the 1 for an unknown part.
    if (dos::allocmem(block_paragraphs, &seg) != 0) {
        crt::printf("no memory\n");
        return 2;
    }
    cpu::fill_far(seg, 0, 0xAA, block_paragraphs * 16);
    cpu::pokeb(seg, 1, 0x12);
    // The word is stored low byte first, 56h at offset 2 and 34h at 3, so the word read from
    // offset 1 is 5612h.
    cpu::pokew(seg, 2, 0x3456);
    static const char text[] = "far text";
    cpu::write_far(seg, 8, text, sizeof text);
    char back[sizeof text] = {};
    cpu::read_far(seg, 8, back, sizeof back);
    crt::printf("%02X %02X %04X %04X %s %02X\n", cpu::peekb(seg, 0), cpu::peekb(seg, 1), cpu::peekw(seg, 2),
                cpu::peekw(seg, 1), back, cpu::peekb(seg, block_paragraphs * 16 - 1));
    // A record's far pointer reaches the block as it reaches the program's
    // own data.
    cpu::far_data<const char> there = cpu::far_data_at<const char>(cpu::make_far(seg, 8));
    // Offsets 4 and 5 lie between the word at 2 and the text at 8, so this store disturbs neither.
    cpu::far_put(cpu::far_data_at<uint16_t>(cpu::make_far(seg, 4)), uint16_t(0x1234));
    crt::printf("far_data_at %c %c %04X\n", cpu::far_get(there), cpu::far_get(cpu::far_add(there, 4)),
                cpu::peekw(seg, 4));
    dos::freemem(seg);
    cpu::far_data<const char> p = text;
    cpu::far_data<const char> none = nullptr;
    crt::printf("far_data %d %c %d\n", p == cpu::far_data<const char>(text) ? 1 : 0, cpu::far_get(p, 4),
                none == nullptr ? 1 : 0);
    return 0;
}

int file() {
    static const char name[] = "PROBE.TXT";
    crt::FILE *fp = crt::fopen(name, "w");
    if (fp == nullptr) return 2;
    crt::fprintf(fp, "line %d\nsecond\n", 1);
    crt::fclose(fp);
    crt::stat_t st{};
    crt::stat(name, &st);
    // Text mode writes each newline as CR LF: 8 bytes for each of the two lines, 16 in all. The
    // file is closed first so that buffered text is counted.
    crt::printf("size=%d\n", st.st_size);
    fp = crt::fopen(name, "r");
    if (fp == nullptr) return 2;
    char line[32];
    while (crt::fgets(line, sizeof line, fp) != nullptr) crt::printf("<%s", line);
    crt::fclose(fp);
    crt::printf("unlink=%d\n", crt::unlink(name));
    return 0;
}

int to_int(const char *s) {
    int n = 0;
    // Stops at the first character that is no digit, so an empty string gives 0 and a sign is not
    // understood.
    for (; *s >= '0' && *s <= '9'; s++) n = n * 10 + (*s - '0');
    return n;
}

}  // namespace

namespace probe {

int main(int argc, char **argv) {
    const char *what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "args") == 0) return args(argc, argv);
    if (std::strcmp(what, "format") == 0) return format();
    if (std::strcmp(what, "int") == 0) return interrupts();
    if (std::strcmp(what, "far") == 0) return far_memory();
    if (std::strcmp(what, "file") == 0) return file();
    if (std::strcmp(what, "exit") == 0) return argc > 2 ? to_int(argv[2]) : 0;
    crt::printf("PROBE: nothing to do for '%s'\n", what);
    return 1;
}

}  // namespace probe
