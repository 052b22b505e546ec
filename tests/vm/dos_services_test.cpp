// DOS services as guest programs of the nasm corpus call them (drive data,
// names, unique files, handle counts, resident programs, loads without
// running), each on a host-folder floppy (A:) and on a floppy image made
// from the same folder (B:), where a medium is involved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/dos_abi.h"
#include "tests/systest/systest.h"
#include "vm/disk/fat.h"
#include "vm/disk/image.h"
#include "vm/dos/dos.h"
#include "vm/dos/image_drives.h"
#include "vm/frontend/session.h"

namespace {

namespace fs = std::filesystem;
namespace disk = vm::disk;

struct DosServices : ::testing::Test {
    systest::TempDir tmp;
    const fs::path root = tmp.path();
    vm::Session s;

    void SetUp() override {
        fs::create_directories(root / "a" / "TMP");
        for (const auto &e : fs::directory_iterator(GUEST_CORPUS_DIR))
            fs::copy_file(e.path(), root / "a" / e.path().filename());
        std::string error;
        auto bytes = vm::dosvm::floppy_image_of(root / "a", disk::Container::fdi, error);
        ASSERT_TRUE(bytes) << error;
        std::ofstream(root / "b.fdi", std::ios::binary) << *bytes;
        s.add_floppy('A', root / "a");
        s.add_floppy('B', root / "b.fdi");
        s.set_current_drive('A');
    }

    // The run of a corpus program from the current drive, which must end.
    vm::RunResult run(const std::string &program, const std::vector<std::string> &args = {}) {
        auto r = s.run(program, args);
        EXPECT_EQ(r.end, vm::RunEnd::exited) << program << ": " << r.reason;
        return r;
    }
};

// A program's output with the screen's rows joined (a row ends where the
// screen does, not where the program put a line end).
std::string joined(const std::string &screen) {
    std::string text;
    for (char c : screen)
        if (c != '\n') text += c;
    return text;
}

// DRIVES.COM's output: the text after each "x=", for the last run.
std::map<char, std::string> parts_of(const std::string &screen) {
    std::string text = joined(screen);
    std::map<char, std::string> out;
    char at = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i + 1 < text.size() && text[i + 1] == '=' && std::string("abdpsqi").find(text[i]) != std::string::npos) {
            at = text[i++];
            out[at].clear();
        } else if (at && std::string("0123456789ABCDEFc.").find(text[i]) != std::string::npos) {
            out[at] += text[i];
        } else {
            at = 0;   // past the program's output
        }
    }
    return out;
}
unsigned hex(const std::string &t) { return unsigned(std::strtoul(t.c_str(), nullptr, 16)); }
// Bytes shown as hex pairs; a byte and a little-endian word among them.
std::vector<unsigned> bytes_of(const std::string &hex_pairs) {
    std::vector<unsigned> out;
    for (std::size_t i = 0; i + 1 < hex_pairs.size(); i += 2) out.push_back(hex(hex_pairs.substr(i, 2)));
    return out;
}
unsigned byte_at(const std::vector<unsigned> &dump, std::size_t at) { return dump.at(at); }
unsigned word_at(const std::vector<unsigned> &dump, std::size_t at) { return dump.at(at) | dump.at(at + 1) << 8; }

