// The checks that need the program registry: built-in programs by name, and
// the whole run's options.
#include "apps/vm98/options.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "apps/programs/system_programs.h"
#include "vm/dos/image_drives.h"
#include "vm/dos/programs.h"
#include "vm/keynames.h"
#include "vm/session.h"

namespace vm98 {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

void register_programs() {
    add_system_programs();
    static const vm::Session registers_its_own{};   // the session registers DOS's own programs
}

std::string program_key(const std::string &program) {
    register_programs();
    std::string name = program;
    const auto sep = name.find_last_of("\\:/");
    if (sep != std::string::npos) name = name.substr(sep + 1);
    name = upper(name);
    if (name.find('.') != std::string::npos) {
        if (vm::dosvm::find_program(name)) return name;
    } else {
        for (const char *ext : {".COM", ".EXE"})
            if (vm::dosvm::find_program(name + ext)) return name + ext;
    }
    throw UsageError("unknown program \"" + program + "\" (vm98 programs lists the built-in ones)");
}

void check_run_options(RunOptions &o) {
    std::set<char> seen;
    for (const DriveSpec &d : o.drives) {
        const std::string what = std::string(d.floppy ? "--fd " : "--hd ") + d.letter + ":";
        if (!seen.insert(d.letter).second) throw UsageError("drive " + std::string(1, d.letter) + ": is given twice");
        if (!d.folder) continue;
        const int taken = check_disk(*d.folder, what, d.floppy ? DiskUse::floppy : DiskUse::hard_disk);
        if (!d.floppy && vm::dosvm::is_image_file(*d.folder) && (d.total_bytes || d.free_bytes))
            throw UsageError(what + " " + d.folder->string() + ": total= and free= are for a folder; an image's "
                                                                "size and free space are its own");
        // The partitions after the first take the letters after it.
        for (int i = 1; i < taken; ++i) {
            const char letter = char(d.letter + i);
            if (letter > 'O' || !seen.insert(letter).second)
                throw UsageError(what + " " + d.folder->string() + ": its " + std::to_string(taken) +
                                 " partitions take the drives from " + d.letter + ": on, and " +
                                 std::string(1, letter) + ": is not free");
        }
    }
    if (o.current) {
        if (!seen.count(*o.current))
            throw UsageError(std::string("--current ") + *o.current + ": no such drive (give it with --fd or --hd)");
    } else if (!o.drives.empty()) {
        auto floppy = std::find_if(o.drives.begin(), o.drives.end(), [](const DriveSpec &d) { return d.floppy; });
        o.current = (floppy != o.drives.end() ? *floppy : o.drives.front()).letter;
    }
    const std::string key = program_key(o.program);
    if (o.program.size() >= 2 && o.program[1] == ':') {
        const char letter = char(std::toupper(static_cast<unsigned char>(o.program[0])));
        if (!seen.count(letter))
            throw UsageError(o.program + ": no drive " + std::string(1, letter) + ": (give it with --fd or --hd)");
    }
    if (o.program.find_first_of("\\:/") == std::string::npos) o.program = key;
    try {
        vm::keynames::parse(o.keys);
    } catch (const std::invalid_argument &e) {
        throw UsageError(std::string("--keys: ") + e.what());
    }
    if (o.timeout_s < 0) throw UsageError("--timeout: the time cannot be negative");
    if (o.png) check_output_file(*o.png, "--png");
    if (o.dump) check_output_file(*o.dump, "--dump");
    if (o.trace) check_output_file(*o.trace, "--trace");
}

}  // namespace vm98
