// Images against independent FAT readers (mtools, dosfstools' fsck.fat):
// what the DOS writes into an image they read back clean, with the same
// files and bytes; disks they make the DOS reads. D88 has no such reader:
// it is checked against the same disk as a raw image.
#include <array>
#include <cstdio>
#include <map>

#include "tests/vm/dos/dos_fixture.h"
#include "vm/disk/bytes.h"
#include "vm/disk/fat.h"
#include "vm/disk/make_image.h"
#include "vm/dos/programs.h"
#include "vm/frontend/session.h"

namespace {

using dostest::DosTest;
namespace disk = vm::disk;
namespace fs = std::filesystem;

struct Ran {
    int rc = -1;
    std::string out;
};

// Runs a command of the host (its output and errors taken together).
Ran run(const std::string &command) {
    Ran r;
    FILE *p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    r.rc = ::pclose(p);
    return r;
}

std::string q(const fs::path &p) { return "'" + p.string() + "'"; }

// The readers are part of the build's dependencies; a missing one fails, not skips.
void need_tools() {
    for (const char *tool : {"mdir", "mcopy", "mformat", "mmd", "fsck.fat", "mkfs.fat"})
        ASSERT_EQ(run(std::string("command -v ") + tool + " >/dev/null || test -x /usr/sbin/" + tool).rc, 0)
            << tool << " is missing: scripts/deps.sh installs it";
}

std::string fsck() { return fs::exists("/usr/sbin/fsck.fat") ? "/usr/sbin/fsck.fat" : "fsck.fat"; }
std::string mkfs() { return fs::exists("/usr/sbin/mkfs.fat") ? "/usr/sbin/mkfs.fat" : "mkfs.fat"; }

// A name whose first byte is E5h: the kanji E58Fh, then "AB".
const std::string e5_name = "\xE5\x8F" "AB.TXT";

struct Case {
    const char *name;
    disk::Container container;
    bool hard_disk;
    const char *file;
};

const Case cases[] = {
    {"HDM", disk::Container::raw, false, "disk.hdm"},
    {"FDI", disk::Container::fdi, false, "disk.fdi"},
    {"D88", disk::Container::d88, false, "disk.d88"},
    {"HDI", disk::Container::hdi, true, "disk.hdi"},
    {"NHD", disk::Container::nhd, true, "disk.nhd"},
};

struct ToolsTest : DosTest, ::testing::WithParamInterface<Case> {
    // The volume of an image file as a raw file the tools can take: the
    // floppy's sectors, or the hard disk's partition.
    fs::path volume_of(const fs::path &image, const Case &c) {
        std::string bytes = read_file(image);
        auto opened = disk::open_image(image);
        EXPECT_TRUE(opened.image) << opened.error;
        if (!opened.image) return {};
        const disk::Image &img = *opened.image;
        std::string sectors(std::size_t(img.data->size()), '\0');
        EXPECT_TRUE(img.data->read(0, reinterpret_cast<uint8_t *>(sectors.data()), sectors.size()));
        if (c.hard_disk) {
            std::string error;
            auto parts = disk::dos_partitions(*img.data, img.geometry, error);
            EXPECT_EQ(parts.size(), 1u) << error;
            if (parts.empty()) return {};
            sectors = sectors.substr(std::size_t(parts[0].offset), std::size_t(parts[0].bytes));
        }
        fs::path out = root / "volume.img";
        write_file(out, sectors);
        return out;
    }
};

TEST_P(ToolsTest, WhatTheDosWritesTheToolsReadClean) {
    need_tools();
    const Case &c = GetParam();
    fs::path image = root / c.file;
    if (c.hard_disk) {
        std::string error;
        auto plan = disk::plan_hard_disk(10u << 20, error);
        ASSERT_TRUE(plan) << error;
        write_file(image, disk::hard_disk_file(c.container, plan->geometry, disk::hard_disk_sectors(*plan)));
        dos->drives().add_hard_disk(2, image, std::nullopt, std::nullopt);
    } else {
        write_file(image, disk::make_floppy(c.container));
        dos->drives().add_floppy(2, image);
    }
    // Files of one, several and no clusters, folders two deep, a deleted
    // file, a file cut shorter, a name beginning with E5h.
    std::map<std::string, std::string> files;
    auto put_file = [&](const std::string &dos_name, const std::string &tool_name, const std::string &content) {
        cpu::regs r = path_call(0x3C, "C:\\" + dos_name);
        ASSERT_FALSE(r.carry()) << dos_name;
        for (std::size_t at = 0; at < content.size(); at += 30000)
            ASSERT_EQ(write_handle(r.ax, content.substr(at, 30000)).carry(), false);
        close(r.ax);
        if (!tool_name.empty()) files[tool_name] = content;
    };
    ASSERT_FALSE(path_call(0x39, "C:\\GAME").carry());
    ASSERT_FALSE(path_call(0x39, "C:\\GAME\\DATA").carry());
    std::string big(100000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
    put_file("README.TXT", "README.TXT", "read me\r\n");
    put_file("EMPTY.DAT", "EMPTY.DAT", "");
    put_file("GAME\\DATA\\BIG.BIN", "GAME/DATA/BIG.BIN", big);
    put_file("GONE.TXT", "", "deleted");
    ASSERT_FALSE(path_call(0x41, "C:\\GONE.TXT").carry());
    put_file("GAME\\CUT.BIN", "GAME/CUT.BIN", big.substr(0, 5000));
    put_file(e5_name, "", "kanji");
    for (int i = 0; i < 50; ++i) put_file("GAME\\F" + std::to_string(i) + ".TXT", "GAME/F" + std::to_string(i) + ".TXT", std::string(std::size_t(i), 'f'));

    fs::path vol = volume_of(image, c);
    ASSERT_FALSE(vol.empty());
    auto checked = run(fsck() + " -n -v " + q(vol));
    EXPECT_EQ(checked.rc, 0) << checked.out;

    // The tools list the same files, and give the same bytes.
    auto listed = run("MTOOLS_SKIP_CHECK=1 mdir -i " + q(vol) + " -/ -b ::");
    ASSERT_EQ(listed.rc, 0) << listed.out;
    fs::path copied = root / "copied";
    fs::create_directories(copied);
    auto got = run("MTOOLS_SKIP_CHECK=1 mcopy -s -n -i " + q(vol) + " '::*' " + q(copied));
    ASSERT_EQ(got.rc, 0) << got.out;
    for (const auto &[name, content] : files) {
        EXPECT_NE(listed.out.find("::/" + name), std::string::npos) << name << " not in\n" << listed.out;
        EXPECT_EQ(read_file(copied / name), content) << name;
    }
    EXPECT_EQ(listed.out.find("GONE"), std::string::npos) << listed.out;

    // The E5h name is in the root directory as 05h and the rest of its bytes.
    std::string v = read_file(vol);
    std::string error;
    auto l = disk::fat_layout(v.substr(0, 64), v.size(), error);
    ASSERT_TRUE(l) << error;
    std::string want = "\x05\x8F" "AB    TXT";
    bool found = false;
    for (uint32_t at = 0; at < l->root_bytes; at += disk::dir_entry_bytes)
        if (v.compare(std::size_t(l->root_offset + at), 11, want) == 0) found = true;
    EXPECT_TRUE(found) << "no root entry 05 8F 'AB' 'TXT'";
    // And the DOS finds it by its real name.
    auto r = path_call(0x3D, "C:\\" + e5_name, 0);
    EXPECT_FALSE(r.carry());
}

INSTANTIATE_TEST_SUITE_P(Containers, ToolsTest, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct MadeByTools : DosTest {
    // Reads a file through INT 21h.
    std::string dos_read(const std::string &path) {
        auto r = path_call(0x3D, path, 0);
        EXPECT_FALSE(r.carry()) << path;
        if (r.carry()) return {};
        std::string all, got;
        while (!(got = read_handle(r.ax, 32768)).empty()) all += got;
        close(r.ax);
        return all;
    }
    // Fills a tool-made volume with a folder and two files.
    void fill(const fs::path &vol, const std::string &offset = "") {
        write_file(root / "one.txt", "one by the tools\r\n");
        std::string big(40000, 'b');
        for (std::size_t i = 0; i < big.size(); i += 7) big[i] = char(i);
        write_file(root / "big.bin", big);
        std::string i = "-i " + q(vol) + offset;
        ASSERT_EQ(run("MTOOLS_SKIP_CHECK=1 mmd " + i + " ::SUB").rc, 0);
        ASSERT_EQ(run("MTOOLS_SKIP_CHECK=1 mcopy " + i + " " + q(root / "one.txt") + " ::ONE.TXT").rc, 0);
        ASSERT_EQ(run("MTOOLS_SKIP_CHECK=1 mcopy " + i + " " + q(root / "big.bin") + " ::SUB/BIG.BIN").rc, 0);
    }
    void expect_filled(char drive) {
        std::string d(1, drive);
        EXPECT_EQ(dos_read(d + ":\\ONE.TXT"), read_file(root / "one.txt"));
        EXPECT_EQ(dos_read(d + ":\\SUB\\BIG.BIN"), read_file(root / "big.bin"));
    }
};

TEST_F(MadeByTools, FloppiesTheToolsFormatTheDosReads) {
    need_tools();
    struct Floppy {
        const char *command;
        const char *file;
    };
    const Floppy floppies[] = {
        {"mkfs.fat -C -F 12 -S 1024 -s 1 -R 1 -f 2 -r 192 -M 0xFE -g 2/8 -n TESTVOL {} 1232", "mkfs.hdm"},
        {"mformat -C -i {} -t 77 -h 2 -s 8 -S 3 -r 6 -c 1 -m 0xFE -v TESTVOL ::", "mformat.hdm"},
        {"mformat -C -i {} -f 1440 ::", "mformat144.img"},
    };
    for (const Floppy &f : floppies) {
        fs::path vol = root / f.file;
        std::string cmd = f.command;
        cmd.replace(cmd.find("{}"), 2, q(vol));
        if (cmd.starts_with("mkfs.fat")) cmd.replace(0, 8, mkfs());
        auto made = run(cmd);
        ASSERT_EQ(made.rc, 0) << cmd << ": " << made.out;
        fill(vol);
        dos->drives().add_floppy(0, vol);
        expect_filled('A');
        // A search for the volume label gives the label the tool wrote.
        cpu::regs dta{};
        dta.set_ah(0x1A);
        dta.ds = scratch;
        dta.dx = 0x4000;
        call(dta);
        auto found = path_call(0x4E, "A:\\*.*", 0, 0x08);
        char name[13] = {};
        cpu::read_far(scratch, 0x4000 + 0x1E, name, 12);
        if (std::string(f.file) == "mformat144.img") {
            EXPECT_TRUE(found.carry()) << name;
        } else {
            ASSERT_FALSE(found.carry()) << f.file;
            EXPECT_EQ(std::string(name), "TESTVOL") << f.file;
            EXPECT_EQ(cpu::peekb(scratch, 0x4000 + 0x15), 0x08);
        }
        // And what the DOS adds, the tools find clean.
        auto r = path_call(0x3C, "A:\\BYDOS.TXT");
        ASSERT_FALSE(r.carry());
        write_handle(r.ax, "written by the DOS");
        close(r.ax);
        dos->drives().eject(0);
        EXPECT_EQ(run(fsck() + " -n " + q(vol)).rc, 0) << f.file;
        EXPECT_NE(run("MTOOLS_SKIP_CHECK=1 mtype -i " + q(vol) + " ::BYDOS.TXT").out.find("written by the DOS"),
                  std::string::npos);
    }
}

TEST_F(MadeByTools, HardDisksOfToolMadePartitionsTheDosReads) {
    need_tools();
    // Physical sectors of 512 and 256 bytes; logical ones of 512 to 2048.
    // The partition is cylinders 1 to the last, made by mkfs.fat; the IPL,
    // the table and the HDI header are the test's own.
    struct Disk {
        uint32_t bps, spt, heads, cylinders, logical;
    };
    const Disk disks[] = {{512, 17, 8, 120, 1024}, {256, 33, 8, 150, 512}, {512, 17, 8, 60, 2048}};
    int letter = 2;
    for (const Disk &k : disks) {
        const uint32_t cyl_sectors = k.spt * k.heads;
        const uint64_t part_bytes = uint64_t(k.cylinders - 1) * cyl_sectors * k.bps;
        fs::path part = root / ("part" + std::to_string(letter) + ".img");
        auto made = run(mkfs() + " -C -S " + std::to_string(k.logical) + " -s 1 -h " +
                        std::to_string(cyl_sectors) + " " + q(part) + " " + std::to_string(part_bytes / 1024));
        ASSERT_EQ(made.rc, 0) << made.out;
        fill(part);
        std::string d(std::size_t(cyl_sectors) * k.bps, '\0');
        d.replace(4, 4, "IPL1");
        d[std::min<uint32_t>(k.bps, 512) - 2] = char(0x55);
        d[std::min<uint32_t>(k.bps, 512) - 1] = char(0xAA);
        std::string entry(32, '\0');
        entry[0] = char(0xA0);   // bootable DOS
        entry[1] = char(0xA1);   // active FAT16
        entry[6] = 1;            // IPL cylinder 1
        entry[0x0A] = 1;         // start cylinder 1, head 0, sector 0
        disk::put16(entry, 0x0E, uint16_t(k.cylinders - 1));   // the last cylinder, whole
        entry.replace(0x10, 16, "MS-DOS          ");
        d.replace(k.bps, 32, entry);   // sector 1
        d += read_file(part);
        d.resize(std::size_t(k.cylinders) * cyl_sectors * k.bps, '\0');
        std::string h(4096, '\0');
        disk::put32(h, 0x08, 4096);
        disk::put32(h, 0x0C, uint32_t(d.size()));
        disk::put32(h, 0x10, k.bps);
        disk::put32(h, 0x14, k.spt);
        disk::put32(h, 0x18, k.heads);
        disk::put32(h, 0x1C, k.cylinders);
        fs::path hdi = root / ("tools" + std::to_string(letter) + ".hdi");
        write_file(hdi, h + d);
        ASSERT_EQ(dos->drives().add_hard_disk(letter, hdi, std::nullopt, std::nullopt), 1) << k.bps;
        expect_filled(char('A' + letter));
        cpu::regs in{};
        in.set_ah(0x36);
        in.set_dl(uint8_t(letter + 1));
        EXPECT_EQ(call(in).cx, k.logical) << "physical " << k.bps;
        ++letter;
    }
}

// D88 is read against the same disk as a raw image: each sector, in order.
TEST(D88, ReadsAsTheSameDiskAsARawImage) {
    std::string raw = disk::make_floppy(disk::Container::raw, disk::floppy_2hd_1232k, "SAME");
    for (std::size_t i = 0x3000; i < raw.size(); ++i) raw[i] = char(i * 13 + i / 1024);
    std::string d88 = disk::floppy_file(disk::Container::d88, disk::floppy_2hd_1232k, raw);
    EXPECT_EQ(d88.size(), 1281968u);
    auto a = disk::open_image_bytes(std::make_shared<disk::MemoryMedium>(d88));
    ASSERT_TRUE(a.image) << a.error;
    EXPECT_EQ(a.image->container, disk::Container::d88);
    EXPECT_EQ(a.image->geometry, disk::floppy_2hd_1232k);
    std::string back(raw.size(), '\0');
    ASSERT_TRUE(a.image->data->read(0, reinterpret_cast<uint8_t *>(back.data()), back.size()));
    EXPECT_TRUE(back == raw);
    // The comparison can fail: one changed data byte of sector 300 shows.
    std::string changed = d88;
    changed[0x2B0 + (300 / 8) * 8 * 1040 + (300 % 8) * 1040 + 16 + 5] ^= 1;
    auto b = disk::open_image_bytes(std::make_shared<disk::MemoryMedium>(changed));
    ASSERT_TRUE(b.image);
    ASSERT_TRUE(b.image->data->read(0, reinterpret_cast<uint8_t *>(back.data()), back.size()));
    EXPECT_NE(back.compare(300 * 1024, 1024, raw, 300 * 1024, 1024), 0);
    EXPECT_EQ(back.compare(301 * 1024, 1024, raw, 301 * 1024, 1024), 0);
}

}  // namespace

// ---- a run that does not end by its program's exit -------------------------------

namespace ends {

// Creates A:\LEFT.BIN, writes 5000 bytes in two writes, and leaves it open;
// then ends as `how` says: 0 with DOS memory it never freed (a rule break),
// 1 waiting for a key that never comes.
int how = 0;
int leave_open(int, char **) {
    uint16_t seg = 0;
    dos::allocmem(0x200, &seg);
    const char name[] = "A:\\LEFT.BIN";
    cpu::write_far(seg, 0, name, sizeof name);
    std::string data(5000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i % 23);
    cpu::write_far(seg, 0x100, data.data(), data.size());
    cpu::regs r{}, out{};
    r.set_ah(0x3C);
    r.ds = seg;
    r.dx = 0;
    dos::intdos(r, out);
    const uint16_t h = out.ax;
    for (uint16_t part : {uint16_t(3000), uint16_t(2000)}) {
        r = {};
        r.set_ah(0x40);
        r.bx = h;
        r.cx = part;
        r.ds = seg;
        r.dx = uint16_t(0x100 + (part == 2000 ? 3000 : 0));
        dos::intdos(r, out);
    }
    if (how == 1) {
        r = {};
        r.set_ah(0x07);
        dos::intdos(r, out);
    }
    return 0;
}

}  // namespace ends

TEST(RunEnds, LeaveAnImageCleanWithWhatWasWritten) {
    need_tools();
    vm::dosvm::add_program("LEAVE.EXE", ends::leave_open, "writes a file and ends without closing it");
    const fs::path dir = fs::temp_directory_path() / ("image_ends_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct End {
        int how;
        vm::RunEnd end;
    };
    for (const End &e : {End{0, vm::RunEnd::rule}, End{1, vm::RunEnd::waiting_for_input}}) {
        fs::path image = dir / "ends.hdm";
        fs::remove(image);
        dostest::write_host_file(image, disk::make_floppy(disk::Container::raw));
        {
            vm::Session s;
            s.add_floppy('A', image);
            ends::how = e.how;
            auto r = s.run("LEAVE.EXE", {});
            EXPECT_EQ(int(r.end), int(e.end)) << r.reason;
            // The run is over; the session (and the image) may live on: it
            // is read as it is now, by the tools.
            auto checked = run(fsck() + " -n " + q(image));
            EXPECT_EQ(checked.rc, 0) << checked.out;
            auto typed = run("MTOOLS_SKIP_CHECK=1 mtype -i " + q(image) + " ::LEFT.BIN");
            EXPECT_EQ(typed.out.size(), 5000u) << typed.out;
            EXPECT_EQ(typed.out.substr(0, 5), "abcde");
        }
    }
    fs::remove_all(dir);
}
