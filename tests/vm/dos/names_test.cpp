// 8.3 names in Shift-JIS, and paths that try to leave their drive's folder.
#include "tests/vm/dos/dos_fixture.h"
#include "vm/dos/names.h"

namespace {

using namespace dostest;
using vm::dosvm::parse_component;

struct NameCase {
    const char *text;
    const char *key;     // nullptr: refused
    const char *given;
};

// "表" is 95h 5Ch, "ソ" 83h 5Ch, "ａ" 82h 81h, "ポ" 83h 7Ch: trail bytes that are a
// separator, a bar or a lower-case letter as single bytes.
const NameCase name_cases[] = {
    {"readme.txt", "README.TXT", "readme.txt"},
    {"Disk_a", "DISK_A", "Disk_a"},
    {"LONGFILENAME.TEXT", "LONGFILE.TEX", "LONGFILE.TEX"},   // quirk: cut, not refused
    {"ABCDEFG\x95\x5C.TXT", "ABCDEFG.TXT", "ABCDEFG.TXT"},   // a character is never cut in half
    {"\x95\x5C.TXT", "\x95\x5C.TXT", "\x95\x5C.TXT"},
    {"\x83\x5C\x83\x74\x83\x67", "\x83\x5C\x83\x74\x83\x67", "\x83\x5C\x83\x74\x83\x67"},
    {"a\x82\x81", "A\x82\x81", "a\x82\x81"},                   // the trail 81h stays, 'a' folds
    {"x\x83\x7C", "X\x83\x7C", "x\x83\x7C"},                   // 7Ch in a character is no '|'
    {"ab.", "AB", "ab"},
    {"!#$%&'()", "!#$%&'()", "!#$%&'()"},
    {"{}~^@`-_.x", "{}~^@`-_.X", "{}~^@`-_.x"},
    {".txt", nullptr, nullptr},
    {"a.b.c", nullptr, nullptr},
    {"a b", nullptr, nullptr},
    {"a+b", nullptr, nullptr},
    {"a,b", nullptr, nullptr},
    {"a;b", nullptr, nullptr},
    {"a=b", nullptr, nullptr},
    {"a[b]", nullptr, nullptr},
    {"a|b", nullptr, nullptr},
    {"a<b", nullptr, nullptr},
    {"a\"b", nullptr, nullptr},
    {"a\x01", nullptr, nullptr},
    {"a*", nullptr, nullptr},                                  // wildcards only in patterns
    {"\x95", nullptr, nullptr},                                // a lead byte alone
    {"\x95\x20", nullptr, nullptr},                            // a lead byte before no trail
};

TEST(Names, ParsedAsDosTakesThem) {
    for (const auto &k : name_cases) {
        auto n = parse_component(k.text);
        if (k.key == nullptr) {
            EXPECT_FALSE(n.has_value()) << k.text;
            continue;
        }
        ASSERT_TRUE(n.has_value()) << k.text;
        EXPECT_EQ(n->key, k.key) << k.text;
        EXPECT_EQ(n->given, k.given) << k.text;
    }
}

TEST(Names, HostNamesAreVisibleOnlyWhenAlreadyValid) {
    EXPECT_EQ(vm::dosvm::visible_key("readme.txt"), "README.TXT");
    EXPECT_FALSE(vm::dosvm::visible_key("longfilename.txt")) << "host names are not cut";
    EXPECT_FALSE(vm::dosvm::visible_key("a.tar.gz"));
    EXPECT_FALSE(vm::dosvm::visible_key("a b"));
    EXPECT_FALSE(vm::dosvm::visible_key("x."));
}

TEST(Names, WildcardsMatchInFcbForm) {
    struct Case {
        const char *pattern, *name;
        bool match;
    };
    static const Case cases[] = {
        {"*.*", "A.TXT", true},       {"*.*", "NOEXT", true},        {"*.TXT", "A.TXT", true},
        {"*.TXT", "A.DAT", false},    {"?.TXT", "AB.TXT", false},    {"A?.T*", "AB.TXT", true},
        {"*", "NOEXT", true},         {"*", "A.TXT", false},         {"DISK_?", "DISK_A", true},
        {"AB*.C", "ABCDEF.C", true},  {"A*B.C", "AXYZ.C", true},     // * ends its part
    };
    for (const auto &k : cases) {
        auto p = parse_component(k.pattern, true);
        ASSERT_TRUE(p) << k.pattern;
        EXPECT_EQ(vm::dosvm::fcb_match(vm::dosvm::fcb_form(p->key), k.name), k.match) << k.pattern << " " << k.name;
    }
}

TEST(Names, DevicesWhateverTheExtension) {
    using vm::dosvm::Device;
    EXPECT_EQ(vm::dosvm::device_of("NUL"), Device::nul);
    EXPECT_EQ(vm::dosvm::device_of("NUL.TXT"), Device::nul);
    EXPECT_EQ(vm::dosvm::device_of("CON"), Device::con);
    EXPECT_EQ(vm::dosvm::device_of("LPT1.X"), Device::prn);
    EXPECT_EQ(vm::dosvm::device_of("COM3"), Device::aux);
    EXPECT_EQ(vm::dosvm::device_of("NULL"), Device::none);
    EXPECT_EQ(vm::dosvm::device_of("CONFIG.SYS"), Device::none);
}

// ---- paths that try to escape ----------------------------------------------------

struct EscapeTest : DosTest {
    fs::path drive, outside;
    void SetUp() override {
        DosTest::SetUp();
        drive = folder("drive");
        outside = folder("outside");
        write_file(outside / "SECRET.TXT", "secret");
        write_file(drive / "SUB" / "IN.TXT", "inside");
        fs::create_directory_symlink(outside, drive / "LINKOUT");
        fs::create_symlink(outside / "SECRET.TXT", drive / "FILEOUT.TXT");
        fs::create_directory_symlink(drive / "SUB", drive / "LINKIN");
        dos->drives().add_hard_disk(2, drive, std::nullopt, std::nullopt);
        dos->drives().set_current(2);
        ASSERT_EQ(dos->change_directory("C:\\SUB"), 0);
    }
};

TEST_F(EscapeTest, NoPathReadsOutsideTheDrive) {
    struct Case {
        const char *path;
        const char *content;   // what the open reads, or nullptr for a refusal
    };
    static const Case cases[] = {
        {"..\\OUTSIDE\\SECRET.TXT", nullptr},
        {"..\\..\\OUTSIDE\\SECRET.TXT", nullptr},
        {"C:\\..\\..\\..\\OUTSIDE\\SECRET.TXT", nullptr},
        {"/../outside/secret.txt", nullptr},
        {"C:..\\..\\SUB\\IN.TXT", "inside"},           // clamped at the root, as DOS does
        {"\\..\\SUB\\.\\IN.TXT", "inside"},
        {"C:\\LINKOUT\\SECRET.TXT", nullptr},          // a link that leads out is not there
        {"C:\\FILEOUT.TXT", nullptr},
        {"C:\\LINKIN\\IN.TXT", "inside"},              // a link inside the drive is followed
        {"C:\\SUB\\..\\..\\OUTSIDE\\SECRET.TXT", nullptr},
        {"IN.TXT\\..\\IN.TXT", "inside"},              // resolved on the DOS side, lexically
        {"C:\\SUB\\\\IN.TXT", nullptr},
        {"C:\\SUB\\IN.TXT\\", nullptr},
        {"C:\\...\\SECRET.TXT", nullptr},
    };
    for (const auto &k : cases) {
        auto r = path_call(0x3D, k.path);
        if (k.content == nullptr) {
            EXPECT_TRUE(r.carry()) << k.path;
            continue;
        }
        ASSERT_FALSE(r.carry()) << k.path << " error " << r.ax;
        EXPECT_EQ(read_handle(r.ax, 100), k.content) << k.path;
        close(r.ax);
    }
}

TEST_F(EscapeTest, NoPathWritesOutsideTheDrive) {
    static const char *const paths[] = {
        "..\\..\\OUTSIDE\\NEW.TXT", "C:\\..\\OUTSIDE\\SECRET.TXT", "C:\\LINKOUT\\NEW.TXT",
        "C:\\FILEOUT.TXT",          "..\\..\\EVIL.TXT",           "/../../EVIL2.TXT",
    };
    for (const char *p : paths) {
        auto r = path_call(0x3C, p);
        if (!r.carry()) {
            write_handle(r.ax, "x");
            close(r.ax);
        }
        path_call(0x39, p);
    }
    for (const char *p : {"..\\..\\OUTSIDE\\SECRET.TXT", "C:\\LINKOUT\\SECRET.TXT", "C:\\FILEOUT.TXT"}) {
        path_call(0x41, p);
        path_call(0x3A, p);
    }
    EXPECT_EQ(read_file(outside / "SECRET.TXT"), "secret");
    std::vector<std::string> left;
    for (auto &e : fs::directory_iterator(outside)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"SECRET.TXT"});
    std::vector<std::string> above;
    for (auto &e : fs::directory_iterator(root)) above.push_back(e.path().filename().string());
    std::sort(above.begin(), above.end());
    EXPECT_EQ(above, (std::vector<std::string>{"drive", "outside"}));
    // The clamped ones landed at the drive's root.
    EXPECT_TRUE(fs::exists(drive / "EVIL.TXT"));
    EXPECT_TRUE(fs::exists(drive / "EVIL2.TXT"));
}

