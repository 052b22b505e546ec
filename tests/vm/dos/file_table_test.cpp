// The file table on its own: a machine, its drives and a table, with no DOS
// around it. Handles live in a PSP's job file table; the table's entries
// count the handles that share them; a drive without a medium asks the
// table's link to INT 24h, and without one the call fails.
#include "vm/dos/file_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "tests/systest/systest.h"
#include "tests/vm/dos/host_files.h"
#include "vm/dos/interface.h"
#include "vm/machine.h"

namespace {

using namespace vm::dosvm;

constexpr uint16_t psp_a = 0x2000;       // a program's PSP
constexpr uint16_t psp_b = 0x2100;       // another one's
constexpr uint16_t seg_buffers = 0x3000; // path strings and data

struct FileTableTest : ::testing::Test {
    systest::TempDir dir{"file_table"};
    vm::Machine m;
    Drives drives{m};
    FileTable files{m, drives};

    void SetUp() override {
        drives.add_floppy(0, dir.path());
        files.reset();
        files.give_standard_handles(psp_a);
    }
    // A path call's registers: DS:DX the path, AL the access.
    cpu::regs path_regs(const std::string &path, uint8_t al = 0) {
        cpu::regs r{};
        put_guest_asciiz(m, seg_buffers, 0, path);
        r.set_al(al);
        r.ds = seg_buffers;
        r.dx = 0;
        return r;
    }
    // Creates A:\<name>, giving its handle or the error.
    uint16_t create(uint16_t psp, const std::string &name, uint16_t &handle) {
        cpu::regs r = path_regs("A:\\" + name);
        uint16_t e = files.create(r, psp, false);
        handle = r.ax;
        return e;
    }
    uint16_t transfer(bool write, uint16_t psp, uint16_t handle, std::string &data) {
        cpu::regs r{};
        r.bx = handle;
        r.cx = uint16_t(data.size());
        r.ds = seg_buffers;
        r.dx = 0x1000;
        uint32_t at = m.linear(r.ds, r.dx, data.size());
        if (write) std::copy(data.begin(), data.end(), m.memory() + at);
        uint16_t e = write ? files.write(r, psp) : files.read(r, psp);
        if (!write && e == 0) data.assign(reinterpret_cast<const char *>(m.memory() + at), r.ax);
        return e;
    }
    uint16_t close(uint16_t psp, uint16_t handle) {
        cpu::regs r{};
        r.bx = handle;
        return files.close(r, psp);
    }
};

TEST_F(FileTableTest, HandlesShareAnEntryUntilTheLastCloses) {
    uint16_t h = 0;
    ASSERT_EQ(create(psp_a, "DATA.TXT", h), 0);
    EXPECT_EQ(h, 5) << "0-4 are the standard handles";
    std::string text = "written";
    ASSERT_EQ(transfer(true, psp_a, h, text), 0);

    cpu::regs dup{};
    dup.bx = h;
    ASSERT_EQ(files.duplicate(dup, psp_a, false), 0);
    uint16_t copy = dup.ax;
    int sft = files.sft_of(psp_a, h);
    ASSERT_GE(sft, 0);
    EXPECT_EQ(files.sft_of(psp_a, copy), sft);
    EXPECT_EQ(files.entry(sft).refs, 2);

    // A child's inherited handle is one more reference, kept in its PSP's
    // own table (which PSP:32h and 34h describe).
    uint32_t child_jft = (uint32_t(psp_b) << 4) + psp_off_handles;
    for (uint16_t k = 0; k < psp_handles; ++k) m.write8(child_jft + k, handle_unused);
    m.write16((uint32_t(psp_b) << 4) + psp_off_handle_count, psp_handles);
    m.write16((uint32_t(psp_b) << 4) + psp_off_handle_ptr, psp_off_handles);
    m.write16((uint32_t(psp_b) << 4) + psp_off_handle_ptr + 2, psp_b);
    ASSERT_TRUE(files.inherit(uint8_t(sft)));
    m.write8(child_jft + 7, uint8_t(sft));
    EXPECT_EQ(files.entry(sft).refs, 3);

    ASSERT_EQ(close(psp_a, h), 0);
    EXPECT_EQ(files.sft_of(psp_a, h), -1);
    // The position is the entry's: the duplicate is at the end of what was written.
    cpu::regs seek{};
    seek.set_al(0);
    seek.bx = copy;
    ASSERT_EQ(files.seek(seek, psp_a), 0);
    std::string back(16, '\0');
    ASSERT_EQ(transfer(false, psp_a, copy, back), 0);
    EXPECT_EQ(back, "written");
    EXPECT_EQ(files.entry(sft).refs, 2);
    EXPECT_EQ(close(psp_a, copy), 0);
    EXPECT_EQ(close(psp_a, copy), error_invalid_handle);
    EXPECT_EQ(files.entry(sft).refs, 1);
    EXPECT_EQ(files.sft_of(psp_b, 7), sft) << "the child's handle still reaches the file";
    // The child's end closes its handles: the last reference frees the entry.
    files.close_all(psp_b);
    EXPECT_EQ(files.entry(sft).refs, 0);
    EXPECT_EQ(files.sft_of(psp_b, 7), -1);
    EXPECT_EQ(dostest::read_host_file(dir / "DATA.TXT"), "written");
    EXPECT_FALSE(files.inherit(uint8_t(sft_entries))) << "past the table";
}

TEST_F(FileTableTest, HandlesRunOutPerProgramAndEntriesForTheSystem) {
    // 20 handles a PSP (5 standard), 40 entries in all (3 the devices').
    std::vector<uint16_t> psps;
    int opened = 0;
    uint16_t error = 0;
    for (uint16_t psp = 0x4000; error == 0; psp = uint16_t(psp + 0x10)) {
        files.give_standard_handles(psp);
        psps.push_back(psp);
        for (int k = 0; k < psp_handles - 5; ++k) {
            uint16_t h = 0;
            error = create(psp, "F" + std::to_string(opened) + ".TMP", h);
            if (error) break;
            ++opened;
        }
        if (error == 0) {
            uint16_t h = 0;
            EXPECT_EQ(create(psp, "ONEMORE.TMP", h), error_too_many_files) << "the PSP's handles are all in use";
        }
    }
    EXPECT_EQ(error, error_too_many_files);
    EXPECT_EQ(opened, sft_entries - 3);
    for (uint16_t psp : psps) files.close_all(psp);
    uint16_t h = 0;
    EXPECT_EQ(create(psp_a, "AGAIN.TMP", h), 0) << "closed entries are free again";
}

TEST_F(FileTableTest, AnEmptyDriveAsksTheCriticalErrorLink) {
    drives.add_floppy(1, std::nullopt);
    struct Case {
        const char *what;
        std::optional<uint8_t> answer;   // none: the table has no link
        uint16_t open_error;
    };
    const Case cases[] = {
        {"no link: failed", std::nullopt, error_fail_on_int24},
        {"the handler fails", dos::critical_fail, error_fail_on_int24},
        {"the handler ignores: nothing found", dos::critical_ignore, error_file_not_found},
    };
    for (const Case &c : cases) {
        std::vector<std::string> asked;
        FileTable::Links links;
        if (c.answer) {
            links.critical_error = [&, answer = *c.answer](int drive, Area area, bool write, uint8_t code) {
                asked.push_back(std::string(1, char('A' + drive)) + " area " + std::to_string(int(area)) +
                                (write ? " write" : " read") + " code " + std::to_string(code));
                return answer;
            };
        }
        FileTable table(m, drives, links);
        table.reset();
        table.give_standard_handles(psp_a);
        cpu::regs r = path_regs("B:\\ANY.TXT");
        EXPECT_EQ(table.open(r, psp_a), c.open_error) << c.what;
        if (c.answer) {
            EXPECT_EQ(asked, std::vector<std::string>{"B area 2 read code 2"}) << c.what;
        }
    }
}

}  // namespace
