// The status line fitted to its width, and the table of exit statuses that
// the help prints and the README shows.
#include "apps/vm98/frontends/status_line.h"

#include <gtest/gtest.h>

#include <sstream>

#include "apps/vm98/disks.h"
#include "apps/vm98/exit_status.h"
#include "vm/dos/dos.h"
#include "vm98_test_util.h"

namespace {

using vm98::StatusPiece;

TEST(StatusLine, LeastNeededPiecesGoFirst) {
    const std::vector<StatusPiece> pieces = {{"A: disk B", vm98::keep_floppy},
                                             {"C: pc98-hdd-1", vm98::keep_hard_disk},
                                             {"12/97 files 23%", vm98::keep_progress},
                                             {"asks for disk C: F12", vm98::keep_asked}};
    struct Case {
        int width;
        std::string line;
    };
    const Case cases[] = {
        {80, "A: disk B  C: pc98-hdd-1  12/97 files 23%  asks for disk C: F12"},
        {63, "A: disk B  C: pc98-hdd-1  12/97 files 23%  asks for disk C: F12"},   // exactly
        {62, "A: disk B  12/97 files 23%  asks for disk C: F12"},
        {48, "A: disk B  12/97 files 23%  asks for disk C: F12"},
        {47, "A: disk B  asks for disk C: F12"},
        {30, "asks for disk C: F12"},
        {10, "asks for d"},   // the last piece is cut
        {0, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(vm98::fit_status_line(pieces, c.width), c.line) << c.width;
}

TEST(StatusLine, ColumnsCountCharactersNotBytes) {
    EXPECT_EQ(vm98::text_columns("A: ディスク"), 7);
    EXPECT_EQ(vm98::cut_to_columns("A: ディスク", 5), "A: ディ");
    EXPECT_EQ(vm98::fit_status_line({{"ディスク", 0}, {"abc", 1}}, 3), "abc");
}

TEST(StatusLine, DrivesByShortNames) {
    vm98_test::TempDir dir;
    vm98::DiskShelf shelf({{"disk A", dir / "a"}, {"disk B", dir / "b"}});
    shelf.add_floppy('A', 1);
    shelf.add_hard_disk('C', dir / "pc98-hdd-3/");
    std::vector<std::string> texts;
    for (const StatusPiece &p : shelf.status_pieces()) texts.push_back(p.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"A: disk B", "C: pc98-hdd-3"}));
    // The keys that reach each disk from disk B in the drive: F12 wraps to the first.
    EXPECT_EQ(shelf.disk_keys(0), "F12");
    EXPECT_EQ(shelf.disk_keys(1), "F11 2");
}

// Write protection belongs to the disk: it comes out with it and does not
// pass to the next disk in the drive.
TEST(StatusLine, ProtectionStaysWithTheDisk) {
    vm98_test::TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    vm::Session session;
    session.add_floppy('A', dir / "a");
    vm98::DiskShelf shelf({{"disk A", dir / "a"}, {"disk B", dir / "b"}});
    shelf.add_floppy('A', 0);
    shelf.toggle_protect(session, 'A');
    EXPECT_EQ(shelf.status(), "A: disk A (protected)");
    shelf.insert(session, 'A', 1);
    EXPECT_EQ(shelf.status(), "A: disk B");
    EXPECT_FALSE(session.dos().drives()[0].write_protected) << "the machine's drive says the same";
    shelf.insert(session, 'A', 0);
    EXPECT_EQ(shelf.status(), "A: disk A (protected)");
    EXPECT_TRUE(session.dos().drives()[0].write_protected);
}

// The README's table of exit statuses says what exit_status.h and the help say.
TEST(ExitStatuses, ReadmeTableIsTheHeadersTable) {
    std::istringstream readme(vm98_test::read_file(VM98_README));
    std::vector<std::pair<std::string, std::string>> rows;
    bool in_section = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("#", 0) == 0) in_section = line == "## Exit status";
        if (!in_section || line.rfind("| ", 0) != 0 || line.rfind("| Status", 0) == 0) continue;
        const auto bar = line.find(" | ");
        rows.emplace_back(line.substr(2, bar - 2), line.substr(bar + 3, line.size() - bar - 5));
    }
    std::vector<std::pair<std::string, std::string>> table;
    for (const vm98::StatusMeaning &m : vm98::status_table) table.emplace_back(m.status, m.meaning);
    EXPECT_EQ(rows, table);
}

}  // namespace
