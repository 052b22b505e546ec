// The internal commands other than COPY, and programs run by name.
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/dos.h"
#include "vm/dos/command/internal.h"
#include "vm/dos/interface.h"
#include "vm/dos/names.h"
#include "vm/dos/programs.h"

namespace vm::dosvm::shell {

// ---- the other internal commands ---------------------------------------------

namespace {

std::string two(int v) { return format("%02d", v); }

// A listed name as its base and extension, each blank-padded: DIR's columns.
// "." and ".." are names of their own.
std::string listed_name(const std::string &name) {
    std::string base = name, ext;
    std::size_t dot = name.find('.');
    if (dot != std::string::npos && name != "." && name != "..") {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
    return format("%-8s %-3s", base.c_str(), ext.c_str());
}

std::string entry_line(const Entry &e) {
    int year = 80 + (e.date >> 9), month = (e.date >> 5) & 0x0F, day = e.date & 0x1F;
    int hour = e.time >> 11, minute = (e.time >> 5) & 0x3F;
    char ampm = hour >= 12 ? 'p' : 'a';
    int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    std::string size = (e.attr & attr_directory) ? "<DIR>    " : format("%9lu", (unsigned long)e.size);
    return format("%s %s  %2d-%s-%s  %2d:%s%c", listed_name(e.name).c_str(), size.c_str(), month,
                  two(day).c_str(), two(year % 100).c_str(), hour12, two(minute).c_str(), ampm);
}

}  // namespace

namespace {

// " Volume in drive C is NAME", or "... has no label" (a host folder has none).
std::string volume_line(int drive) {
    std::vector<Entry> label = find_all(std::string(1, char('A' + drive)) + ":\\*.*", attr_volume);
    if (!label.empty() && (label.front().attr & attr_volume)) {
        std::string name = label.front().name;
        if (name.size() > name_base_bytes && name[name_base_bytes] == '.') name.erase(name_base_bytes, 1);
        return format(" Volume in drive %c is %s", 'A' + drive, name.c_str());
    }
    return format(" Volume in drive %c has no label", 'A' + drive);
}

// DIR /P: a pause after each screenful (the 25-line screen less the prompt's
// line and the pause's own).
struct Pager {
    bool pause = false;
    int lines = 0;
    static constexpr int page_lines = 23;
    void line(const std::string &s = {}) {
        out_line(s);
        if (!pause || ++lines < page_lines) return;
        out("Strike a key when ready . . . ");
        call(fn::read_no_echo);
        out_line();
        lines = 0;
    }
};

// DIR /W: five names a line, each in a 16-column field.
constexpr int wide_columns = 5;

}  // namespace

namespace {

// A drive letter that names no drive.
int invalid_drive() {
    out_line("Invalid drive");
    return status_failed;
}

}  // namespace

// DIR [path] [/W] [/P]: the folder's files and folders; in a folder below
// the root, "." and ".." first when all its entries are asked for. A drive
// that is not there is an invalid drive, a folder that is not there "Path
// not found" after the volume line, as DOS 3.3 answers.
int cmd_dir(const std::string &args) {
    std::string file_arg;
    bool wide = false;
    Pager pager;
    for (const std::string &w : words(args)) {
        if (!is_switch(w)) {
            file_arg = w;
            continue;
        }
        char c = char(std::toupper(uint8_t(w.size() > 1 ? w[1] : 0)));
        if (c == 'W') wide = true;
        if (c == 'P') pager.pause = true;
    }
    std::string pattern = file_arg.empty() ? "*.*" : file_arg;
    if (!file_arg.empty() && !has_wildcards(file_arg) && is_directory(file_arg)) pattern = join(file_arg, "*.*");
    std::string dir_part = pattern.substr(0, leaf_start(pattern));
    std::string where = canonical(dir_part.empty() ? "." : dir_part);
    int drive = drive_of(pattern);
    if (!current_dir(drive)) return invalid_drive();
    std::string folder = dir_part;
    if (ends_in_separator(folder) && folder.size() > (folder.size() >= 2 && folder[1] == ':' ? 3u : 1u))
        folder.pop_back();   // "A:\NOPE\" is the folder A:\NOPE; "A:\" and "\" the root
    const bool folder_there = folder.empty() || is_directory(folder);
    pager.line();
    pager.line(volume_line(drive));
    if (!folder_there) {
        pager.line("Path not found");
        return status_failed;
    }
    pager.line(" Directory of  " + where);
    pager.line();
    std::vector<Entry> found = find_all(pattern, search_with_dirs);
    bool below_root = where.size() > 3;
    std::string leaf = pattern.substr(leaf_start(pattern));
    if (below_root && fcb_form(dos_upper(leaf)) == std::string(fcb_name_bytes, '?')) {
        Entry self{".", attr_directory};
        std::vector<Entry> own = find_all(where, search_with_dirs);
        if (!own.empty()) {
            self.time = own[0].time;
            self.date = own[0].date;
        }
        Entry parent = self;
        parent.name = "..";
        found.insert(found.begin(), {self, parent});
    }
    if (found.empty()) {
        pager.line("File not found");
        return status_failed;
    }
    if (wide) {
        std::string row;
        int in_row = 0;
        for (const Entry &e : found) {
            row += in_row == 0 ? listed_name(e.name) : "    " + listed_name(e.name);
            if (++in_row == wide_columns) {
                pager.line(row);
                row.clear();
                in_row = 0;
            }
        }
        if (in_row > 0) pager.line(row);
    } else {
        for (const Entry &e : found) pager.line(entry_line(e));
    }
    dos::diskfree_t free{};
    uint32_t free_bytes = 0;
    if (dos::getdiskfree(uint8_t(drive + 1), &free) == 0)
        free_bytes = uint32_t(free.avail_clusters) * free.sectors_per_cluster * free.bytes_per_sector;
    pager.line(format("%9d File(s) %9lu bytes free", int(found.size()), (unsigned long)free_bytes));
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
    if (!has_wildcards(file_arg) && is_directory(file_arg)) file_arg = join(file_arg, "*.*");
    std::string leaf = file_arg.substr(leaf_start(file_arg));
    if (fcb_form(dos_upper(leaf)) == std::string(fcb_name_bytes, '?')) {
        // Every file of the directory: DOS asks first.
        out("All files in directory will be deleted!\r\nAre you sure (Y/N)?");
        std::string answer;
        read_line(answer);
        if (answer.empty() || std::toupper(uint8_t(answer[0])) != 'Y') return status_ok;
    }
    std::vector<Entry> found = find_all(file_arg, search_normal);
    if (found.empty()) {
        out_line("File not found");
        return status_failed;
    }
    std::string dir = file_arg.substr(0, leaf_start(file_arg));
    int status = status_ok;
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

int cmd_cd(const std::string &args) {
    std::vector<std::string> w = words(args);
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
    out_line(format("MS-DOS Version %d.%02d", v >> 8, v & 0xFF));
    out_line();
    return status_ok;
}

int cmd_cls() {
    out("\x1b[2J");
    return status_ok;
}

// VOL [d:]: the disk's volume label, as DIR's heading shows it.
int cmd_vol(const std::string &args) {
    std::vector<std::string> w = words(args);
    int drive = w.empty() ? current_drive() : drive_of(w[0]);
    if (!current_dir(drive)) return invalid_drive();
    out_line();
    out_line(volume_line(drive));
    return status_ok;
}

namespace {

constexpr const char *weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Up to `count` numbers separated by any of `separators`; nullopt when the
// text is anything else.
std::optional<std::vector<int>> numbers(const std::string &text, const char *separators, std::size_t count) {
    std::vector<int> v;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!std::isdigit(uint8_t(text[i]))) return std::nullopt;
        int n = 0;
        std::size_t digits = 0;
        while (i < text.size() && std::isdigit(uint8_t(text[i]))) {
            n = n * 10 + (text[i++] - '0');
            if (++digits > 4) return std::nullopt;
        }
        v.push_back(n);
        if (i == text.size()) break;
        if (!std::strchr(separators, text[i]) || ++i == text.size() || v.size() == count) return std::nullopt;
    }
    if (v.empty() || v.size() > count) return std::nullopt;
    return v;
}

// The new value for DATE or TIME: the argument, or a line the person
// types after the current one is shown ("" keeps it). `parse` turns the
// text into the registers of 2Bh/2Dh; `set` is the call.
int set_clock(const std::string &args, const std::string &current, const char *ask, const char *invalid,
              const char *refused, bool (*parse)(const std::string &, cpu::regs &), uint8_t set) {
    std::string text = args;
    if (text.empty()) {
        out_line(current);
        out(ask);
        read_line(text);
    }
    for (;;) {
        if (text.empty()) return status_ok;
        cpu::regs r;
        if (parse(text, r)) {
            if (call(set, r).al() == 0) return status_ok;
            // The machine's clock is its virtual time: DOS refuses a new one.
            out_line(refused);
            return status_failed;
        }
        out_line(invalid);
        out(ask);
        read_line(text);
    }
}

// mm-dd-yy or mm-dd-yyyy ('-', '/' or '.'): 1980 to 2099.
bool parse_date(const std::string &text, cpu::regs &r) {
    auto v = numbers(text, "-/.", 3);
    if (!v || v->size() != 3) return false;
    int month = (*v)[0], day = (*v)[1], year = (*v)[2];
    if (year < 100) year += year >= 80 ? 1900 : 2000;
    if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    r.cx = uint16_t(year);
    r.set_dh(uint8_t(month));
    r.set_dl(uint8_t(day));
    return true;
}

// hh[:mm[:ss[.cc]]].
bool parse_time(const std::string &text, cpu::regs &r) {
    auto v = numbers(text, ":.", 4);
    if (!v) return false;
    v->resize(4, 0);
    if ((*v)[0] > 23 || (*v)[1] > 59 || (*v)[2] > 59 || (*v)[3] > 99) return false;
    r.set_ch(uint8_t((*v)[0]));
    r.set_cl(uint8_t((*v)[1]));
    r.set_dh(uint8_t((*v)[2]));
    r.set_dl(uint8_t((*v)[3]));
    return true;
}

}  // namespace

std::string date_text() {
    cpu::regs d = call(fn::get_date);
    return format("%s %2d-%02d-%04d", weekdays[d.al() % 7], d.dh(), d.dl(), d.cx);
}

std::string time_text() {
    cpu::regs t = call(fn::get_time);
    return format("%2d:%02d:%02d.%02d", t.ch(), t.cl(), t.dh(), t.dl());
}

// DATE [mm-dd-yy], TIME [hh:mm:ss.cc]: the machine's clock shown; a new
// value is refused with a message, as the clock cannot be set.
int cmd_date(const std::string &args) {
    return set_clock(args, "Current date is " + date_text(), "Enter new date (mm-dd-yy): ", "Invalid date",
                     "Unable to set the date", parse_date, fn::set_date);
}

int cmd_time(const std::string &args) {
    return set_clock(args, "Current time is " + time_text(), "Enter new time: ", "Invalid time",
                     "Unable to set the time", parse_time, fn::set_time);
}

// REN old new: renames within the folder; wildcards in both rename every
// match by the template.
int cmd_ren(const std::string &args) {
    std::vector<std::string> w;
    for (const std::string &word : words(args))
        if (!is_switch(word)) w.push_back(word);
    if (w.size() < 2) {
        out_line(w.empty() ? "Required parameter missing" : "Invalid number of parameters");
        return status_failed;
    }
    if (w.size() > 2 || leaf_start(w[1]) != 0) {
        out_line("Invalid parameter");
        return status_failed;
    }
    std::vector<Entry> found = find_all(w[0], search_normal);
    std::string dir = w[0].substr(0, leaf_start(w[0]));
    int status = found.empty() ? status_failed : status_ok;
    for (const Entry &e : found) {
        std::string to = dir + (has_wildcards(w[1]) ? apply_template(w[1], e.name) : w[1]);
        cpu::regs in;
        in.es = xfer_seg();
        in.di = xfer_off_path2;
        if (!crt::detail::put_path(xfer_off_path2, to.c_str()) || path_call(fn::rename, dir + e.name, in).carry())
            status = status_failed;
    }
    if (status != status_ok) out_line("Duplicate file name or File not found");
    return status;
}

int change_drive(char letter) {
    int drive = std::toupper(uint8_t(letter)) - 'A';
    dos::setdrive(uint8_t(drive));
    if (current_drive() != drive) return invalid_drive();
    return status_ok;
}

// ---- programs -----------------------------------------------------------------

namespace {

// Puts `bytes` at seg:off of the resident part.
void put_resident(uint16_t seg, uint16_t off, const std::string &bytes) {
    cpu::write_far(seg, off, bytes.data(), bytes.size());
}

// Where the transfer buffer is, as the PSP records it for the run-time.
void set_transfer(uint16_t psp, uint16_t seg, uint16_t paragraphs) {
    cpu::pokew(psp, psp_off_transfer_seg, seg);
    cpu::pokew(psp, psp_off_transfer_paras, paragraphs);
    crt::detail::transfer_changed();
}

// The block back to its full size once the program has ended. A program
// that stayed resident right above it keeps it from growing: the transfer
// buffer then takes a block of its own wherever DOS has room (as DOS 3.3
// reloads its transient part at the top of memory), as large as there is;
// none when not even its fixed areas fit.
void regrow_block(uint16_t psp) {
    cpu::regs in;
    in.es = psp;
    in.bx = program_block_paragraphs;
    if (!call(fn::resize, in).carry()) {
        set_transfer(psp, uint16_t(psp + program_transfer_seg_offset), program_transfer_paragraphs);
        return;
    }
    cpu::regs want;
    want.bx = program_transfer_paragraphs;
    cpu::regs r = call(fn::allocate, want);
    if (r.carry() && r.bx > xfer_off_data / paragraph_bytes) {
        want.bx = r.bx;
        r = call(fn::allocate, want);
    }
    if (r.carry()) set_transfer(psp, 0, 0);
    else set_transfer(psp, r.ax, want.bx);
}

}  // namespace

void release_transfer() {
    uint16_t psp = dos::getpsp();
    uint16_t seg = cpu::peekw(psp, psp_off_transfer_seg);
    if (seg == 0 || seg == uint16_t(psp + program_transfer_seg_offset)) return;
    cpu::regs in;
    in.es = seg;
    call(fn::free, in);
    set_transfer(psp, 0, 0);
}

namespace {

// Exec of one file; the program's exit status, or -1 when DOS cannot load
// it (`error` then holds why). The path, the tail and the parameter block
// lie in the resident part, and the first two arguments are parsed (29h)
// into the interpreter's own PSP FCBs, which the block names; the block is
// then cut to its resident part, so the program gets the memory the
// transfer buffer held, as DOS 3.3's transient part gives its memory up.
int exec_file(const std::string &path, const std::string &tail, uint16_t *error) {
    if (path.size() >= resident_path_bytes) {
        *error = error_path_not_found;
        return -1;
    }
    std::string t = tail.substr(0, tail_max_bytes);
    uint16_t psp = dos::getpsp();
    uint16_t seg = uint16_t(psp + resident_exec_seg_offset);
    put_resident(seg, resident_off_path, path + '\0');
    put_resident(seg, resident_off_tail, char(t.size()) + t + '\r');
    cpu::regs parse;
    parse.ds = seg;
    parse.si = resident_off_tail + 1;
    parse.es = psp;
    for (uint16_t fcb : {psp_off_fcb1, psp_off_fcb2}) {
        parse.set_al(parse_skip_leading);
        parse.di = fcb;
        parse.si = call(fn::parse_name, parse).si;
    }
    uint16_t block = resident_off_block;
    cpu::pokew(seg, block + 0, 0);
    cpu::pokew(seg, block + 2, resident_off_tail);
    cpu::pokew(seg, block + 4, seg);
    cpu::pokew(seg, block + 6, psp_off_fcb1);
    cpu::pokew(seg, block + 8, psp);
    cpu::pokew(seg, block + 10, psp_off_fcb2);
    cpu::pokew(seg, block + 12, psp);
    release_transfer();
    cpu::regs shrink;
    shrink.es = psp;
    shrink.bx = resident_paragraphs;
    call(fn::resize, shrink);
    cpu::regs in;
    in.set_al(0x00);
    in.ds = seg;
    in.dx = resident_off_path;
    in.es = seg;
    in.bx = block;
    cpu::regs r = call(fn::exec, in);
    regrow_block(psp);
    if (r.carry()) {
        *error = r.ax;
        return -1;
    }
    return call(fn::return_code).al();
}

}  // namespace

// A program by name: as given when it has an extension, else NAME.COM and
// NAME.EXE; in the current directory (or the directory given), then along
// PATH when no directory was given.
int run_program(const std::string &name, const std::string &tail, bool *found) {
    std::string leaf = name.substr(leaf_start(name));
    std::vector<std::string> candidates;
    if (leaf.find('.') != std::string::npos) {
        candidates.push_back(name);
    } else {
        candidates.push_back(name + ".COM");
        candidates.push_back(name + ".EXE");
    }
    std::vector<std::string> dirs{""};
    if (leaf_start(name) == 0) {
        const char *path = crt::getenv("PATH");
        std::string p = path ? path : "";
        std::size_t at = 0;
        while (at <= p.size()) {
            std::size_t semi = p.find(';', at);
            std::string d = p.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
            if (!d.empty()) dirs.push_back(d);
            if (semi == std::string::npos) break;
            at = semi + 1;
        }
    }
    for (const std::string &dir : dirs) {
        for (const std::string &c : candidates) {
            uint16_t error = 0;
            int status = exec_file(join(dir, c), tail, &error);
            if (status >= 0) {
                *found = true;
                return status;
            }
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
