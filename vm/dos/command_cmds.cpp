// The internal commands other than COPY, and programs run by name.
#include <cctype>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/dos.h"
#include "vm/dos/command_int.h"
#include "vm/dos/int21.h"
#include "vm/dos/names.h"
#include "vm/dos/programs.h"

namespace vm::dosvm::shell {

// ---- the other internal commands ---------------------------------------------

namespace {

std::string two(int v) { return format("%02d", v); }

// Splits the name at its first dot so base and extension fill fixed columns; a name without one
// leaves the extension column blank. The size column is nine characters wide either way, so
// directories line up with files.
std::string entry_line(const Entry &e) {
    std::string base = e.name, ext;
    std::size_t dot = e.name.find('.');
    if (dot != std::string::npos) {
        base = e.name.substr(0, dot);
        ext = e.name.substr(dot + 1);
    }
    // The date word packs years since 1980 in the top seven bits, then four of month and five of
    // day: 0021h gives 80, 1, 1 and prints as " 1-01-80". The time word keeps the hour in its top
    // five bits and the minute in the next six; the seconds field is not shown.
    int year = 80 + (e.date >> 9), month = (e.date >> 5) & 0x0F, day = e.date & 0x1F;
    int hour = e.time >> 11, minute = (e.time >> 5) & 0x3F;
    char ampm = hour >= 12 ? 'p' : 'a';
    // Hours 0 and 12 both print as 12, told apart by the letter: 0:05 is "12:05a", 13:05 is "
    // 1:05p".
    int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    std::string size = (e.attr & attr_directory) ? "<DIR>    " : format("%9lu", (unsigned long)e.size);
    // The year is taken modulo 100 to stay two digits wide: 2000 is held as 100 and prints "00".
    return format("%-8s %-3s %s  %2d-%s-%s  %2d:%s%c", base.c_str(), ext.c_str(), size.c_str(), month,
                  two(day).c_str(), two(year % 100).c_str(), hour12, two(minute).c_str(), ampm);
}

}  // namespace

int cmd_dir(const std::string &args) {
    std::string file_arg;
    // Switches are skipped without effect, and of several names the last one wins.
    for (const std::string &w : words(args))
        if (!is_switch(w)) file_arg = w;
    std::string pattern = file_arg.empty() ? "*.*" : file_arg;
    // A directory is listed by its contents: "C:\DOS" becomes "C:\DOS\*.*", while "C:" becomes
    // "C:*.*", that drive's current directory. The wildcard test comes first, so a pattern is not
    // looked up as a path.
    if (!file_arg.empty() && !has_wildcards(file_arg) && is_directory(file_arg)) pattern = join(file_arg, "*.*");
    // An empty directory part would be a bare file name, so "." stands in and canonical() resolves
    // it to the current directory.
    std::string where = canonical(pattern.substr(0, leaf_start(pattern)).empty() ? "." : pattern.substr(0, leaf_start(pattern)));
    int drive = drive_of(pattern);
    out_line();
    std::vector<Entry> label = find_all(std::string(1, char('A' + drive)) + ":\\*.*", attr_volume);
    // The first entry's attribute is checked too, since the search may return something other than
    // a label.
    if (!label.empty() && (label.front().attr & attr_volume)) {
        std::string name = label.front().name;
        // A label comes back in file name form, with a dot after the eighth character:
        // "VOLUME_1.ABC" is shown as "VOLUME_1ABC".
        if (name.size() > name_base_bytes && name[name_base_bytes] == '.') name.erase(name_base_bytes, 1);
        out_line(format(" Volume in drive %c is %s", 'A' + drive, name.c_str()));
    } else {
        out_line(format(" Volume in drive %c has no label", 'A' + drive));
    }
    out_line(" Directory of  " + where);
    out_line();
    std::vector<Entry> found = find_all(pattern, search_with_dirs);
    if (found.empty()) {
        out_line("File not found");
        return status_failed;
    }
    for (const Entry &e : found) out_line(entry_line(e));
    dos::diskfree_t free{};
    uint32_t free_bytes = 0;
    // This call counts drives from 1 = A:, one more than `drive`. If it fails, the free space
    // prints as 0.
    if (dos::getdiskfree(uint8_t(drive + 1), &free) == 0)
        free_bytes = uint32_t(free.avail_clusters) * free.sectors_per_cluster * free.bytes_per_sector;
    out_line(format("%9d File(s) %9lu bytes free", int(found.size()), (unsigned long)free_bytes));
    return status_ok;
}

int cmd_type(const std::string &args) {
    std::vector<std::string> w = words(args);
    if (w.empty()) {
        out_line("Required parameter missing");
        return status_failed;
    }
    if (has_wildcards(w[0])) {
        out_line("Invalid filename or file not found");
        return status_failed;
    }
    // Opened once just to tell a missing file from a failing one: copy_bytes() opens the file by
    // name itself and would report both as a read error.
    int in = open_file(w[0], open_read);
    if (in < 0) {
        out_line("File not found");
        return status_failed;
    }
    close_file(in);
    // The text up to its end mark, as it is: the console acts on CR and LF.
    CopyError err = copy_bytes(w[0], handle_stdout, true);
    if (err != CopyError::none) {
        report_copy_error(err);
        return status_failed;
    }
    return status_ok;
}

int cmd_md(const std::string &args) {
    std::vector<std::string> w = words(args);
    if (w.empty()) {
        out_line("Required parameter missing");
        return status_failed;
    }
    if (path_call(fn::make_dir, w[0]).carry()) {
        out_line("Unable to create directory");
        return status_failed;
    }
    return status_ok;
}

int cmd_rd(const std::string &args) {
    std::vector<std::string> w = words(args);
    if (w.empty()) {
        out_line("Required parameter missing");
        return status_failed;
    }
    if (path_call(fn::remove_dir, w[0]).carry()) {
        out_line("Invalid path, not directory,");
        out_line("or directory not empty");
        return status_failed;
    }
    return status_ok;
}

int read_line(std::string &line);

int cmd_del(const std::string &args) {
    std::vector<std::string> w = words(args);
    if (w.empty()) {
        out_line("Required parameter missing");
        return status_failed;
    }
    std::string file_arg = w[0];
    // Naming a directory means all its files, so it also reaches the question below.
    if (!has_wildcards(file_arg) && is_directory(file_arg)) file_arg = join(file_arg, "*.*");
    std::string leaf = file_arg.substr(leaf_start(file_arg));
    if (fcb_form(dos_upper(leaf)) == std::string(fcb_name_bytes, '?')) {
        // Every file of the directory: DOS asks first.
        out("All files in directory will be deleted!\r\nAre you sure (Y/N)?");
        std::string answer;
        read_line(answer);
        // An empty answer counts as no, and declining is not a failure.
        if (answer.empty() || std::toupper(uint8_t(answer[0])) != 'Y') return status_ok;
    }
    // The list is complete before the first unlink, so the directory does not change under a
    // search in progress.
    std::vector<Entry> found = find_all(file_arg, search_normal);
    if (found.empty()) {
        out_line("File not found");
        return status_failed;
    }
    // Entries carry bare names, so the pattern's drive and directory go back in front: "C:\TMP\"
    // from "C:\TMP\*.BAK", "B:" from "B:*.BAK".
    std::string dir = file_arg.substr(0, leaf_start(file_arg));
    int status = status_ok;
    // One file that cannot be deleted does not stop the rest; it only turns the final status to
    // failed.
    for (const Entry &e : found) {
        if (e.attr & attr_read_only) {
            out_line("Access denied");
            status = status_failed;
            continue;
        }
        if (path_call(fn::unlink, dir + e.name).carry()) status = status_failed;
    }
    return status;
}

namespace {

// A drive letter that names no drive.
int invalid_drive() {
    out_line("Invalid drive");
    return status_failed;
}

}  // namespace

int cmd_cd(const std::string &args) {
    std::vector<std::string> w = words(args);
    // A bare drive such as "B:" shows that drive's directory, as CD alone does for the current
    // drive; neither changes anything.
    if (w.empty() || (w[0].size() == 2 && w[0][1] == ':')) {
        int drive = w.empty() ? current_drive() : drive_of(w[0]);
        auto dir = current_dir(drive);
        if (!dir) return invalid_drive();
        out_line(std::string(1, char('A' + drive)) + ":\\" + *dir);
        return status_ok;
    }
    if (path_call(fn::change_dir, w[0]).carry()) {
        out_line("Invalid directory");
        return status_failed;
    }
    return status_ok;
}

// ECHO text; "ECHO." an empty line; "ECHO" alone the echo state.
int cmd_echo(const std::string &raw) {
    if (raw.empty()) {
        out_line("ECHO is on");
        return status_ok;
    }
    std::string text = raw.substr(1);   // the delimiter after ECHO goes
    std::string word = dos_upper(text);
    if (word == "ON" || word == "OFF") return status_ok;
    out_line(text);
    return status_ok;
}

int cmd_ver() {
    uint16_t v = dos::version();
    out_line();
    // The major version is in the high byte, the minor in the low: 031Eh prints as 3.30.
    out_line(format("MS-DOS Version %d.%02d", v >> 8, v & 0xFF));
    out_line();
    return status_ok;
}

int cmd_cls() {
    // The ANSI erase-display sequence, sent through handle 1 like other output, so it follows a
    // redirection.
    out("\x1b[2J");
    return status_ok;
}

int change_drive(char letter) {
    int drive = std::toupper(uint8_t(letter)) - 'A';
    dos::setdrive(uint8_t(drive));
    // The change is judged by asking DOS for the current drive again, not by a result of
    // setdrive().
    if (current_drive() != drive) return invalid_drive();
    return status_ok;
}

// ---- programs -----------------------------------------------------------------

namespace {

// Exec of one file; the program's exit status, or -1 when DOS cannot load
// it (`error` then holds why).
int exec_file(const std::string &path, const std::string &tail, uint16_t *error) {
    std::string t = tail.substr(0, tail_max_bytes);
    uint16_t seg = xfer_seg();
    uint16_t psp = dos::getpsp();
    // The tail is a count byte, the text and 0Dh, the count leaving out the 0Dh: " /P" is stored
    // as 03 20 2F 50 0D.
    cpu::pokeb(seg, xfer_off_tail, uint8_t(t.size()));
    cpu::write_far(seg, xfer_off_tail + 1, t.data(), t.size());
    cpu::pokeb(seg, uint16_t(xfer_off_tail + 1 + t.size()), 0x0D);
    uint16_t block = crt::detail::xfer_off_exec;
    // Environment segment 0 gives the program a copy of the interpreter's own environment. The far
    // pointers after it, offset before segment, are the tail and the two FCBs in the interpreter's
    // PSP.
    cpu::pokew(seg, block + 0, 0);
    cpu::pokew(seg, block + 2, xfer_off_tail);
    cpu::pokew(seg, block + 4, seg);
    cpu::pokew(seg, block + 6, psp_off_fcb1);
    cpu::pokew(seg, block + 8, psp);
    cpu::pokew(seg, block + 10, psp_off_fcb2);
    cpu::pokew(seg, block + 12, psp);
    cpu::regs in;
    in.set_al(0x00);
    in.es = seg;
    in.bx = block;
    // path_call() writes the path into this same transfer buffer and sets DS:DX, leaving ES:BX on
    // the block, so path, tail and block must not overlap.
    cpu::regs r = path_call(fn::exec, path, in);
    if (r.carry()) {
        *error = r.ax;
        return -1;
    }
    // AL is 0 to 255, so a real exit status can't be mistaken for -1. DOS hands the code out only
    // once.
    return call(fn::return_code).al();
}

}  // namespace

// A program by name: as given when it has an extension, else NAME.COM and
// NAME.EXE; in the current directory (or the directory given), then along
// PATH when no directory was given.
int run_program(const std::string &name, const std::string &tail, bool *found) {
    std::string leaf = name.substr(leaf_start(name));
    std::vector<std::string> candidates;
    // Only the last component is tested, so the dots of "..\EDIT" don't pass for an extension.
    if (leaf.find('.') != std::string::npos) {
        candidates.push_back(name);
    } else {
        candidates.push_back(name + ".COM");
        candidates.push_back(name + ".EXE");
    }
    // The empty entry comes first and join() leaves the name as it is, which tries the current or
    // given directory before PATH.
    std::vector<std::string> dirs{""};
    if (leaf_start(name) == 0) {
        const char *path = crt::getenv("PATH");
        std::string p = path ? path : "";
        std::size_t at = 0;
        // `at` may equal the size, after a closing semicolon or with an empty PATH; that yields an
        // empty piece, which is dropped, and the loop ends.
        while (at <= p.size()) {
            std::size_t semi = p.find(';', at);
            std::string d = p.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
            if (!d.empty()) dirs.push_back(d);
            if (semi == std::string::npos) break;
            at = semi + 1;
        }
    }
    // Directories are the outer loop: an .EXE in an earlier directory wins over a .COM in a later
    // one.
    for (const std::string &dir : dirs) {
        for (const std::string &c : candidates) {
            uint16_t error = 0;
            int status = exec_file(join(dir, c), tail, &error);
            if (status >= 0) {
                *found = true;
                return status;
            }
            // Only "not found" errors move on to the next candidate. Anything else ends the search
            // with a message here, and `found` is set so the caller can tell this from an unknown
            // name.
            if (error != error_file_not_found && error != error_path_not_found) {
                *found = true;
                out_line(error == error_not_enough_memory ? "Insufficient memory" : "Bad command or file name");
                return status_failed;
            }
        }
    }
    *found = false;
    return status_failed;
}

}  // namespace vm::dosvm::shell
