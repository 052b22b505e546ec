// Shift-JIS (code page 932, with the PC-98's NEC rows) and JIS X 0208 to and
// from UTF-8, for the tools, the screen dump and DOS file names.
//
// The host's iconv (CP932) does the standard rows. The PC-98 adds NEC rows
// 9 to 11 (Shift-JIS 8540h-869Eh, JIS 2921h-2B7Eh), characters the kanji ROM
// draws in one cell; iconv lacks them, so a table of our own maps them to the
// nearest Unicode characters (see kanji.cpp for the rows and what is unsure).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vm::kanji {

// First and last JIS X 0208 rows of the NEC single-cell characters.
constexpr uint8_t nec_row_first = 0x29;  // row 9
constexpr uint8_t nec_row_last = 0x2B;   // row 11
// Shift-JIS codes of those rows.
constexpr uint16_t sjis_nec_first = 0x8540;
constexpr uint16_t sjis_nec_last = 0x869E;

// Whole Shift-JIS text to UTF-8. One-byte codes 00h-7Fh are ASCII, A1h-DFh
// half-width katakana (U+FF61-U+FF9F). nullopt when the text holds a byte
// that is no character (80h, A0h, FDh-FFh alone, a lead byte without a
// valid trail byte, a code iconv does not know).
std::optional<std::string> sjis_to_utf8(std::string_view sjis);

// Whole UTF-8 text to Shift-JIS; characters only the NEC rows have (the
// block elements, for instance) go to those rows. nullopt when a character
// has no Shift-JIS code or the UTF-8 is malformed.
std::optional<std::string> utf8_to_sjis(std::string_view utf8);

// Text given on the host (a command line's arguments, environment values,
// paths) as DOS takes it: utf8_to_sjis, with both '\' and the yen sign
// U+00A5 as 5Ch (the code a PC-98 shows as the yen sign). nullopt when a
// character has no Shift-JIS code or the UTF-8 is malformed.
std::optional<std::string> host_text_to_sjis(std::string_view utf8);

// One JIS X 0208 code (first byte high, both bytes 21h-7Eh) to UTF-8;
// nullopt for a code that is no character.
std::optional<std::string> jis_to_utf8(uint16_t jis);
// The same as one code point; 0 for a code that is no character.
char32_t jis_code_point(uint16_t jis);

// One UTF-8 character (the whole of `utf8`) to its JIS X 0208 code.
std::optional<uint16_t> utf8_to_jis(std::string_view utf8);

// The PC-98 one-byte character set (the ANK font's 256 codes) to UTF-8, as
// the screen shows them: ASCII, the block and line graphics 80h-9Fh and
// E0h-FFh, half-width katakana A1h-DFh. Codes without a glyph (00h-1Fh, 7Fh,
// A0h, and the few graphics not known) give a space.
std::string ank_to_utf8(uint8_t code);

// The Unicode character an ANK code shows as (what ank_to_utf8 encodes).
char32_t ank_code_point(uint8_t code);

// The ANK code whose glyph a NEC single-cell character (JIS rows 9-11)
// repeats; nullopt for other codes.
std::optional<uint8_t> nec_jis_to_ank(uint16_t jis);

// Decodes the UTF-8 character at `s[i]` (i < s.size()), advancing i past
// it; nullopt when it is malformed.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t &i);

// Unicode code point to UTF-8 (for tables and tests), and appended to `out`.
std::string encode_utf8(char32_t cp);
void append_utf8(std::string &out, char32_t cp);

}  // namespace vm::kanji
