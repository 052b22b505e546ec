// The --keys notation: what a script or a person at a terminal types, as a
// list of keyboard actions.
//
//   plain bytes     typed characters, each with the key code of the key that
//                   gives it on the PC-98's JIS keyboard (upper case and the
//                   shifted signs take their key's code); a byte no key gives
//                   (Shift-JIS, katakana) has key code 00h, as from the FEP
//   C escapes       \r (RETURN) \n (the byte 0Ah, as CTRL+J gives it) \t \\ \"
//                   \e (ESC) \xHH (the byte HH)
//   <NAME>          a named key, typed: RETURN ESC BS TAB SPACE STOP COPY
//                   F1..F10 UP DOWN LEFT RIGHT INS DEL HOME HELP ROLLUP
//                   ROLLDOWN XFER NFER, CTRL+letter (CTRL+C: character 03h)
//   <+NAME> <-NAME> a held key pressed / released: SHIFT CAPS KANA GRPH CTRL,
//                   a letter or digit, SPACE, RETURN, or any name above
//
// Character codes are the keyboard BIOS's (INT 18h AH=00h): RETURN 0Dh,
// ESC 1Bh, BS 08h, TAB 09h, SPACE 20h. The arrows, INS, DEL, HOME/CLR, HELP,
// ROLL UP/DOWN, COPY, XFER, NFER and the function keys give character 00h
// with their key code; the DOS console turns those key codes into what it
// delivers (0Bh for up, 1Bh 53h for F1, ...).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vm/devices/keyboard.h"

namespace vm::keynames {

// Parses the notation. Throws std::invalid_argument naming an unknown key
// name, an unterminated <...> or a bad escape.
std::vector<KeyAction> parse(std::string_view notation);

// Plain bytes, typed one by one, without the notation's escapes or names:
// each with the key code of the key that gives it, the two bytes of a
// Shift-JIS character with none (they come from the FEP).
std::vector<KeyAction> typed_bytes(std::string_view bytes);

// The key code of a key name (SHIFT, CAPS, KANA, GRPH, CTRL, A-Z, 0-9,
// SPACE, RETURN, ESC, F1...). Case does not matter. Throws
// std::invalid_argument with the name when there is no such key.
uint8_t scan_code(std::string_view name);

// The key code that types `c` on the JIS keyboard, or scan_none.
uint8_t scan_for_char(uint8_t c);

}  // namespace vm::keynames