TEST_F(DosServices, DriveDataStatesTheMediumAsItIs) {
    // The image's layout from its BPB; a folder has no FAT, root directory
    // or reserved sectors, and the clusters 36h gives it.
    disk::Bpb bpb = *disk::floppy_bpb(disk::floppy_2hd_1232k);
    unsigned root_sector = bpb.reserved_sectors + unsigned(bpb.fats) * bpb.sectors_per_fat;
    unsigned data_sector = root_sector + bpb.root_entries * 32u / bpb.bytes_per_sector;
    unsigned image_clusters = (bpb.total_sectors - data_sector) / bpb.sectors_per_cluster;
    struct Case {
        char drive;
        unsigned clusters, reserved, fats, root_entries, first_data, fat_sectors, first_root;
    } cases[] = {
        {'A', vm::dosvm::floppy_geometry.total_clusters, 0, 0, 0, 0, 0, 0},
        {'B', image_clusters, bpb.reserved_sectors, bpb.fats, bpb.root_entries, data_sector, bpb.sectors_per_fat,
         root_sector},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.drive);
        s.set_current_drive(c.drive);
        auto r = run("A:\\DRIVES.COM", {std::string(1, c.drive) + ":"});
        auto p = parts_of(r.screen);
        int drive = c.drive - 'A';
        // 1Ch: sectors a cluster, bytes a sector, clusters, the media byte (2HD).
        const std::string &a = p['a'];
        ASSERT_EQ(a.size(), 12u) << a;
        EXPECT_EQ(hex(a.substr(0, 2)), 1u);
        EXPECT_EQ(hex(a.substr(2, 4)), 1024u);
        EXPECT_EQ(hex(a.substr(6, 4)), c.clusters);
        EXPECT_EQ(hex(a.substr(10, 2)), 0xFEu);
        // 1Bh and 1Fh: the same of the current drive, and its block's address.
        const std::string &b = p['b'];
        ASSERT_EQ(b.size(), 18u) << b;
        EXPECT_EQ(b.substr(0, 12), a);
        EXPECT_EQ(b.substr(12, 2), "00");
        EXPECT_EQ(hex(b.substr(14, 4)), 0x0400u + 0x20u * unsigned(drive));
        // 32h: the parameter block.
        auto dpb = bytes_of(p['d']);
        ASSERT_EQ(dpb.size(), 32u);
        EXPECT_EQ(byte_at(dpb, 0x00), unsigned(drive));
        EXPECT_EQ(byte_at(dpb, 0x01), unsigned(drive)) << "the disk driver's unit: one a drive";
        EXPECT_EQ(word_at(dpb, 0x02), 1024u);
        EXPECT_EQ(byte_at(dpb, 0x04), 0u);
        EXPECT_EQ(byte_at(dpb, 0x05), 0u);
        EXPECT_EQ(word_at(dpb, 0x06), c.reserved);
        EXPECT_EQ(byte_at(dpb, 0x08), c.fats);
        EXPECT_EQ(word_at(dpb, 0x09), c.root_entries);
        EXPECT_EQ(word_at(dpb, 0x0B), c.first_data);
        EXPECT_EQ(word_at(dpb, 0x0D), c.clusters + 1);
        EXPECT_EQ(byte_at(dpb, 0x0F), c.fat_sectors);
        EXPECT_EQ(word_at(dpb, 0x10), c.first_root);
        EXPECT_EQ(word_at(dpb, 0x12), 0x0200u) << "the disk driver's header";
        EXPECT_EQ(word_at(dpb, 0x14), 0x0060u);
        EXPECT_EQ(byte_at(dpb, 0x16), 0xFEu);
        EXPECT_EQ(byte_at(dpb, 0x17), 0u) << "built from the medium";
        EXPECT_EQ(word_at(dpb, 0x18), 0x0400u + 0x20u * unsigned(drive + 1)) << "the next drive's block";
        EXPECT_EQ(word_at(dpb, 0x1E), s.dos().drives()[drive].volume->free_clusters());
        // 440Dh: a 1.2 MB drive with a change line, 77 cylinders, the medium's BPB.
        ASSERT_EQ(p['p'].substr(0, 1), ".") << "the get's carry";
        auto params = bytes_of(p['p'].substr(1));
        ASSERT_EQ(params.size(), 38u);
        EXPECT_EQ(byte_at(params, 0x01), 0x01u);
        EXPECT_EQ(word_at(params, 0x02), 0x0002u);
        EXPECT_EQ(word_at(params, 0x04), 77u);
        EXPECT_EQ(word_at(params, 0x07), 1024u);
        EXPECT_EQ(byte_at(params, 0x09), 1u);
        EXPECT_EQ(word_at(params, 0x0A), c.reserved);
        EXPECT_EQ(byte_at(params, 0x0C), c.fats);
        EXPECT_EQ(word_at(params, 0x0D), c.root_entries);
        EXPECT_EQ(word_at(params, 0x0F), 1232u) << "sectors";
        EXPECT_EQ(byte_at(params, 0x11), 0xFEu);
        EXPECT_EQ(word_at(params, 0x12), c.fat_sectors);
        EXPECT_EQ(word_at(params, 0x14), 8u) << "sectors a track";
        EXPECT_EQ(word_at(params, 0x16), 2u) << "heads";
        // What 440Dh/40h set is what a later get of the defaults gives.
        ASSERT_EQ(p['s'].substr(0, 2), "..") << "the set's and the get's carry";
        auto set = bytes_of(p['s'].substr(2));
        ASSERT_EQ(set.size(), 38u);
        EXPECT_EQ(word_at(set, 0x0F), 1234u);
        for (std::size_t i = 1; i < set.size(); ++i)
            if (i != 0x0F && i != 0x10) {
                EXPECT_EQ(set[i], params[i]) << "byte " << i;
            }
        // Q: is not there; 440Bh is taken, 440Fh takes the drive and refuses Q:.
        EXPECT_EQ(p['q'], "FFFF");
        EXPECT_EQ(p['i'], ".440B.440Fc000F");
    }
}

