// The machine's state as JSON, for tools and tests outside the project:
//   text_code   4,096 code words of text VRAM (both pages), as numbers
//   text_attr   4,096 attribute words, as numbers
//   palette     16 arrays [green, red, blue], as the registers hold them
//   vectors     256 strings "SSSS:OOOO"
//   pic_masks   [master, slave]
//   frames      vertical syncs so far
//   text_start  the text display start, in cells
//   graphics_shown, analog   the display switches
#pragma once

#include <filesystem>
#include <string>

namespace vm {
class Pc98;
}

namespace vm98 {

std::string dump_json(vm::Pc98 &pc);
// Throws std::runtime_error naming the file when it cannot be written.
void write_dump(vm::Pc98 &pc, const std::filesystem::path &file);

}  // namespace vm98
