// What the interpreter promises its owner: why a run stops and where, the
// faults a 386 raises in real mode, the interrupt shadow, device pages, the
// memory watch, port I/O, self-modifying code, and the clock counts.
#include "vm/cpu/x86.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace vm::x86;

constexpr uint32_t memory_bytes = 1u << 20;
constexpr uint16_t code_seg = 0x1000;
constexpr uint32_t code_lin = uint32_t(code_seg) << 4;

struct PortAccess {
    uint16_t port;
    unsigned width;
    uint32_t value;
    bool write;
};

struct RecordingBus : Bus {
    std::vector<PortAccess> ports;
    std::vector<std::pair<uint32_t, int>> device;   // address, value written or -1 for a read
    Processor *cpu = nullptr;
    uint16_t stop_port = 0xFFFF;
    uint32_t in(uint16_t port, unsigned width) override {
        ports.push_back({port, width, 0, false});
        return 0x12345678u;
    }
    void out(uint16_t port, unsigned width, uint32_t value) override {
        ports.push_back({port, width, value, true});
        if (port == stop_port) cpu->request_stop();
    }
    uint8_t read(uint32_t a) override {
        device.emplace_back(a, -1);
        return 0x5A;
    }
    void write(uint32_t a, uint8_t v) override { device.emplace_back(a, v); }
};

// A processor over 1 MiB with CS = DS = ES = 1000h, SS:SP = 2000:FFFE.
struct Rig {
    std::vector<uint8_t> mem = std::vector<uint8_t>(memory_bytes);
    RecordingBus bus;
    Processor cpu{bus, mem.data(), memory_bytes};

    Rig() {
        bus.cpu = &cpu;
        cpu.set_seg(cs, code_seg);
        cpu.set_seg(ds, code_seg);
        cpu.set_seg(es, code_seg);
        cpu.set_seg(ss, 0x2000);
        cpu.set_gpr(esp, 0xFFFE);
        cpu.set_eip(0);
    }
    void code(std::vector<uint8_t> bytes, uint32_t at = 0) { std::memcpy(&mem[code_lin + at], bytes.data(), bytes.size()); }
    void vector(uint8_t v, uint16_t seg, uint16_t off) {
        mem[4 * v] = uint8_t(off);
        mem[4 * v + 1] = uint8_t(off >> 8);
        mem[4 * v + 2] = uint8_t(seg);
        mem[4 * v + 3] = uint8_t(seg >> 8);
    }
    uint16_t word_at(uint32_t lin) const { return uint16_t(mem[lin] | (mem[lin + 1] << 8)); }
    // Steps until something other than a plain instruction happens.
    StopInfo until_stop(int most = 1000) {
        for (int i = 0; i < most; ++i) {
            StopInfo s = cpu.step();
            if (s.why != Stop::none) return s;
        }
        return {};
    }
};

class X86 : public ::testing::Test, public Rig {};

// ---- why a run stops ------------------------------------------------------------

struct StopCase {
    const char *what;
    std::vector<uint8_t> bytes;
    Stop why;
    uint32_t at_ip;      // the instruction the stop names
    uint32_t eip_after;  // where EIP is left
    uint8_t vector = 0;
    bool fault = false;
    uint32_t address = 0;
};

