/*
 * Reads the machine's text memory, palette, interrupt vectors and display state through its device
 * objects and formats them as one JSON object. The text is built completely in memory first, and
 * write_dump then puts it into a file.
 */
#include "apps/vm98/dump.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "vm/devices/display.h"
#include "vm/devices/palette.h"
#include "vm/pc98.h"
#include "vm/devices/pic.h"
#include "vm/devices/text_vram.h"

namespace vm98 {

namespace {

constexpr int vector_count = 256;

// Calls item(i) to write each element and puts the commas between them. The closing line ends in a
// comma too, so another member must follow each array.
template <typename F>
void array(std::ostream &out, const char *key, int n, F item) {
    out << "  \"" << key << "\": [";
    for (int i = 0; i < n; ++i) {
        if (i) out << ',';
        item(i);
    }
    out << "],\n";
}

}  // namespace

std::string dump_json(vm::Pc98 &pc) {
    vm::Machine &m = pc.machine();
    // A real-mode segment times 16 is its linear address: 0x1234 becomes 0x12340. Each cell takes
    // two bytes from there.
    const uint32_t code_base = uint32_t(vm::seg_text_code) << 4;
    const uint32_t attr_base = uint32_t(vm::seg_text_attr) << 4;
    std::ostringstream out;
    out << "{\n";
    array(out, "text_code", vm::text_cells, [&](int i) { out << m.read16(code_base + uint32_t(i) * 2); });
    array(out, "text_attr", vm::text_cells, [&](int i) { out << m.read16(attr_base + uint32_t(i) * 2); });
    array(out, "palette", vm::palette_entries, [&](int i) {
        const vm::Rgb4 &e = pc.palette().entry(i);
        out << '[' << int(e.g) << ',' << int(e.r) << ',' << int(e.b) << ']';
    });
    array(out, "vectors", vector_count, [&](int i) {
        const cpu::far_ptr p = m.vector(uint8_t(i));
        char s[16];
        std::snprintf(s, sizeof s, "\"%04X:%04X\"", unsigned(p.seg), unsigned(p.off));
        out << s;
    });
    const uint16_t masks = pc.pic().masks();
    // The low byte goes first: masks of 0xFEFD print as [253,254].
    out << "  \"pic_masks\": [" << (masks & 0xFF) << ',' << (masks >> 8) << "],\n";
    out << "  \"text_start\": " << pc.text().display_start() << ",\n";
    out << "  \"graphics_shown\": " << (pc.display().graphics_shown() ? "true" : "false") << ",\n";
    out << "  \"analog\": " << (pc.display().analog() ? "true" : "false") << ",\n";
    out << "  \"frames\": " << pc.frames() << "\n";
    out << "}\n";
    return out.str();
}

void write_dump(vm::Pc98 &pc, const std::filesystem::path &file) {
    std::ofstream out(file, std::ios::binary);
    out << dump_json(pc);
    // A failed open is caught here too, since the stream then stays in its failed state through
    // the write.
    if (!out) throw std::runtime_error("cannot write the dump " + file.string());
}

}  // namespace vm98
