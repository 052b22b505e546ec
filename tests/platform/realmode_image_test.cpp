// The real-mode executables as files: the MZ header the linker script
// writes, the relocation, the segments' sizes, and the instructions (80386
// and nothing later), read back from the files and their linked ELF images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// The reach of a 16-bit offset: the limit for the code, and the exact size required of DGROUP.
constexpr uint32_t segment_bytes = 0x10000;
constexpr uint16_t stack_top = 0xFFF0;

// A file that cannot be opened gives an empty vector, which header_faults reports as a missing
// signature.
bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// Returns what the command wrote to its standard output. A command that cannot be started gives an
// empty string and its exit status is dropped, so callers have to check the text itself.
std::string run(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The ELF's symbols by name (nm).
std::map<std::string, uint32_t> symbols(const std::string &elf) {
    std::map<std::string, uint32_t> syms;
    std::istringstream in(run(std::string(PC98_NM) + " " + elf));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string value, type, name;
        // Only lines with all three fields count. An undefined symbol has no value column, so the
        // third read fails and the line is passed over.
        if (l >> value >> type >> name) syms[name] = uint32_t(std::stoul(value, nullptr, 16));
    }
    return syms;
}

// Little-endian, as the MZ format stores its words. It does no bounds check: at + 1 must lie
// inside the vector.
uint16_t word(const bytes &b, std::size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

// The header's words in file order, from offset 2, just after the signature, to offset 24.
struct Header {
    uint16_t last_page, pages, relocs, header_paras, min_paras, max_paras, ss, sp, checksum, ip, cs, reloc_off;
};

Header header_of(const bytes &f) {
    return Header{word(f, 2), word(f, 4), word(f, 6), word(f, 8), word(f, 10), word(f, 12),
                  word(f, 14), word(f, 16), word(f, 18), word(f, 20), word(f, 22), word(f, 24)};
}

// What is wrong with the header of `f`, given the layout's symbols; empty
// when nothing is.
std::vector<std::string> header_faults(const bytes &f, const std::map<std::string, uint32_t> &syms) {
    std::vector<std::string> faults;
    auto fault = [&](bool bad, const std::string &what) {
        if (bad) faults.push_back(what);
    };
    // Returns at once, because header_of reads up to byte 25 and a shorter file has no fields to
    // judge. The later checks gather their faults instead of stopping.
    if (f.size() < 0x20 || f[0] != 'M' || f[1] != 'Z') return {"no MZ signature"};
    Header h = header_of(f);
    // The page count includes the last, partly filled page, and a last_page of 0 means that page
    // is full. With 3 pages, a last_page of 100 gives 2 * 512 + 100 = 1124 bytes, and 0 gives
    // 1536.
    uint32_t pages_bytes = h.last_page == 0 ? uint32_t(h.pages) * 512 : uint32_t(h.pages - 1) * 512 + h.last_page;
    fault(pages_bytes != f.size(), "pages and last page do not give the file's size");
    uint32_t header_bytes = uint32_t(h.header_paras) * 16;
    // The fixed fields take 0x1C bytes, and each relocation entry is four bytes long.
    fault(h.reloc_off < 0x1C || h.reloc_off + h.relocs * 4u > header_bytes, "the relocation table is not in the header");
    fault(header_bytes > f.size(), "the header is longer than the file");
    uint32_t module_bytes = uint32_t(f.size()) - header_bytes;
    // SS counts paragraphs from the start of the loaded module. DGROUP follows the code directly,
    // so its start is also the length of the code.
    uint32_t code_bytes = uint32_t(h.ss) * 16;
    fault(h.cs != 0 || h.ip != syms.at("_start"), "CS:IP is not the start");
    fault(h.ss != syms.at("__dgroup_para"), "SS is not DGROUP");
    fault(code_bytes > segment_bytes || code_bytes > module_bytes, "the code does not fit its segment");
    fault(h.sp != stack_top, "SP is not the top of DGROUP");
    fault(h.min_paras != h.max_paras, "DOS may give more than DGROUP");
    // DGROUP is what the file holds after the code plus the extra memory DOS is asked for. If the
    // file holds 0x3000 bytes of it, min_paras must be 0xD00, which is 0xD000 bytes, to make
    // 0x10000.
    fault((module_bytes - code_bytes) + uint32_t(h.min_paras) * 16 != segment_bytes, "DGROUP is not 64 KB");
    return faults;
}

// The parameter is a program's file name; its linked ELF image lies beside it with .elf added.
class RealModeImage : public ::testing::TestWithParam<std::string> {
protected:
    std::string exe() const { return std::string(PC98_REALMODE_DIR) + "/" + GetParam(); }
    std::string elf() const { return exe() + ".elf"; }
};

TEST_P(RealModeImage, HeaderDescribesTheFileAndItsSegments) {
    bytes f = read_file(exe());
    auto syms = symbols(elf());
    ASSERT_FALSE(syms.empty());
    std::vector<std::string> faults = header_faults(f, syms);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(faults.empty()) << faults.front();
}

// The check can fail: a header one page short, or with a stack elsewhere.
TEST_P(RealModeImage, DamagedHeadersAreFound) {
    bytes f = read_file(exe());
    auto syms = symbols(elf());
    bytes short_pages = f;
    // Lowers the low byte of the page count, so the size worked out from the header no longer
    // matches the file.
    short_pages[4]--;
    EXPECT_FALSE(header_faults(short_pages, syms).empty());
    bytes low_stack = f;
    // Byte 17 is the high byte of SP, which turns 0xFFF0 into 0x7FF0.
    low_stack[17] = 0x7F;
    EXPECT_FALSE(header_faults(low_stack, syms).empty());
}

// The one relocation is the DGROUP word: it lies in the code, holds
// DGROUP's paragraph (what the header's SS says), and is where the startup
// reads it.
TEST_P(RealModeImage, TheRelocationIsTheDgroupWord) {
    bytes f = read_file(exe());
    auto syms = symbols(elf());
    Header h = header_of(f);
    // Asserted, since the lines below read the first entry of the table.
    ASSERT_EQ(h.relocs, 1);
    // An entry stores the offset first and the segment second.
    uint16_t off = word(f, h.reloc_off), seg = word(f, h.reloc_off + 2);
    EXPECT_EQ(seg, 0);
    EXPECT_EQ(off, syms.at("rm_dgroup_seg"));
    // The entry is relative to the loaded module, so the header's length is added to get the
    // position in the file.
    std::size_t at = std::size_t(h.header_paras) * 16 + seg * 16u + off;
    ASSERT_LT(at + 1, f.size());
    // In the file the word is still relative to the module; DOS adds the load segment to it when
    // it starts the program.
    EXPECT_EQ(word(f, at), h.ss);
}

// Mnemonics of instructions later than the 80386 (and of its FPU and
// vector units), as objdump spells them.
const char *const later_than_386[] = {
    "cmov", "bswap", "cmpxchg", "xadd", "invd", "wbinvd", "invlpg", "cpuid", "rdtsc", "rdmsr", "wrmsr",
    "sysenter", "syscall", "fcomi", "fucomi", "fcmov", "movd", "movq", "emms", "prefetch", "movnt", "lfence",
    "mfence", "sfence", "clflush", "endbr", "popcnt", "lzcnt", "tzcnt", "movbe", "crc32",
};

TEST_P(RealModeImage, CodeIsFor386) {
    std::string listing = run(std::string(PC98_OBJDUMP) + " -d --no-show-raw-insn -Mi8086 -j .text " + elf());
    // An empty listing, as from a failed objdump, would otherwise leave the loop with nothing to
    // object to.
    ASSERT_NE(listing.find("<_start>:"), std::string::npos);
    std::istringstream in(listing);
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        // Instruction lines have a colon and a tab after the address; labels and headings do not
        // and are skipped.
        std::size_t tab = line.find(":\t");
        if (tab == std::string::npos) continue;
        std::string insn = line.substr(tab + 2);
        ++checked;
        for (const char *later : later_than_386) {
            // rfind with position 0 matches only at the start of the text, so each entry is a
            // prefix: "cmov" also catches cmovne.
            EXPECT_NE(insn.rfind(later, 0), 0u) << GetParam() << ": " << line;
        }
        EXPECT_EQ(insn.find("%xmm"), std::string::npos) << GetParam() << ": " << line;
        // Not covered by the line above, since "%xmm" does not contain "%mm".
        EXPECT_EQ(insn.find("%mm"), std::string::npos) << GetParam() << ": " << line;
        EXPECT_EQ(insn.find("%st"), std::string::npos) << GetParam() << ": " << line;
    }
    EXPECT_GT(checked, 100);
}

// Splits the comma-separated list from the build into one test parameter for each program.
std::vector<std::string> programs() {
    std::vector<std::string> list;
    std::istringstream in(PC98_REALMODE_PROGRAMS);
    std::string name;
    while (std::getline(in, name, ',')) list.push_back(name);
    return list;
}

std::string test_name(const ::testing::TestParamInfo<std::string> &info) {
    std::string s;
    // A dot is not allowed in a test name, so PROBE.EXE becomes PROBE_EXE. The cast keeps the
    // argument of isalnum from being negative.
    for (char c : info.param) s += std::isalnum(uint8_t(c)) ? c : '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Programs, RealModeImage, ::testing::ValuesIn(programs()), test_name);

}  // namespace