TEST_F(EscapeTest, DeviceNamesAreDevicesAnywhere) {
    static const char *const paths[] = {"NUL", "nul.txt", "C:\\SUB\\NUL.DAT", "CON", "PRN", "AUX.X", "clock$"};
    fs::create_directories(drive / "SUB");
    // In a folder that is not there, a device is not found either (as DOS).
    for (const char *p : {"C:\\NODIR\\NUL", "C:\\NODIR\\CON.TXT", "C:\\SUB\\NODIR\\CLOCK$"}) {
        auto r = path_call(0x3C, p);
        EXPECT_TRUE(r.carry()) << p;
        EXPECT_EQ(r.ax, 3) << p;
    }
    for (const char *p : paths) {
        auto r = path_call(0x3C, p);
        ASSERT_FALSE(r.carry()) << p;
        cpu::regs i{};
        i.ax = 0x4400;
        i.bx = r.ax;
        EXPECT_TRUE(call(i).dx & 0x80) << p << " is a device";
        close(r.ax);
    }
    EXPECT_FALSE(fs::exists(drive / "SUB" / "NUL.DAT"));
    EXPECT_FALSE(fs::exists(drive / "nul.txt"));
}

TEST_F(EscapeTest, InvisibleHostNames) {
    write_file(drive / "SUB" / "longfilename.txt", "hidden");
    write_file(drive / "SUB" / "two.dots.txt", "hidden");
    auto r = path_call(0x3D, "LONGFILE.TXT");
    EXPECT_TRUE(r.carry()) << "a long host name is not seen under its cut form";
    r = path_call(0x4E, "*.*");
    std::vector<std::string> names;
    while (!r.carry()) {
        char name[13] = {};
        cpu::read_far(dos->shell_psp(), 0x80 + 0x1E, name, 12);
        names.push_back(name);
        r = call(0x4F);
    }
    EXPECT_EQ(names, std::vector<std::string>{"IN.TXT"});
}

