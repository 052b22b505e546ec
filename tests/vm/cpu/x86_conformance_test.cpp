// The interpreter against single-instruction tests recorded on a real
// 80286 in real mode (../shared/cpu-tests, its README says how a test runs).
// Each form (an opcode, or an opcode and ModRM reg) is one test case; its
// 200 recorded cases must all pass under the flags a 386 defines for it,
// except the cases the rules below leave out because a 386 differs there.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vm/cpu/x86.h"

namespace {

using namespace vm::x86;
using nlohmann::json;
namespace fs = std::filesystem;

// ../shared beside the repository's root; PC98_CPU_TESTS names another
// place (a work tree elsewhere).
const fs::path data_dir = [] {
    // Runs once as the program starts, so a later change of the variable has no effect. A variable
    // set to an empty string counts as not set.
    const char *env = std::getenv("PC98_CPU_TESTS");
    return fs::path(env && *env ? env : CPU_TESTS_DIR);
}();

// Forms that are left out, with the reason. Only forms with a file in the
// data are listed.
const std::map<std::string, std::string> left_out = {
    // (none: every form in the data is claimed)
};

// Cases of a form left out, and why: where a 386 differs from the 286 that
// recorded the data.
enum class Skip { none, too_long, fs_gs, escape_fault, string_wrap, aam_zero };
// Indexed by the value of Skip, so the order must follow the enum; the first entry only fills the
// place of none.
constexpr const char *skip_names[] = {
    "runs",
    "longer than 10 bytes: the 286 faults, a 386 allows 15",
    "8C/8E with reg 4 or 5: #UD on the 286, FS and GS on a 386",
    "an ESC that faulted on the 286's operand check: with no coprocessor the ESC accesses nothing",
    "a word string access at offset FFFFh: the 286 wraps to offset 0, a 386 faults (the segment's limit)",
    "AAM 0: the 286 sets SF, ZF and PF before its divide error; what a 386 leaves there is not documented",
};

// A set bit in the mask marks a flag that is not compared; the default of 0 compares them all.
struct FormInfo {
    uint16_t undef_mask_386 = 0;
    bool skip = false;
};

// Maps a form's name to its row. A missing file gives an empty map, which the form test then
// reports as a missing row.
std::map<std::string, FormInfo> read_flags_table() {
    std::map<std::string, FormInfo> out;
    std::ifstream in(data_dir / "flags.tsv");
    std::string line;
    std::getline(in, line);   // header
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string c;
        while (std::getline(ss, c, '\t')) cols.push_back(c);
        // Column 11 is read below, so a row needs at least 12 fields.
        if (cols.size() < 12) continue;
        FormInfo f;
        f.skip = cols[7] == "1";
        f.undef_mask_386 = uint16_t(std::stoul(cols[11], nullptr, 16));
        out[cols[0]] = f;
    }
    return out;
}

// A file that cannot be opened gives no lines, which the caller treats as a failure.
std::vector<std::string> read_lines_gz(const fs::path &p) {
    std::vector<std::string> lines;
    gzFile f = gzopen(p.c_str(), "rb");
    if (!f) return lines;
    std::string cur;
    char chunk[1 << 16];
    int got;
    while ((got = gzread(f, chunk, sizeof chunk)) > 0) {
        for (int i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                lines.push_back(std::move(cur));
                // A moved-from string has no specified content, so it must be emptied before the
                // next line is gathered.
                cur.clear();
            } else {
                cur.push_back(chunk[i]);
            }
        }
    }
    // Keeps a last line that has no newline at its end.
    if (!cur.empty()) lines.push_back(std::move(cur));
    gzclose(f);
    return lines;
}

// The recorder's bus: every port read gives FFh, writes go nowhere.
struct OpenBus : Bus {
    // Shifting a 32-bit value by 32 is undefined, so that width has its own branch; 8 gives FFh
    // and 16 gives FFFFh.
    uint32_t in(uint16_t, unsigned width) override { return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1; }
    void out(uint16_t, unsigned, uint32_t) override {}
    uint8_t read(uint32_t) override { return 0xFF; }
    void write(uint32_t, uint8_t) override {}
};

// These are also the keys in the recorded JSON and in Machine::regs(), so a name must be changed
// in all three places.
constexpr const char *reg_names[] = {"ax", "bx", "cx", "dx", "cs", "ss", "ds", "es", "sp", "bp", "si", "di", "ip", "flags"};

