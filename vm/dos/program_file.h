// Program files as DOS loads them: a .COM image is the bytes of the file,
// loaded at offset 0100h of the PSP's segment; an .EXE is an MZ header,
// a relocation table and a load module.
//
// MZ header (words, little-endian):
//   00h 'MZ' | 02h bytes in the last 512-byte page (0: a whole page) |
//   04h pages in the file | 06h relocations | 08h header size, paragraphs |
//   0Ah minimum extra paragraphs | 0Ch maximum extra paragraphs |
//   0Eh SS | 10h SP | 12h checksum | 14h IP | 16h CS | 18h relocation table offset
// Each relocation is offset, segment: the word there in the load module
// gets the module's start segment added.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vm/dos/result.h"

namespace vm::dosvm {

constexpr uint16_t mz_signature = 0x5A4D;        // "MZ"
constexpr uint16_t mz_signature_alt = 0x4D5A;    // "ZM", which DOS takes too
constexpr uint16_t mz_off_last_page_bytes = 0x02;
constexpr uint16_t mz_off_pages = 0x04;
constexpr uint16_t mz_off_relocations = 0x06;
constexpr uint16_t mz_off_header_paragraphs = 0x08;
constexpr uint16_t mz_off_min_extra = 0x0A;
constexpr uint16_t mz_off_max_extra = 0x0C;
constexpr uint16_t mz_off_ss = 0x0E;
constexpr uint16_t mz_off_sp = 0x10;
constexpr uint16_t mz_off_ip = 0x14;
constexpr uint16_t mz_off_cs = 0x16;
constexpr uint16_t mz_off_relocation_table = 0x18;
constexpr uint16_t mz_header_min_bytes = 0x1C;
constexpr uint32_t mz_page_bytes = 512;

constexpr uint16_t com_load_offset = 0x0100;   // a .COM starts at PSP:0100h
// limit: a .COM image fills at most one segment, less the PSP and a stack word.
constexpr uint32_t com_max_bytes = 0x10000 - com_load_offset - 2;

struct Relocation {
    uint16_t off;
    uint16_t seg;   // relative to the load module's start
};

struct Image {
    bool exe = false;
    std::vector<uint8_t> module;          // what is copied into memory
    std::vector<Relocation> relocations;  // .EXE only
    uint16_t min_extra_paragraphs = 0;    // .EXE: memory wanted past the module
    uint16_t max_extra_paragraphs = 0;
    uint16_t ss = 0, sp = 0, cs = 0, ip = 0;   // .EXE: relative to the module's start
};

// The program in `file`: an .EXE when it starts with an MZ header, else a
// .COM; error 11 (bad format) for a header that does not hold together or
// a .COM too large for its segment.
Result<Image> parse_image(std::span<const uint8_t> file);

// An .EXE loaded high: its header asks for no extra memory at all (minimum
// and maximum 0), so DOS gives it all the memory there is and puts its load
// module at the top of the block, the PSP at its start.
bool loads_high(const Image &image);

// Paragraphs of memory a loaded image needs at least and wants at most,
// the PSP included.
uint32_t image_min_paragraphs(const Image &image);
uint32_t image_max_paragraphs(const Image &image);

}  // namespace vm::dosvm
