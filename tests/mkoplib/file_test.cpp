// The file helpers: environment lookup, extension replacement, temporary
// names, the copy through the command interpreter, and repositioning.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "mkoplib/file.h"
#include "tests/mkoplib/mkoplib_fixture.h"

namespace {

namespace fs = std::filesystem;

void host_file(const fs::path &p, const std::string &bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

struct FileTest : MkoplibTest {
    void start_with_env(std::vector<std::pair<std::string, std::string>> env) {
        vm::SessionConfig c;
        c.env = std::move(env);
        start(c);
    }
};

TEST_F(FileTest, GetenvRaisesTheNameInPlace) {
    start_with_env({{"GAMEDIR", "C:\\GAME"}});
    run([] {
        char name[] = "gameDir";
        EXPECT_STREQ(kop_getenv(name), "C:\\GAME");
        EXPECT_STREQ(name, "GAMEDIR");
        char unset[] = "nothere";
        char *v = kop_getenv(unset);
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(v, "");
        // Every byte a-z is raised, the second byte of a double-byte
        // character too.
        char dbcs[] = "\x82" "a" "b";
        kop_getenv(dbcs);
        EXPECT_STREQ(dbcs, "\x82" "AB");
    });
}

TEST_F(FileTest, EnvpathJoinsValueAndPath) {
    start_with_env({{"TMP", "C:\\TEMP\\"}});
    run([] {
        char buf[256];
        char tmp[] = "tmp", name[] = "a.b";
        EXPECT_EQ(kop_envpath(tmp, name, buf), buf);
        EXPECT_STREQ(buf, "C:\\TEMP\\a.b");
        char unset[] = "none";
        EXPECT_STREQ(kop_envpath(unset, name, buf), "a.b");
    });
}

struct SetextCase {
    const char *path, *opt, *want;
};

const SetextCase setext_cases[] = {
    {"A:\\GAME\\DATA.DAT", "SAV", "A:\\GAME\\DATA.SAV"},
    {"A:\\GAME\\DATA.DAT", ".SAV", "A:\\GAME\\DATA.SAV"},
    {"A:\\GAME\\DATA.DAT", "", "A:\\GAME\\DATA"},
    {"A:\\GAME\\DATA", "SAV", "A:\\GAME\\DATA.SAV"},
    {"DATA.DAT", "C", "DATA.C"},
    {"A:DATA.DAT", "X", "A:DATA.X"},
    {"A:\\GAME.D\\DATA", "SAV", "A:\\GAME.D\\DATA.SAV"},   // a dot in the directory is not the extension
    {"/game/data.dat", "sav", "/game/data.sav"},
    {"A:\\A.B.C", "D", "A:\\A.B.D"},                       // the last dot
    // 表 is 95h 5Ch: its second byte is not a separator.
    {"A:\\\x95\x5C.DAT", "SAV", "A:\\\x95\x5C.SAV"},
    {"\x95\x5C" "DATA", "SAV", "\x95\x5C" "DATA.SAV"},
    // ＤＡＴ's bytes hold no dot, but a trail byte 2Eh cannot occur; a
    // dot right after a double-byte character still counts.
    {"\x82\x60.DAT", "X", "\x82\x60.X"},
    // A lead byte before a byte that is no trail byte stands alone, as the
    // installer reads its paths: the dot after it is the extension's.
    {"A\x81.B", "E", "A\x81.E"},
    {"A:\\\x81/B.C", "E", "A:\\\x81/B.E"},
    {"A\x81", "E", "A\x81.E"},
};

struct Setext : FileTest, ::testing::WithParamInterface<SetextCase> {};

TEST_P(Setext, ReplacesTheExtension) {
    const SetextCase &c = GetParam();
    start();
    run([&] {
        char path[256], opt[256], buf[600];
        std::strcpy(path, c.path);
        std::strcpy(opt, c.opt);
        EXPECT_EQ(kop_setext(path, opt, buf), buf);
        EXPECT_STREQ(buf, c.want);
    });
}

INSTANTIATE_TEST_SUITE_P(Paths, Setext, ::testing::ValuesIn(setext_cases));

TEST_F(FileTest, SetextRefusesAComponentOver255Bytes) {
    start();
    run([] {
        // fault fixed: a component that does not fit 256 bytes gives null.
        std::string dir = "A:\\" + std::string(256, 'D') + "\\X.DAT";
        std::string name = std::string(256, 'N') + ".DAT";
        std::string ext = "X." + std::string(256, 'E');
        std::string ok = "A:\\" + std::string(253, 'D') + "\\X.DAT";
        char opt[] = "SAV";
        static char buf[2048];
        for (std::string *p : {&dir, &name, &ext}) {
            EXPECT_EQ(kop_setext(p->data(), opt, buf), nullptr) << p->size();
        }
        EXPECT_EQ(kop_setext(ok.data(), opt, buf), buf);
    });
}

TEST_F(FileTest, TmpNamesFormat) {
    start_with_env({{"TMP", "C:\\TEMP"}});
    run([] {
        char buf[256];
        char dir[] = "C:\\TEMP\\", head[] = "tmp", none[] = "", ab[] = "ab";
        EXPECT_STREQ(kop_mktmpname(dir, head, 3, buf), "C:\\TEMP\\tmp0003.tmp");
        EXPECT_STREQ(kop_mktmpname(none, ab, 511, buf), "ab0511.tmp");
        // TMP is taken unchanged: no separator is added.
        EXPECT_STREQ(tmpname(buf), "C:\\TEMPtmp0000.tmp");
    });
}

TEST_F(FileTest, TmpnameWithoutTmpIsInTheCurrentDirectory) {
    start();
    run([] {
        char buf[256];
        EXPECT_STREQ(tmpname(buf), "tmp0000.tmp");
    });
}

TEST_F(FileTest, FirstFreeNumberAndUnlinkUpToTheGap) {
    for (const char *n : {"tmp0000.tmp", "tmp0001.tmp", "tmp0003.tmp"}) host_file(floppy / n, "x");
    start();
    run([] {
        char buf[256], dir[] = "", head[] = "tmp";
        EXPECT_STREQ(kop_tmpname(dir, head, buf), "tmp0002.tmp");
        EXPECT_STREQ(kop_gettmpname(dir, head, buf), "tmp0002.tmp");
        EXPECT_EQ(crt::access("tmp0002.tmp", 0), 0) << "the name is taken by an empty file";
        crt::unlink("tmp0002.tmp");
        EXPECT_EQ(kop_tmpunlink(dir, head), 2);
        EXPECT_NE(crt::access("tmp0000.tmp", 0), 0);
        EXPECT_NE(crt::access("tmp0001.tmp", 0), 0);
        EXPECT_EQ(crt::access("tmp0003.tmp", 0), 0) << "behind the gap: left";
    });
    EXPECT_EQ(fs::file_size(systest::find_nocase(floppy.path(), "tmp0003.tmp")), 1u);
}

TEST_F(FileTest, AllFiveHundredTwelveTaken) {
    fs::create_directories(floppy / "T");
    for (int i = 0; i < 512; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "X%04d.tmp", i);
        host_file(floppy / "T" / n, "");
    }
    start();
    run([] {
        char buf[256], dir[] = "T\\", head[] = "X";
        EXPECT_EQ(kop_tmpname(dir, head, buf), nullptr);
        EXPECT_STREQ(buf, "T\\X0511.tmp");
        // fault fixed: no file was made, and buf says so by being empty.
        EXPECT_EQ(kop_gettmpname(dir, head, buf), buf) << "buf in every case";
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(kop_tmpunlink(dir, head), 512);
        EXPECT_NE(crt::access("T\\X0511.tmp", 0), 0);
    });
    EXPECT_TRUE(fs::is_empty(floppy / "T"));
}

TEST_F(FileTest, GettmpnameEmptiesTheBufferWhenTheFileCannotBeMade) {
    start();
    run([] {
        char buf[256], dir[] = "NODIR\\", head[] = "tmp";
        EXPECT_EQ(kop_gettmpname(dir, head, buf), buf);
        EXPECT_STREQ(buf, "");
    });
}

TEST_F(FileTest, TmpunlinkCountsOnlyWhatItDeleted) {
    host_file(floppy / "tmp0000.tmp", "x");
    host_file(floppy / "tmp0001.tmp", "read-only");
    fs::permissions(floppy / "tmp0001.tmp", fs::perms::owner_write, fs::perm_options::remove);
    fs::create_directory(floppy / "tmp0002.tmp");
    host_file(floppy / "tmp0003.tmp", "x");
    start();
    run([] {
        char dir[] = "", head[] = "tmp";
        // fault fixed: the read-only file and the directory are passed over,
        // the loop goes on to number 3 and stops at the gap after it.
        EXPECT_EQ(kop_tmpunlink(dir, head), 2);
        EXPECT_NE(crt::access("tmp0000.tmp", 0), 0);
        EXPECT_EQ(crt::access("tmp0001.tmp", 0), 0);
        EXPECT_EQ(crt::access("tmp0002.tmp", 0), 0);
        EXPECT_NE(crt::access("tmp0003.tmp", 0), 0);
    });
}

TEST_F(FileTest, TmpunlinkRefusesNamesOver255Bytes) {
    host_file(floppy / "tmp0000.tmp", "x");
    start();
    run([] {
        // fault fixed: names that would not fit the 256-byte buffer are refused.
        std::string dir(250, 'D');
        char head[] = "tmp";
        EXPECT_EQ(kop_tmpunlink(dir.data(), head), -1);
        char here[] = "";
        EXPECT_EQ(kop_tmpunlink(here, head), 1);
    });
}

TEST_F(FileTest, FilecopyRunsCopyThroughTheCommandInterpreter) {
    host_file(floppy / "SRC.DAT", std::string("a\x1a\r\nb\0c", 7));
    start();
    run([] {
        char src[] = "SRC.DAT", dst[] = "DST.DAT";
        EXPECT_EQ(filecopy(src, dst), 0);
        EXPECT_EQ(crt::access("DST.DAT", 0), 0);
        // fault fixed: a command line over 255 bytes is refused, never run.
        std::string longdst(250, 'L');
        EXPECT_EQ(filecopy(src, longdst.data()), -1);
    });
    EXPECT_EQ(systest::read_file(systest::find_nocase(floppy.path(), "DST.DAT")), std::string("a\x1a\r\nb\0c", 7));
}

TEST_F(FileTest, FcurMovesRelativeAndRefusesBeforeTheStart) {
    host_file(floppy / "F.DAT", "0123456789");
    start();
    run([] {
        crt::FILE *fp = crt::fopen("F.DAT", "rb");
        ASSERT_NE(fp, nullptr);
        EXPECT_NE(fcur(fp, -1), 0);
        EXPECT_EQ(crt::ftell(fp), 0);
        EXPECT_EQ(fcur(fp, 5), 0);
        EXPECT_EQ(fcur(fp, -2), 0);
        EXPECT_EQ(crt::ftell(fp), 3);
        EXPECT_EQ(crt::fgetc(fp), '3');
        EXPECT_NE(fcur(fp, -5), 0);
        // fault fixed: a move past the largest position is refused, not
        // wrapped to a position before the start.
        EXPECT_EQ(fcur(fp, 6), 0);
        EXPECT_EQ(crt::ftell(fp), 10);
        EXPECT_NE(fcur(fp, 0x7FFFFFFF), 0);
        EXPECT_EQ(crt::ftell(fp), 10);
        crt::fclose(fp);
    });
}

struct RewlineCase {
    const char *name;
    std::string bytes;
    int lines_read;        // fgets calls before rewline
    int32_t position;      // where rewline leaves the stream
    const char *line_again;
};

const RewlineCase rewline_cases[] = {
    {"first_line", "first\r\nsecond\r\n", 1, 0, "first\n"},
    {"second_line", "first\r\nsecond\r\n", 2, 7, "second\n"},
    {"empty_line", "first\r\n\r\nthird\r\n", 2, 7, "\n"},
    {"after_empty_line", "first\r\n\r\nthird\r\n", 3, 9, "third\n"},
    {"bare_line_feeds", "a\nbb\n", 2, 2, "bb\n"},
};

struct Rewline : FileTest, ::testing::WithParamInterface<RewlineCase> {};

TEST_P(Rewline, BackToTheStartOfTheLineJustRead) {
    const RewlineCase &c = GetParam();
    host_file(floppy / "L.TXT", c.bytes);
    start();
    run([&] {
        crt::FILE *fp = crt::fopen("L.TXT", "r");
        ASSERT_NE(fp, nullptr);
        char line[64];
        for (int i = 0; i < c.lines_read; ++i) ASSERT_NE(crt::fgets(line, sizeof line, fp), nullptr);
        EXPECT_EQ(rewline(fp), 0);
        EXPECT_EQ(crt::ftell(fp), c.position);
        // Text mode again: CR LF reads as LF.
        ASSERT_NE(crt::fgets(line, sizeof line, fp), nullptr);
        EXPECT_STREQ(line, c.line_again);
        crt::fclose(fp);
    });
}

INSTANTIATE_TEST_SUITE_P(Lines, Rewline, ::testing::ValuesIn(rewline_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