// A processor on flat memory, loaded afresh for each case. The bus and the memory are declared
// before the processor because it is constructed from them, and the vector must not be resized
// while the processor holds its pointer.
struct Machine {
    std::vector<uint8_t> memory = std::vector<uint8_t>(max_memory_bytes);
    OpenBus bus;
    Processor cpu{bus, memory.data(), max_memory_bytes};
    Machine() {
        // With every vector intercepted, step() stops and reports an interrupt instead of entering
        // its handler, so run_case can check the number before it makes the entry itself.
        for (int v = 0; v < 256; ++v) cpu.set_intercept(uint8_t(v), true);
    }

    void load(const json &regs) {
        Registers r;
        r.gpr[eax] = regs["ax"];
        r.gpr[ebx] = regs["bx"];
        r.gpr[ecx] = regs["cx"];
        r.gpr[edx] = regs["dx"];
        r.gpr[esp] = regs["sp"];
        r.gpr[ebp] = regs["bp"];
        r.gpr[esi] = regs["si"];
        r.gpr[edi] = regs["di"];
        r.seg[cs] = regs["cs"];
        r.seg[ss] = regs["ss"];
        r.seg[ds] = regs["ds"];
        r.seg[es] = regs["es"];
        r.eip = regs["ip"];
        // run_case cuts the expected flags with the same mask; the two have to change together.
        r.eflags = uint32_t(regs["flags"]) & 0x0FFF;
        cpu.set_registers(r);
    }
    // Registers come back at full 32-bit width, so a 16-bit operation that wrongly carries into
    // the upper half shows up as a difference.
    std::map<std::string, uint32_t> regs() const {
        Registers r = cpu.registers();
        return {{"ax", r.gpr[eax]}, {"bx", r.gpr[ebx]}, {"cx", r.gpr[ecx]}, {"dx", r.gpr[edx]},
                {"cs", r.seg[cs]},  {"ss", r.seg[ss]},  {"ds", r.seg[ds]},  {"es", r.seg[es]},
                {"sp", r.gpr[esp]}, {"bp", r.gpr[ebp]}, {"si", r.gpr[esi]}, {"di", r.gpr[edi]},
                {"ip", r.eip},      {"flags", r.eflags}};
    }
};

// Where the opcode is, past the prefixes; whether LOCK is among them.
std::size_t opcode_index(const json &bytes, bool &locked) {
    // Stops at the first byte that is not a prefix: for 2E F0 01 07 the result is 2, with locked
    // set.
    std::size_t i = 0;
    locked = false;
    for (; i < bytes.size(); ++i) {
        int v = bytes[i];
        if (v == 0xF0) locked = true;
        else if (v != 0x26 && v != 0x2E && v != 0x36 && v != 0x3E && v != 0xF2 && v != 0xF3) break;
    }
    return i;
}

// A 386 takes LOCK only before these forms, with a memory destination.
bool lockable_on_386(const std::string &form, const json &bytes) {
    static const std::set<std::string> forms = {
        "00", "01", "08", "09", "10", "11", "18", "19", "20", "21", "28", "29", "30", "31",
        "86", "87", "F6.2", "F6.3", "F7.2", "F7.3", "FE.0", "FE.1", "FF.0", "FF.1"};
    // Covers 80.x to 83.x except reg 7, which is CMP and writes no destination: 81.5 can be
    // locked, 81.7 cannot.
    bool group_alu = form.size() == 4 && form[0] == '8' && form[1] <= '3' && form[3] != '7';
    if (!forms.count(form) && !group_alu) return false;
    bool locked;
    std::size_t i = opcode_index(bytes, locked);
    // The top two bits of the ModRM byte are 3 for a register operand, which cannot be locked.
    return (int(bytes[i + 1]) >> 6) != 3;
}