TEST(X86Stops, WhyAndWhereEipIsLeft) {
    const StopCase cases[] = {
        {"HLT", {0x90, 0xF4}, Stop::halt, 1, 2},
        {"intercepted INT 21h", {0xCD, 0x21}, Stop::interrupt, 0, 2, 0x21, false},
        {"intercepted INT3", {0xCC}, Stop::interrupt, 0, 1, 3, false},
        {"CALL FAR with a register operand", {0xFF, 0xDF}, Stop::interrupt, 0, 0, 6, true},
        {"JMP FAR with a register operand", {0xFF, 0xE8}, Stop::interrupt, 0, 0, 6, true},
        {"CALL FAR register with 66h", {0x66, 0xFF, 0xDF}, Stop::interrupt, 0, 0, 6, true},
        {"MOV CR0 setting PE", {0x66, 0xB8, 1, 0, 0, 0, 0x0F, 0x22, 0xC0}, Stop::protected_mode, 6, 6},
        {"LMSW setting PE", {0xB8, 1, 0, 0x0F, 0x01, 0xF0}, Stop::protected_mode, 3, 3},
        {"a byte past 1 MiB", {0xB8, 0xFF, 0xFF, 0x8E, 0xD8, 0xA0, 0x10, 0x00}, Stop::beyond_memory, 5, 5, 0, false, 0x100000},
        {"a word across the 1 MiB end", {0xB8, 0xFF, 0xFF, 0x8E, 0xD8, 0xA1, 0x0F, 0x00}, Stop::beyond_memory, 5, 5, 0, false, 0x100000},
        {"code past 1 MiB", {0xEA, 0x10, 0x00, 0xFF, 0xFF}, Stop::beyond_memory, 0x10, 0x10, 0, false, 0x100000},
        {"DIV by zero", {0x31, 0xC9, 0x66, 0xF7, 0xF1}, Stop::interrupt, 2, 2, 0, true},
        {"a word at offset FFFFh", {0xA1, 0xFF, 0xFF}, Stop::interrupt, 0, 0, 13, true},
        {"a word at BP=FFFFh (through SS)", {0xBD, 0xFF, 0xFF, 0x8B, 0x46, 0x00}, Stop::interrupt, 3, 3, 12, true},
        {"an undefined 0F opcode", {0x0F, 0xFF}, Stop::interrupt, 0, 0, 6, true},
        {"a 66h JMP past the segment's end, then its fetch", {0x66, 0xE9, 0x00, 0x00, 0x01, 0x00}, Stop::interrupt,
         0x10006, 0x10006, 13, true},
        {"LOCK before MOV", {0xF0, 0x89, 0x07}, Stop::interrupt, 0, 0, 6, true},
        {"ESC with CR0.EM set", {0x0F, 0x20, 0xC0, 0x0C, 0x04, 0x0F, 0x22, 0xC0, 0xD9, 0xE8}, Stop::interrupt, 8, 8, 7, true},
        {"BOUND out of range", {0xB8, 9, 0, 0xC7, 0x06, 0, 2, 0, 0, 0xC7, 0x06, 2, 2, 5, 0, 0x62, 0x06, 0, 2},
         Stop::interrupt, 15, 15, 5, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        for (int v = 0; v < 256; ++v) r.cpu.set_intercept(uint8_t(v), true);
        r.code(c.bytes);
        StopInfo s = r.until_stop();
        EXPECT_EQ(s.why, c.why);
        EXPECT_EQ(s.ip, c.at_ip);
        EXPECT_EQ(r.cpu.eip(), c.eip_after);
        if (c.why == Stop::interrupt) {
            EXPECT_EQ(s.vector, c.vector);
            EXPECT_EQ(s.fault, c.fault);
        }
        if (c.why == Stop::beyond_memory) {
            EXPECT_EQ(s.address, c.address);
        }
    }
}

TEST_F(X86, AFaultEntersItsVectorWithTheFaultingAddress) {
    vector(6, 0x3000, 0x0040);
    code({0x26, 0xFF, 0xDF});   // ES: CALL FAR DI (a register operand)
    cpu.set_eflags(flag_reserved_one | flag_if);
    EXPECT_EQ(cpu.step().why, Stop::none);
    EXPECT_EQ(cpu.seg(cs), 0x3000);
    EXPECT_EQ(cpu.eip(), 0x0040u);
    uint32_t frame = 0x20000 + cpu.gpr(esp);
    EXPECT_EQ(word_at(frame), 0x0000);       // IP: the first prefix of the faulting instruction
    EXPECT_EQ(word_at(frame + 2), code_seg);  // CS
    EXPECT_EQ(word_at(frame + 4) & flag_if, flag_if);
    EXPECT_EQ(cpu.eflags() & flag_if, 0u);
}

TEST_F(X86, APushThatCannotBeDeliveredShutsDown) {
    cpu.set_gpr(esp, 1);   // PUSH AX: a word at SS:FFFF, and every frame push after it
    code({0x50});
    EXPECT_EQ(cpu.step().why, Stop::shutdown);
}

TEST_F(X86, IpWrapsAtTheSegmentsEndAndAnInstructionAcrossItFaults) {
    cpu.set_eip(0xFFFF);
    mem[code_lin + 0xFFFF] = 0x90;   // NOP, the segment's last byte
    code({0xF4});
    EXPECT_EQ(cpu.step().why, Stop::none);
    EXPECT_EQ(cpu.eip(), 0u);
    cpu.set_intercept(13, true);
    cpu.set_eip(0xFFFF);
    mem[code_lin + 0xFFFF] = 0xB0;   // MOV AL, imm8 with its immediate past the end
    StopInfo s = cpu.step();
    EXPECT_EQ(s.why, Stop::interrupt);
    EXPECT_EQ(s.vector, 13);
}

TEST_F(X86, AJumpBelowIpZeroWithA32BitOperandSizeFaultsAtItsFetch) {
    // CS's base in the middle of a page: the page starts below IP 0, and an
    // IP of 0FFFFFFF7h lies 9 bytes before IP 0 only in 32-bit arithmetic.
    constexpr uint16_t mid_page_seg = 0x1234;
    const uint32_t lin = uint32_t(mid_page_seg) << 4;
    cpu.set_seg(cs, mid_page_seg);
    mem[lin] = 0x66;       // JNO -12 with a 32-bit operand size: to 0FFFFFFF7h
    mem[lin + 1] = 0x71;
    mem[lin + 2] = 0xF4;
    cpu.set_eflags(flag_reserved_one);
    cpu.set_intercept(13, true);
    StopInfo s = cpu.run(1000);
    EXPECT_EQ(s.why, Stop::interrupt);
    EXPECT_EQ(s.vector, 13);
    EXPECT_TRUE(s.fault);
    EXPECT_EQ(cpu.eip(), 0xFFFFFFF7u);
}

// ---- interrupts -------------------------------------------------------------------

TEST_F(X86, TheShadowAfterStiAndAfterALoadOfSs) {
    code({0xFB, 0x90, 0x8E, 0xD0, 0x90, 0x17, 0x90});   // STI; NOP; MOV SS, AX; NOP; POP SS; NOP
    cpu.set_gpr(eax, 0x2000);
    const bool after[] = {false, true, false, true, false, true};
    for (bool expected : after) {
        ASSERT_EQ(cpu.step().why, Stop::none);
        EXPECT_EQ(cpu.interruptible(), expected) << "after the instruction at " << cpu.eip();
    }
}

TEST_F(X86, EnterInterruptPushesTheFrameAndClearsIfAndTf) {
    vector(0x0A, 0x4000, 0x0123);
    cpu.set_eip(0x0055);
    cpu.set_eflags(flag_reserved_one | flag_if | flag_tf | flag_cf);
    EXPECT_EQ(cpu.enter_interrupt(0x0A).why, Stop::none);
    EXPECT_EQ(cpu.seg(cs), 0x4000);
    EXPECT_EQ(cpu.eip(), 0x0123u);
    EXPECT_EQ(cpu.gpr(esp), 0xFFF8u);
    EXPECT_EQ(word_at(0x2FFF8), 0x0055);
    EXPECT_EQ(word_at(0x2FFFA), code_seg);
    EXPECT_EQ(word_at(0x2FFFC), flag_reserved_one | flag_if | flag_tf | flag_cf);
    EXPECT_EQ(cpu.eflags() & (flag_if | flag_tf), 0u);
    // Its IRET comes back with the flags (TF set: the instruction after the
    // IRET is traced, so the trap comes once that has run).
    mem[0x40123] = 0xCF;
    code({0x90}, 0x55);
    cpu.set_intercept(vector_debug, true);
    EXPECT_EQ(cpu.step().why, Stop::none);
    EXPECT_EQ(cpu.eip(), 0x0055u);
    EXPECT_EQ(cpu.eflags() & (flag_if | flag_tf | flag_cf), flag_if | flag_tf | flag_cf);
    StopInfo s = cpu.step();
    EXPECT_EQ(s.why, Stop::interrupt);
    EXPECT_EQ(s.vector, vector_debug);
    EXPECT_EQ(cpu.eip(), 0x0056u);
}

// ---- memory ---------------------------------------------------------------------

TEST_F(X86, DevicePagesGoThroughTheBusAndPlainPagesDoNot) {
    cpu.set_device_pages(0xA8000, 0x8000, true);
    // MOV AX, A800h; MOV ES, AX; MOV ES:[0010h], BL; MOV AL, ES:[0011h]; MOV [0020h], AL
    code({0xB8, 0x00, 0xA8, 0x8E, 0xC0, 0xB3, 0x77, 0x26, 0x88, 0x1E, 0x10, 0x00, 0x26, 0xA0, 0x11, 0x00,
          0xA2, 0x20, 0x00, 0xF4});
    EXPECT_EQ(until_stop().why, Stop::halt);
    ASSERT_EQ(bus.device.size(), 2u);
    EXPECT_EQ(bus.device[0], std::make_pair(0xA8010u, 0x77));
    EXPECT_EQ(bus.device[1], std::make_pair(0xA8011u, -1));
    EXPECT_EQ(mem[0xA8010], 0);             // the device's, not memory's
    EXPECT_EQ(mem[code_lin + 0x20], 0x5A);  // the byte the device gave
    cpu.set_device_pages(0xA8000, 0x8000, false);
    cpu.set_eip(0);
    EXPECT_EQ(until_stop().why, Stop::halt);
    EXPECT_EQ(mem[0xA8010], 0x77);
    EXPECT_EQ(bus.device.size(), 2u);
}

TEST_F(X86, TheWatchRecordsDataAccessesNotFetches) {
    // .loop: MOV AX, [0500h]; CMP AX, 1234h; JNE .loop   (a poll of memory)
    code({0xA1, 0x00, 0x05, 0x3D, 0x34, 0x12, 0x75, 0xF8});
    mem[code_lin + 0x500] = 0x21;
    mem[code_lin + 0x501] = 0x43;
    cpu.run(100);
    EXPECT_EQ(cpu.watched_total(), 0u);
    cpu.set_watch(true);
    cpu.run(100);
    std::array<Access, Processor::watch_kept> seen;
    std::size_t kept = cpu.watched(seen);
    ASSERT_GT(kept, 2u);
    EXPECT_GE(cpu.watched_total(), kept);
    for (std::size_t i = 0; i < kept; ++i) {
        EXPECT_EQ(seen[i].address, code_lin + 0x500);
        EXPECT_EQ(seen[i].width, 16);
        EXPECT_EQ(seen[i].value, 0x4321u);
        EXPECT_FALSE(seen[i].write);
    }
    cpu.set_watch(false);
    uint64_t total = cpu.watched_total();
    cpu.run(100);
    EXPECT_EQ(cpu.watched_total(), total);
}

TEST_F(X86, CodeThatRewritesItselfRunsAsWritten) {
    // MOV BYTE [0009h], 40h (INC AX over the NOP); then a loop through it.
    //   0: C6 06 09 00 40   mov byte [9], 40h
    //   5: B9 03 00         mov cx, 3
    //   8: 90               (padding)
    //   9: 90 -> INC AX
    //   A: E2 FD            loop 9
    //   C: F4
    code({0xC6, 0x06, 0x09, 0x00, 0x40, 0xB9, 0x03, 0x00, 0x90, 0x90, 0xE2, 0xFD, 0xF4});
    EXPECT_EQ(until_stop().why, Stop::halt);
    EXPECT_EQ(cpu.gpr(eax) & 0xFFFF, 3u);
}

// ---- ports -------------------------------------------------------------------------

TEST_F(X86, PortsGetTheirPortWidthAndValue) {
    // IN AL, 41h; MOV DX, 1234h; OUT DX, AX; 66 OUT DX, EAX; 66 IN EAX, DX; INSB; OUTSW
    cpu.set_gpr(eax, 0xCAFEBABE);
    cpu.set_gpr(edi, 0x0300);
    cpu.set_gpr(esi, 0x0400);
    mem[code_lin + 0x400] = 0x11;
    mem[code_lin + 0x401] = 0x22;
    code({0xE4, 0x41, 0xBA, 0x34, 0x12, 0xEF, 0x66, 0xEF, 0x66, 0xED, 0x6C, 0x6F, 0xF4});
    EXPECT_EQ(until_stop().why, Stop::halt);
    ASSERT_EQ(bus.ports.size(), 6u);
    EXPECT_EQ(bus.ports[0].port, 0x41);
    EXPECT_EQ(bus.ports[0].width, 8u);
    EXPECT_EQ(bus.ports[1].value, 0xBA78u);   // AL from the IN, AH as it was
    EXPECT_EQ(bus.ports[1].width, 16u);
    EXPECT_EQ(bus.ports[2].value, 0xCAFEBA78u);
    EXPECT_EQ(bus.ports[2].width, 32u);
    EXPECT_EQ(bus.ports[3].width, 32u);
    EXPECT_FALSE(bus.ports[3].write);
    EXPECT_EQ(cpu.gpr(eax), 0x12345678u);
    EXPECT_EQ(mem[code_lin + 0x300], 0x78);   // INSB stored the byte read
    EXPECT_EQ(bus.ports[5].value, 0x2211u);   // OUTSW sent the word at DS:SI
    EXPECT_TRUE(bus.ports[5].write);
}

TEST_F(X86, AStopRequestedByAnOutEndsTheRunAfterIt) {
    bus.stop_port = 0x00;
    code({0xE6, 0x00, 0x90, 0x90, 0xF4});   // OUT 0, AL; NOP; NOP; HLT
    StopInfo s = cpu.run(1000);
    EXPECT_EQ(s.why, Stop::requested);
    EXPECT_EQ(cpu.eip(), 2u);
}

// ---- time ----------------------------------------------------------------------------

struct ClockCase {
    const char *what;
    std::vector<uint8_t> bytes;   // run up to the HLT, whose 5 clocks are not counted
    uint64_t clocks;
};

TEST(X86Clocks, InstructionsTakeTheir386Counts) {
    const ClockCase cases[] = {
        {"MOV r16, imm", {0xB8, 1, 0}, 2},
        {"ADD [BX+SI], AX (base and index: 1 more)", {0x01, 0x00}, 7 + 1},
        {"ADD [BX], AX", {0x01, 0x07}, 7},
        {"MOV AX, [moffs]", {0xA1, 0x00, 0x10}, 4},
        {"prefixes cost nothing of their own", {0x66, 0x2E, 0x8B, 0x07}, 4},
        {"Jcc not taken", {0x31, 0xC0, 0x75, 0x00}, 2 + 3},
        // JZ taken to a NOP: 7 + m, the NOP's one component, and the NOP's 3.
        {"Jcc taken, + m of the target", {0x31, 0xC0, 0x74, 0x00, 0x90}, 2 + 7 + 1 + 3},
        {"JMP to a 2-component MOV", {0xEB, 0x00, 0xB8, 1, 0}, 7 + 2 + 2},
        {"REP MOVSB, CX=10", {0xB9, 10, 0, 0xF3, 0xA4}, 2 + 5 + 4 * 10},
        {"REP STOSW, CX=3", {0xBF, 0, 3, 0xB9, 3, 0, 0xF3, 0xAB}, 2 + 2 + 5 + 5 * 3},
        {"REP MOVSB, CX=0: the setup alone", {0x31, 0xC9, 0xF3, 0xA4}, 2 + 5},
        {"REPE CMPSB stopping at the first difference", {0xB9, 9, 0, 0xBE, 0, 1, 0xBF, 0, 2, 0xC6, 0x06, 0, 1, 1, 0xF3, 0xA6},
         2 + 2 + 2 + 2 + 5 + 9 * 1},
        {"MUL by 0: the floor", {0x31, 0xDB, 0xF7, 0xE3}, 2 + 9},
        {"MUL by FFFFh", {0xBB, 0xFF, 0xFF, 0xF7, 0xE3}, 2 + 22},
        {"IMUL r, r/m, imm8 by 3", {0x6B, 0xC0, 0x03}, 6 + 3},
        {"DIV r/m16", {0xBB, 1, 0, 0x31, 0xD2, 0xF7, 0xF3}, 2 + 2 + 22},
        {"LOOP taken then not", {0xB9, 2, 0, 0xE2, 0xFE}, 2 + (11 + 2) + 5},
        {"IN AL, imm8", {0xE4, 0x41}, 12},
        {"OUT DX, AL", {0xEE}, 11},
        {"BSF with the bit at 4", {0xB8, 0x10, 0, 0x0F, 0xBC, 0xD8}, 2 + 10 + 3 * 4},
        {"ESC with no coprocessor", {0xD9, 0xE8}, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        std::vector<uint8_t> bytes = c.bytes;
        bytes.push_back(0xF4);
        r.code(bytes);
        StopInfo s = r.until_stop();
        ASSERT_EQ(s.why, Stop::halt);
        EXPECT_EQ(r.cpu.clocks() - 5, c.clocks);
    }
}

TEST_F(X86, ABudgetEndsARepBetweenRepetitionsAndItResumes) {
    // REP MOVSB of 1000 bytes from 0400h to 1000h in a run of 100 clocks.
    for (int i = 0; i < 1000; ++i) mem[code_lin + 0x400 + i] = uint8_t(i * 7);
    code({0xB9, 0xE8, 0x03, 0xBE, 0x00, 0x04, 0xBF, 0x00, 0x10, 0xF3, 0xA4, 0xF4});
    StopInfo s = cpu.run(100);
    EXPECT_EQ(s.why, Stop::budget);
    uint32_t left = cpu.gpr(ecx) & 0xFFFF;
    EXPECT_GT(left, 0u);
    EXPECT_LT(left, 1000u);
    EXPECT_EQ(cpu.eip(), 9u);   // at the REP prefix
    EXPECT_EQ(cpu.gpr(esi) & 0xFFFF, 0x400 + (1000 - left));
    while (cpu.run(100).why == Stop::budget) {
    }
    EXPECT_EQ(cpu.gpr(ecx) & 0xFFFF, 0u);
    EXPECT_EQ(std::memcmp(&mem[code_lin + 0x400], &mem[code_lin + 0x1000], 1000), 0);
    // All the pieces cost what one run would: setup once, 4 a byte, the
    // three MOVs, the HLT.
    EXPECT_EQ(cpu.clocks(), 3 * 2 + 5 + 4 * 1000 + 5u);
}

TEST_F(X86, OverlappingRepMovsbCopiesByteByByte) {
    // A pattern fill: MOVSB from DS:0400h to 0401h repeats the first byte.
    mem[code_lin + 0x400] = 0xAB;
    code({0xB9, 0x10, 0x00, 0xBE, 0x00, 0x04, 0xBF, 0x01, 0x04, 0xF3, 0xA4, 0xF4});
    EXPECT_EQ(until_stop().why, Stop::halt);
    for (int i = 0; i <= 0x10; ++i) EXPECT_EQ(mem[code_lin + 0x400 + i], 0xAB) << i;
}

TEST_F(X86, EscapeWithNoCoprocessorStoresNothing) {
    // The usual detection: FNINIT; FNSTSW [0200h] over a word set to 5A5Ah.
    mem[code_lin + 0x200] = 0x5A;
    mem[code_lin + 0x201] = 0x5A;
    code({0xDB, 0xE3, 0xDD, 0x3E, 0x00, 0x02, 0xF4});
    EXPECT_EQ(until_stop().why, Stop::halt);
    EXPECT_EQ(word_at(code_lin + 0x200), 0x5A5A);
}

}  // namespace
