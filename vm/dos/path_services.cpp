// The services that make a name: 60h (the canonical form of a path) and
// 5Ah (a file of a new, unique name in a folder).
#include <cstdio>

#include "vm/dos/dos.h"
#include "vm/dos/interface.h"

namespace vm::dosvm {

namespace {

// A key with its wildcards as an FCB holds them: '*' filled with '?'.
std::string expanded(const std::string &key) {
    if (key.find('*') == std::string::npos) return key;
    std::string fcb = fcb_form(key);
    auto trimmed = [](std::string s) {
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    };
    std::string base = trimmed(fcb.substr(0, name_base_bytes));
    std::string ext = trimmed(fcb.substr(name_base_bytes));
    return ext.empty() ? base : base + "." + ext;
}

constexpr int unique_name_tries = 0x10000;   // limit: names tried before 5Ah gives up

}  // namespace

uint16_t Dos::truename(cpu::regs &r) {
    std::string given = guest_asciiz(machine_, r.ds, r.si);
    // A drive alone names no file.
    if (given.size() == 2 && given[1] == ':') return error_file_not_found;
    auto p = parse_path(given, drives_, true);
    if (p.error == error_invalid_drive) return error_path_not_found;
    if (p.error) return p.error;
    std::string name;
    if (p.path.device != Device::none) {
        // A device is named as DOS 3.3 names it: drive, '/', the device's
        // name as given, without an extension ("COM1.X" is A:/COM1).
        const std::string &key = p.path.parts.back().key;
        name = std::string(1, char('A' + p.path.drive)) + ":/" + key.substr(0, key.find('.'));
    } else {
        // (A wildcard in a folder's name has failed the parse with 3.)
        if (!p.path.parts.empty()) p.path.parts.back().key = expanded(p.path.parts.back().key);
        name = p.path.text();
    }
    // The buffer may be the name itself: it was read whole before.
    put_guest_asciiz(machine_, r.es, r.di, name);
    return 0;
}

uint16_t Dos::create_unique(cpu::regs &r) {
    // The name goes right after the path given (DOS 3.3 adds no '\'): eight
    // hex digits from the clock, the next number while a file has it.
    const std::string folder = guest_asciiz(machine_, r.ds, r.dx);
    const uint8_t attributes = uint8_t(r.cx & (attr_read_only | attr_hidden | attr_system | attr_archive));
    uint32_t number = uint32_t(machine_.now() / (10 * ns_per_ms));
    for (int tries = 0; tries < unique_name_tries; ++tries, ++number) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", number);
        std::string path = folder + digits;
        if (path.size() >= path_max_bytes) return error_path_not_found;
        // A name taken, by a file or a folder, is passed over before the
        // create is asked.
        auto named = parse_path(path, drives_);
        if (named.error == 0 && !named.path.is_root() && drives_[named.path.drive].ready() &&
            drives_[named.path.drive].volume->attributes(named.path.parts).ok())
            continue;
        put_guest_asciiz(machine_, r.ds, r.dx, path);
        cpu::regs c = r;
        uint16_t error = files_.create(c, loader_.current_psp(), true);
        if (error == error_file_exists) continue;
        if (error) {
            put_guest_asciiz(machine_, r.ds, r.dx, folder);
            return error;
        }
        r.ax = c.ax;
        if (attributes != 0 && named.error == 0)
            drives_[named.path.drive].volume->set_attributes(named.path.parts, attributes);
        return 0;
    }
    put_guest_asciiz(machine_, r.ds, r.dx, folder);
    return error_file_exists;
}

}  // namespace vm::dosvm
