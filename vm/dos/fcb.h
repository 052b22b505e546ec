// File control blocks: the name parse of function 29h, which COMMAND.COM
// and exec also use to fill a program's two FCBs at PSP:5Ch and PSP:6Ch.
//
// An FCB's first bytes:  0 drive (0 default, 1 A:) | 1-8 name | 9-11 extension
//                        | 12-13 current block | 14-15 record size
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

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

}  // namespace vm::dosvm