TEST_F(DosServices, TruenameGivesTheCanonicalPath) {
    fs::create_directories(root / "a" / "SUB");
    ASSERT_EQ(s.set_current_directory("A:\\SUB"), 0);
    struct Case {
        const char *given, *name;
    } cases[] = {
        {"x.txt", "[A:\\SUB\\X.TXT]"},
        {"..\\y", "[A:\\Y]"},
        {"\\..", "[A:\\]"},
        {"b:/dir/./f.c", "[B:\\DIR\\F.C]"},          // need not exist
        {"A:\\longfilename.text", "[A:\\LONGFILE.TEX]"},
        {"sub2\\Longer.name", "[A:\\SUB\\SUB2\\LONGER.NAM]"},
        {"*.c", "[A:\\SUB\\????????.C]"},
        {"b:\\x\\a*.*", "[B:\\X\\A???????.???]"},
        {"con", "[A:/CON]"},
        {"sub\\nul.x", "[A:/NUL]"},
        {"b:com1", "[B:/COM1]"},
        {"q:x", "[E0003]"},                          // no drive Q:
        {"a:", "[E0002]"},                           // a drive alone
        {"a:\\x\\*\\y", "[E0003]"},                  // a wildcard in a folder's name
        {"a:\\x\\\\y", "[E0003]"},
    };
    for (const auto &c : cases) {
        std::string shown = joined(run("A:\\TRUENAME.COM", {c.given}).screen);
        std::size_t from = shown.rfind('[');
        EXPECT_EQ(shown.substr(from, shown.find(']', from) + 1 - from), c.name) << c.given;
    }
}

TEST_F(DosServices, UniqueFilesTakeNewNamesWithTheAttributeGiven) {
    for (char drive : {'A', 'B'}) {
        SCOPED_TRACE(drive);
        std::string folder = std::string(1, drive) + ":\\TMP\\";
        auto r = run("A:\\UNIQUE.COM", {"1", folder});
        // Read-only, as CX asked (the archive bit follows the writes).
        EXPECT_EQ(r.status & (dos::attr_read_only | dos::attr_hidden | dos::attr_system), dos::attr_read_only);
        std::istringstream lines(r.screen.substr(r.screen.find(folder)));
        std::string first, second, missing;
        lines >> first >> second >> missing;
        for (const auto &name : {first, second}) {
            ASSERT_EQ(name.size(), folder.size() + 8) << name;
            EXPECT_EQ(name.substr(0, folder.size()), folder);
            EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", folder.size()), std::string::npos) << name;
            // The file holds its own name, as the program wrote it.
            auto p = vm::dosvm::parse_path(name, s.dos().drives());
            ASSERT_EQ(p.error, 0);
            auto opened = s.dos().drives()[drive - 'A'].volume->open(p.path.parts, 0);
            ASSERT_TRUE(opened.ok()) << name;
            std::string content(opened.value.file->size(), '\0');
            auto n = opened.value.file->read(0, reinterpret_cast<uint8_t *>(content.data()), content.size());
            EXPECT_TRUE(n.ok());
            opened.value.file->close();
            EXPECT_EQ(content, name);
        }
        EXPECT_NE(first, second);
        EXPECT_EQ(missing, "3") << "a folder that is not there";
    }
}

TEST_F(DosServices, HandleTablesGrowPastTwentyAndComeBack) {
    for (char drive : {'A', 'B'}) {
        SCOPED_TRACE(drive);
        s.set_current_drive(drive);
        auto before = s.dos().arena().largest_free();
        auto r = run(std::string(1, drive) + ":\\HANDLES.COM");
        EXPECT_NE(r.screen.find("GTWOCB"), std::string::npos) << r.screen;
        EXPECT_EQ(s.dos().arena().largest_free(), before) << "the table it ended with given back";
    }
}

TEST_F(DosServices, LoadsWithoutRunningAndOverlays) {
    for (char drive : {'A', 'B'}) {
        SCOPED_TRACE(drive);
        s.set_current_drive(drive);
        auto r = run(std::string(1, drive) + ":\\LOADS.COM");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.screen.find("CISPBOMN"), std::string::npos) << r.screen;
    }
}

TEST_F(DosServices, AResidentProgramsHandlerServesTheProgramsAfterIt) {
    auto before = s.dos().arena().largest_free();
    auto r = run("A:\\TSR.COM");
    EXPECT_EQ(r.termination, 3) << "4Dh's AH for a program that stays resident";
    EXPECT_EQ(r.status, 5);
    // Its block is as long as it asked, right where the vector points.
    unsigned kept = unsigned(std::strtoul(r.screen.substr(r.screen.find_first_of("0123456789ABCDEF"), 4).c_str(),
                                          nullptr, 16));
    ASSERT_GE(kept, 6u);
    auto vector = s.pc().machine().vector(0x61);
    uint16_t psp = vector.seg;
    EXPECT_EQ(s.pc().machine().read16((uint32_t(psp - 1) << 4) + 3), kept) << "the MCB's size";
    EXPECT_EQ(s.pc().machine().read16((uint32_t(psp - 1) << 4) + 1), psp) << "owned by the resident program";
    EXPECT_LT(s.dos().arena().largest_free(), before);
    // Each later program reaches the handler, which counts in its own memory.
    EXPECT_EQ(run("A:\\TSRCALL.COM").status, 2);
    EXPECT_EQ(run("B:\\TSRCALL.COM").status, 4);
    // Through COMMAND.COM, which runs on after it.
    run("A:\\COMMAND.COM", {"/C", "TSR.COM"});
    EXPECT_EQ(run("A:\\TSRCALL.COM").status, 2) << "the second resident copy's handler, from 0";
}

}  // namespace