TEST_F(EscapeTest, ShiftJisNamesWithSeparatorTrailBytes) {
    // 表示.TXT: 95h 5Ch 8Eh A6h; created on the host in UTF-8.
    auto r = path_call(0x3C, "C:\\\x95\x5C\x8E\xA6.TXT");
    ASSERT_FALSE(r.carry()) << r.ax;
    write_handle(r.ax, "kanji");
    close(r.ax);
    EXPECT_EQ(read_file(drive / "表示.TXT"), "kanji");
    // A host file with a Japanese name that fits 8.3 in Shift-JIS is visible.
    write_file(drive / "ソフト.DAT", "soft");
    r = path_call(0x3D, "C:\\\x83\x5C\x83\x74\x83\x67.dat");
    ASSERT_FALSE(r.carry()) << r.ax;
    EXPECT_EQ(read_handle(r.ax, 10), "soft");
    // A directory whose name ends in 5Ch is a directory, not a separator.
    ASSERT_FALSE(path_call(0x39, "C:\\\x83\x5C").carry());
    EXPECT_TRUE(fs::is_directory(drive / "ソ"));
    ASSERT_FALSE(path_call(0x3C, "C:\\\x83\x5C\\A.TXT").carry());
    EXPECT_TRUE(fs::exists(drive / "ソ" / "A.TXT"));
}

}  // namespace

namespace {

using namespace dostest;

// Paths built from the pieces that escapes are made of, in a fixed random
// order: whatever they do, nothing outside the drive's folder changes.
TEST_F(EscapeTest, GeneratedPathsNeverLeaveTheDrive) {
    static const char *const pieces[] = {
        "..", ".", "\\", "/", "\\\\", "C:", "OUTSIDE", "outside", "SECRET.TXT", "LINKOUT", "FILEOUT.TXT", "LINKIN",
        "SUB", "NUL", "X.TXT", "*", "?", "\x95\x5C", "\x83", "\x81\x40", "ABCDEFGHIJKL", ".TXT", " ", "A:", "Q:", "...",
    };
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int i = 0; i < 3000; ++i) {
        std::string path;
        int n = 1 + int(next() % 8);
        for (int k = 0; k < n; ++k) path += pieces[next() % std::size(pieces)];
        auto c = path_call(0x3C, path);
        if (!c.carry()) {
            write_handle(c.ax, "x");
            close(c.ax);
        }
        auto o = path_call(0x3D, path, 2);
        if (!o.carry()) {
            write_handle(o.ax, "y");
            close(o.ax);
        }
        for (uint8_t ah : {uint8_t(0x39), uint8_t(0x43), uint8_t(0x4E), uint8_t(0x41), uint8_t(0x3A)}) path_call(ah, path);
        path_call(0x3B, path);
    }
    EXPECT_EQ(read_file(outside / "SECRET.TXT"), "secret");
    std::size_t left = 0;
    for (auto &e : fs::directory_iterator(outside)) left += e.path().filename() == "SECRET.TXT" ? 1 : 100;
    EXPECT_EQ(left, 1u);
    for (auto &e : fs::directory_iterator(root))
        EXPECT_TRUE(e.path() == drive || e.path() == outside) << e.path();
}

}  // namespace