// Gives the first reason that applies, so a case is counted under one heading only.
Skip skip_for(const std::string &form, const json &t) {
    const auto &bytes = t["bytes"];
    // One byte of the list is not counted towards the length: 11 listed bytes still run, 12 are
    // left out.
    if (bytes.size() - 1 > 10) return Skip::too_long;
    if (form == "8C" || form == "8E") {
        std::size_t i;
        bool locked;
        i = opcode_index(bytes, locked);
        // The reg field is bits 3 to 5: a ModRM byte of E0h gives 4, which is FS.
        int reg = (int(bytes[i + 1]) >> 3) & 7;
        if (reg == 4 || reg == 5) return Skip::fs_gs;
    }
    if (form.size() == 2 && form[0] == 'D' && form[1] >= '8' && t.contains("exception")) return Skip::escape_fault;
    if (form == "D4" && t.contains("exception")) return Skip::aam_zero;
    // Only the word forms are listed, since a byte access at FFFFh stays within the segment.
    static const char *word_strings[] = {"6D", "6F", "A5", "A7", "AB", "AD", "AF"};
    for (const char *w : word_strings) {
        const auto &regs = t["initial"]["regs"];
        if (form == w && (int(regs["si"]) == 0xFFFF || int(regs["di"]) == 0xFFFF)) return Skip::string_wrap;
    }
    return Skip::none;
}

// Runs one recorded case; returns an empty string when it passes, else
// what differed.
std::string run_case(Machine &m, const std::string &form, const json &t, uint16_t undef_mask) {
    const json &init = t["initial"];
    m.load(init["regs"]);
    // Memory is not cleared between cases, so bytes from an earlier case remain wherever this list
    // does not overwrite them.
    for (const auto &p : init["ram"]) m.memory[uint32_t(p[0])] = uint8_t(int(p[1]));

    std::ostringstream why;
    // The 286 takes LOCK before anything; a 386 raises #UD where the
    // instruction cannot be locked, before it changes anything.
    bool locked;
    opcode_index(t["bytes"], locked);
    if (locked && !lockable_on_386(form, t["bytes"])) {
        // The recorded outcome does not apply here. The case passes when the fault is #UD and IP
        // still points at the start of the instruction, and its final state is not compared.
        StopInfo s = m.cpu.step();
        if (s.why != Stop::interrupt || s.vector != vector_invalid_opcode || !s.fault ||
            m.cpu.eip() != uint32_t(init["regs"]["ip"]))
            return "LOCK before an instruction that cannot be locked ran without #UD";
        return {};
    }
    const bool expect_exception = t.contains("exception");
    // -1 equals no vector, so an interrupt in a case that records none is reported as a
    // difference.
    const int expected_vector = expect_exception ? int(t["exception"]["number"]) : -1;
    StopInfo s = m.cpu.step();
    bool halted = false;
    if (s.why == Stop::interrupt) {
        // The 286 raised 13 for every segment overrun; a 386 raises 12 for
        // one through SS.
        bool same = int(s.vector) == expected_vector || (expected_vector == vector_protection && s.vector == vector_stack);
        if (!same) {
            why << "interrupt " << int(s.vector) << ", expected " << expected_vector << "; ";
            return why.str();
        }
        // Enters through the recorded vector, not the raised one: when a stack overrun gives 12
        // where 13 was recorded, the handler address still matches the recording.
        StopInfo e = m.cpu.enter_interrupt(uint8_t(expected_vector));
        if (e.why != Stop::none) return "the entry stopped";
    } else if (s.why == Stop::halt) {
        halted = true;   // the form F4 itself
    } else if (s.why != Stop::none) {
        return "stopped (" + std::to_string(int(s.why)) + ")";
    } else if (expect_exception) {
        why << "no exception, expected " << expected_vector;
        return why.str();
    }
    if (!halted) {
        // Both paths, the next instruction and the entered handler, must meet a HLT. Stepping it
        // also moves IP, so the registers are compared only afterwards.
        StopInfo h = m.cpu.step();
        if (h.why != Stop::halt) return "no HLT after the instruction (" + std::to_string(int(h.why)) + ")";
    }

    std::map<std::string, uint32_t> expected;
    // The final state is laid over the initial one, so a register it does not mention is expected
    // to be unchanged.
    for (const char *n : reg_names) expected[n] = init["regs"][n];
    expected["flags"] &= 0x0FFF;
    for (const auto &[k, v] : t["final"]["regs"].items()) expected[k] = v;
    auto mine = m.regs();
    // A mask of 0010h gives FFEFh, which takes AF out of the comparison.
    const uint16_t defined = uint16_t(~undef_mask);
    for (const char *n : reg_names) {
        uint32_t a = mine[n], e = expected[n];
        if (std::string(n) == "flags") {
            a &= defined;
            e &= defined;
        }
        if (a != e) {
            char b[64];
            std::snprintf(b, sizeof b, "%s %04X, expected %04X; ", n, a, e);
            why << b;
        }
    }
    // The flags word a fault pushed holds the undefined flags too.
    uint32_t flags_at = ~0u;
    // An interrupt pushes FLAGS, CS and IP, so FLAGS ends up at SP+4, wrapped to 16 bits. With SS
    // 1000h and SP FFFAh the word is at 1FFFEh, its low byte first.
    if (expect_exception) flags_at = (expected["ss"] << 4) + ((expected["sp"] + 4) & 0xFFFF);
    for (const auto &p : t["final"]["ram"]) {
        uint32_t a = p[0];
        uint8_t e = uint8_t(int(p[1])), v = m.memory[a];
        uint8_t mask = 0xFF;
        if (a == flags_at) mask = uint8_t(defined);
        if (a == flags_at + 1) mask = uint8_t(defined >> 8);
        if ((v & mask) != (e & mask)) {
            char b[64];
            std::snprintf(b, sizeof b, "[%05X] %02X, expected %02X; ", a, v, e);
            why << b;
        }
    }
    return why.str();
}

