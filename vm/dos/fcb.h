// File control blocks: the name parse of function 29h, which COMMAND.COM
// and exec also use to fill a program's two FCBs at PSP:5Ch and PSP:6Ch,
// and the FCB file calls over the file table (`FcbFiles`).
//
// An FCB (37 bytes; an extended FCB puts 7 bytes before it: FFh, 5 zeros,
// the attribute):
//   00h drive (0 default, 1 A:) | 01h-08h name | 09h-0Bh extension
//   0Ch-0Dh current block (128 records) | 0Eh-0Fh record size | 10h-13h file size
//   14h-15h date | 16h-17h time | 18h-1Fh the DOS's own (below)
//   20h current record in the block | 21h-24h random record
// The DOS's own bytes of an open FCB: 18h its file's entry in the file
// table, 19h 80h for a device, else the drive (0 A:), 1Ah-1Bh the entry's
// serial, so that an FCB whose file was closed, and whose entry holds
// another file since, is told from an open one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cpu.h"
#include "vm/dos/drives.h"
#include "vm/dos/file_table.h"
#include "vm/dos/volume.h"
#include "vm/machine.h"

namespace vm::dosvm {

constexpr std::size_t fcb_parsed_bytes = 16;   // what 29h writes: drive, name, extension, block, record size
using FcbImage = std::array<uint8_t, fcb_parsed_bytes>;

// 29h's control bits (AL).
constexpr uint8_t parse_skip_separator = 0x01;   // one of : . ; , = + skipped after the leading blanks
constexpr uint8_t parse_keep_drive = 0x02;       // no drive in the text: the drive byte stays
constexpr uint8_t parse_keep_name = 0x04;        // no name: the name stays
constexpr uint8_t parse_keep_extension = 0x08;   // no extension: the extension stays

// 29h's answers in AL.
constexpr uint8_t parse_plain = 0x00;
constexpr uint8_t parse_wildcards = 0x01;
constexpr uint8_t parse_bad_drive = 0xFF;

struct ParsedName {
    uint8_t result = parse_plain;   // AL
    std::size_t consumed = 0;       // bytes of the text taken (SI moves on by this)
};

// Parses the name at the start of `text` into `fcb` as function 29h does
// under `control`; `drive_exists(n)` (1 = A:) says whether a drive is there.
// A '*' fills the rest of its field with '?'; characters past a field's
// width are taken and dropped; a two-byte Shift-JIS character is copied
// whole; the parse stops at a terminator (control characters, blanks and
// : . ; , = + < > / " [ ] \ |), so a path gives its drive and no name.
ParsedName parse_fcb_name(std::string_view text, uint8_t control, FcbImage &fcb,
                          const std::function<bool(int drive)> &drive_exists);

// FCB replies in AL.
constexpr uint8_t fcb_done = 0x00;
constexpr uint8_t fcb_failed = 0xFF;
constexpr uint8_t fcb_end_of_file = 0x01;   // a read with no data; a write that did not fit (disk full)
constexpr uint8_t fcb_dta_wrap = 0x02;      // the records would pass the DTA's segment: nothing moved
constexpr uint8_t fcb_partial = 0x03;       // a read's last record partial, padded with zeros

constexpr uint16_t fcb_default_record = 128;   // record size of an opened FCB (and for a size of 0)
constexpr uint32_t fcb_block_records = 128;

// The FCB calls over the file table: an open FCB's file is an entry of
// the table held by no handle (FileTable::open_fcb_entry), named by the
// FCB's own bytes. Each call takes its FCB at DS:DX, answers in AL as DOS
// does, and returns 0 or the DOS error behind a failure (for 59h).
class FcbFiles {
public:
    FcbFiles(Machine &machine, Drives &drives, FileTable &files);
    // No searches under way (DOS's start).
    void reset() { searches_.clear(); }

    // The program that calls: its end closes the files it opens, its DTA
    // takes the records and what a search finds.
    struct Caller {
        uint16_t psp;
        cpu::far_ptr dta;
    };
    uint16_t open(cpu::regs &r, const Caller &c);     // 0Fh
    uint16_t create(cpu::regs &r, const Caller &c);   // 16h
    uint16_t close(cpu::regs &r, const Caller &c);    // 10h
    // 11h and 12h: the entry found goes to the DTA as an unopened FCB (an
    // extended one for an extended FCB).
    uint16_t find_first(cpu::regs &r, const Caller &c);
    uint16_t find_next(cpu::regs &r, const Caller &c);
    uint16_t remove(cpu::regs &r, const Caller &c);              // 13h
    uint16_t rename(cpu::regs &r, const Caller &c);              // 17h
    uint16_t file_size(cpu::regs &r, const Caller &c);           // 23h
    uint16_t set_random_record(cpu::regs &r, const Caller &c);   // 24h

    // Records through the DTA: one at the current block and record, which
    // then move on (14h, 15h); one at the random record, which stays (21h,
    // 22h); CX of them from the random record, which moves on (27h, 28h).
    enum class Records : uint8_t { sequential, random, block };
    uint16_t transfer(cpu::regs &r, cpu::far_ptr dta, Records how, bool write);
    uint16_t read(cpu::regs &r, const Caller &c) { return transfer(r, c.dta, Records::sequential, false); }
    uint16_t write(cpu::regs &r, const Caller &c) { return transfer(r, c.dta, Records::sequential, true); }
    uint16_t read_random(cpu::regs &r, const Caller &c) { return transfer(r, c.dta, Records::random, false); }
    uint16_t write_random(cpu::regs &r, const Caller &c) { return transfer(r, c.dta, Records::random, true); }
    uint16_t read_block(cpu::regs &r, const Caller &c) { return transfer(r, c.dta, Records::block, false); }
    uint16_t write_block(cpu::regs &r, const Caller &c) { return transfer(r, c.dta, Records::block, true); }

private:
    struct View;
    struct Search;
    View view(const cpu::regs &r) const;
    // The drive an FCB names (0 A:), or -1 for none.
    int drive_of(const View &v) const;
    // The folder the FCB calls work in: the drive's current directory.
    Parts folder_of(int drive) const;
    // The entry of an open FCB, or -1.
    int entry_of(const View &v) const;
    uint16_t open_or_create(cpu::regs &r, uint16_t psp, bool create);
    // The entries of the FCB's folder that its pattern and attribute take.
    struct Match {
        std::string key;
        EntryInfo info;
        bool directory;
    };
    uint16_t matches(const View &v, int drive, bool writing, std::vector<Match> &out);

    Machine &machine_;
    Drives &drives_;
    FileTable &files_;
    // Searches under way: the FCB keeps the number of its search; the
    // least recently used is forgotten beyond 64.
    std::vector<std::shared_ptr<Search>> searches_;
    uint16_t search_serial_ = 0;
};

}  // namespace vm::dosvm
