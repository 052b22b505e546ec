// The checks that need the program registry: built-in programs by name, and
// the whole run's options.
#include "apps/vm98/options.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>
#include <set>

#include "apps/programs/system_programs.h"
#include "vm/dos/image_drives.h"
#include "vm/dos/programs.h"
#include "vm/frontend/keynames.h"
#include "vm/frontend/session.h"

namespace vm98 {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The entry of `dir` whose name is `name` in DOS's upper case, if any.
std::optional<std::string> entry_named(const fs::path &dir, const std::string &name) {
    // With an error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, and so no entry.
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec))
        if (upper(e.path().filename().string()) == name) return e.path().filename().string();
    return std::nullopt;
}

// A program file on one of the given drives (".COM" and ".EXE" tried for a
// name without one), as the DOS path the session runs, when there is one.
std::optional<std::string> program_file(const RunOptions &o) {
    // Walks the path one part at a time from the root of the drive's folder, matching host names
    // without regard to case. "b:\tools\edit" becomes drive B with the parts TOOLS and EDIT, and
    // gives "B:\TOOLS\EDIT.COM" if that file is there.
    std::string rest = o.program;
    char letter = o.current.value_or('A');
    if (rest.size() >= 2 && rest[1] == ':') {
        letter = char(std::toupper(static_cast<unsigned char>(rest[0])));
        rest = rest.substr(2);
    }
    auto drive = std::find_if(o.drives.begin(), o.drives.end(), [&](const DriveSpec &d) { return d.letter == letter; });
    if (drive == o.drives.end() || !drive->folder) return std::nullopt;
    std::vector<std::string> parts;
    std::string part;
    // The added backslash flushes the last part; empty parts from leading or doubled separators
    // are dropped.
    for (char c : rest + "\\") {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(upper(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (parts.empty()) return std::nullopt;
    fs::path at = *drive->folder;
    std::string dos = std::string(1, letter) + ":";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::vector<std::string> names{parts[i]};
        // Only the last part may lack its extension, and .COM is tried before .EXE.
        if (i + 1 == parts.size() && parts[i].find('.') == std::string::npos) names = {parts[i] + ".COM", parts[i] + ".EXE"};
        std::optional<std::string> found;
        std::string name;
        for (const auto &n : names)
            if ((found = entry_named(at, n))) {
                name = n;
                break;
            }
        if (!found) return std::nullopt;
        // The host path takes the entry's own spelling, which a case-sensitive file system needs,
        // while the DOS path takes the upper-case name.
        at /= *found;
        dos += "\\" + name;
    }
    std::error_code ec;
    // A folder can match the last name too, and is no program.
    if (!fs::is_regular_file(at, ec)) return std::nullopt;
    return dos;
}

}  // namespace

// program_key calls this on every lookup: add_system_programs runs each time, while the static
// session is built only once.
void register_programs() {
    add_system_programs();
    static const vm::Session registers_its_own{};   // the session registers DOS's own programs
}

std::string program_key(const std::string &program) {
    register_programs();
    std::string name = program;
    // The colon counts as a separator, so "A:INSTALL.EXE" is looked up as INSTALL.EXE.
    const auto sep = name.find_last_of("\\:/");
    if (sep != std::string::npos) name = name.substr(sep + 1);
    name = upper(name);
    // A name with a dot must match as it stands; otherwise .COM is tried first, then .EXE.
    if (name.find('.') != std::string::npos) {
        if (vm::dosvm::find_program(name)) return name;
    } else {
        for (const char *ext : {".COM", ".EXE"})
            if (vm::dosvm::find_program(name + ext)) return name + ext;
    }
    throw UsageError("unknown program \"" + program + "\" (vm98 programs lists the built-in ones)");
}

// The order matters: the drives are settled first, then the current drive, then the program, since
// program_file searches the current drive when the program names none. On the way it fills in
// drives, current and program.
void check_run_options(RunOptions &o) {
    // With no drive given the machine is a PC-98 with no disk in its first
    // floppy drive: built-in programs run, and a program file's path meets
    // the empty drive.
    if (o.drives.empty()) o.drives.push_back(DriveSpec{});
    // Holds every letter taken so far, those of an image's later partitions included.
    std::set<char> seen;
    for (const DriveSpec &d : o.drives) {
        const std::string what = std::string(d.floppy ? "--fd " : "--hd ") + d.letter + ":";
        if (!seen.insert(d.letter).second) throw UsageError("drive " + std::string(1, d.letter) + ": is given twice");
        // An empty floppy drive takes its letter and has nothing else to check.
        if (!d.folder) continue;
        const int taken = check_disk(*d.folder, what, d.floppy ? DiskUse::floppy : DiskUse::hard_disk);
        if (!d.floppy && vm::dosvm::is_image_file(*d.folder) && (d.total_bytes || d.free_bytes))
            throw UsageError(what + " " + d.folder->string() + ": total= and free= are for a folder; an image's "
                                                                "size and free space are its own");
        // The partitions after the first take the letters after it.
        for (int i = 1; i < taken; ++i) {
            // An image at C: with three partitions also takes D: and E:. A drive D: given before
            // it fails here; one given after it fails above as given twice.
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
        const auto drive = std::find_if(o.drives.begin(), o.drives.end(),
                                        [&](const DriveSpec &d) { return d.letter == *o.current; });
        if (!o.current_directory.empty() && !drive->folder)
            throw UsageError(std::string("--current: drive ") + *o.current + ": has no disk, so no folder on it (give one with --fd " +
                             *o.current + ":=DIR)");
    } else if (!o.drives.empty()) {
        // The first floppy in the order given, not the lowest letter: with B: given before A:, B:
        // becomes current.
        auto floppy = std::find_if(o.drives.begin(), o.drives.end(), [](const DriveSpec &d) { return d.floppy; });
        o.current = (floppy != o.drives.end() ? *floppy : o.drives.front()).letter;
    }
    // program_key ignores the drive in a path, so a drive that was not given has to be refused
    // here, even for a built-in's name.
    if (o.program.size() >= 2 && o.program[1] == ':') {
        const char letter = char(std::toupper(static_cast<unsigned char>(o.program[0])));
        if (!seen.count(letter))
            throw UsageError(o.program + ": no drive " + std::string(1, letter) + ": (give it with --fd or --hd)");
    }
    try {
        const std::string key = program_key(o.program);
        // A bare name becomes the registered one, with its extension; a path stays as typed.
        // Built-ins are looked up first, so they win over a file of the same name on a drive.
        if (o.program.find_first_of("\\:/") == std::string::npos) o.program = key;
    } catch (const UsageError &) {
        // Not a built-in: a program file of the person's own on a drive.
        auto file = program_file(o);
        if (!file) {
            const char letter = o.program.size() >= 2 && o.program[1] == ':'
                                    ? char(std::toupper(static_cast<unsigned char>(o.program[0])))
                                    : *o.current;
            const auto drive = std::find_if(o.drives.begin(), o.drives.end(),
                                            [&](const DriveSpec &d) { return d.letter == letter; });
            const std::string where = std::string(1, letter) + ":";
            throw UsageError("unknown program \"" + o.program + "\": no built-in (vm98 programs lists them), and " +
                             (drive->folder ? "no .COM or .EXE file of that name on drive " + where
                                            : "drive " + where + " has no disk (give one with --fd " + where + "=DIR)"));
        }
        // From here the program is a full DOS path with drive and extension.
        o.program = *file;
    }
    try {
        // Parsed only to find mistakes; the result is dropped and the keys stay as text.
        vm::keynames::parse(o.keys);
    } catch (const std::invalid_argument &e) {
        throw UsageError(std::string("--keys: ") + e.what());
    }
    // 0 passes, as it stands for no limit here, though parse_seconds refuses it as typed input.
    if (o.timeout_s < 0) throw UsageError("--timeout: the time cannot be negative");
    if (o.png) check_output_file(*o.png, "--png");
    if (o.dump) check_output_file(*o.dump, "--dump");
    if (o.trace) check_output_file(*o.trace, "--trace");
    // The JSON table goes beside this file, so the one check of the folder serves both.
    if (o.profile) check_output_file(*o.profile, "--profile");
}

}  // namespace vm98