// Takes the form names from the file names, F6.2.jsonl.gz giving F6.2. Without the flags table it
// returns none, and the suite then has no form tests.
std::vector<std::string> forms_in_data() {
    std::vector<std::string> forms;
    if (!fs::exists(data_dir / "flags.tsv")) return forms;
    for (const auto &e : fs::directory_iterator(data_dir)) {
        std::string name = e.path().filename().string();
        const std::string ext = ".jsonl.gz";
        if (name.size() > ext.size() && name.ends_with(ext)) forms.push_back(name.substr(0, name.size() - ext.size()));
    }
    // Directory order is unspecified; sorting keeps the order of the tests the same on every
    // machine.
    std::sort(forms.begin(), forms.end());
    return forms;
}

// Tells absent data, which is skipped, from a folder that has the table but no forms, which fails.
TEST(X86Conformance, DataIsThere) {
    if (!fs::exists(data_dir / "flags.tsv"))
        GTEST_SKIP() << "the recorded processor tests are not at " << data_dir << " (a clone on its own): skipped";
    EXPECT_FALSE(forms_in_data().empty());
}

class X86Form : public ::testing::TestWithParam<std::string> {};

// Runs one form from start to finish: look up its flags mask, read its cases, filter each through
// skip_for and hand the rest to run_case on one shared Machine.
TEST_P(X86Form, PassesTheRecordedCases) {
    const std::string form = GetParam();
    auto table = read_flags_table();
    ASSERT_TRUE(table.count(form)) << "no row in flags.tsv";
    if (table[form].skip) GTEST_SKIP() << "the data marks the form unusable";
    if (auto it = left_out.find(form); it != left_out.end()) GTEST_SKIP() << it->second;
    auto lines = read_lines_gz(data_dir / (form + ".jsonl.gz"));
    ASSERT_FALSE(lines.empty());
    Machine m;
    int ran = 0, failed = 0;
    // Counted by reason and printed at the end, so cases left out stay visible in the output.
    std::map<Skip, int> skipped;
    for (const auto &line : lines) {
        json t = json::parse(line);
        Skip sk = skip_for(form, t);
        if (sk != Skip::none) {
            ++skipped[sk];
            continue;
        }
        ++ran;
        std::string diff = run_case(m, form, t, table[form].undef_mask_386);
        if (!diff.empty()) {
            // Details stop after five failures to keep the output readable, but every failure is
            // counted for the final check.
            if (++failed <= 5) ADD_FAILURE() << t["name"].get<std::string>() << " (" << t["hash"].get<std::string>() << "): " << diff;
        }
    }
    EXPECT_EQ(failed, 0) << "of " << ran;
    for (const auto &[k, v] : skipped) std::printf("  %s: %d left out: %s\n", form.c_str(), v, skip_names[int(k)]);
}

INSTANTIATE_TEST_SUITE_P(Recorded, X86Form, ::testing::ValuesIn(forms_in_data()),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, so F6.2 becomes F6_2.
                             std::string n = info.param;
                             for (char &c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });
// Without the data the list of forms is empty, and GoogleTest would otherwise report the suite
// itself as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(X86Form);

}  // namespace
