// COMMAND.COM: parses command lines and runs the internal commands over
// INT 21h, through the run-time's transfer buffer.
//
// All its state lives in locals of command_main, so every load starts
// afresh and a nested COMMAND.COM shares nothing with its parent.
#include "vm/dos/command.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/crt_int.h"
#include "platform/dos.h"
#include "vm/dos/errors.h"
#include "vm/dos/int21.h"
#include "vm/dos/names.h"
#include "vm/dos/programs.h"

namespace vm::dosvm {

namespace {

using crt::detail::xfer_off_data;
using crt::detail::xfer_off_dta;
using crt::detail::xfer_off_path1;
using crt::detail::xfer_off_path2;
using crt::detail::xfer_off_tail;

constexpr std::size_t line_max_bytes = 255;   // limit: a command line
constexpr int handle_stdin = 0;
constexpr int handle_stdout = 1;
constexpr uint8_t ch_eof = 0x1A;

using crt::detail::attr_directory;
using crt::detail::attr_read_only;
constexpr uint8_t search_normal = 0x00;   // normal files only: hidden, system and directories skipped
constexpr uint8_t search_with_dirs = attr_directory;

constexpr uint8_t open_read = 0x00;
constexpr uint8_t open_write = 0x01;

using crt::detail::dta_name_bytes;
using crt::detail::dta_off_attr;
using crt::detail::dta_off_date;
using crt::detail::dta_off_name;
using crt::detail::dta_off_size;
using crt::detail::dta_off_time;

// Buffered input (0Ah) record: maximum, count, bytes.
constexpr uint16_t input_off_max = 0;
constexpr uint16_t input_off_count = 1;
constexpr uint16_t input_off_text = 2;

// What a command leaves for /C's exit status.
constexpr int status_ok = 0;
constexpr int status_failed = 1;

cpu::regs call(uint8_t ah, cpu::regs in = {}) { return crt::detail::dos_call(ah, in); }
uint16_t xfer_seg() { return crt::detail::transfer().seg; }

// ---- output ---------------------------------------------------------------

// The interpreter writes to handle 1 itself, so a redirection made with
// 46h takes effect on the next byte.
void out(const std::string &s) { crt::detail::write_handle(handle_stdout, s.data(), s.size()); }
void out_line(const std::string &s = {}) { out(s + "\r\n"); }

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// ---- small DOS calls ------------------------------------------------------

std::string upper(const std::string &s) { return dos_upper(s); }

bool put_path(uint16_t off, const std::string &path) { return crt::detail::put_path(off, path.c_str()); }

// A call taking a path at DS:DX; the result registers.
cpu::regs path_call(uint8_t ah, const std::string &path, cpu::regs in = {}, uint16_t off = xfer_off_path1) {
    if (!put_path(off, path)) {
        cpu::regs r;
        r.set_carry(true);
        r.ax = error_path_not_found;
        return r;
    }
    in.ds = xfer_seg();
    in.dx = off;
    return call(ah, in);
}

int open_file(const std::string &path, uint8_t access) {
    cpu::regs in;
    in.set_al(access);
    cpu::regs r = path_call(fn::open, path, in);
    return r.carry() ? -1 : r.ax;
}

int create_file(const std::string &path) {
    cpu::regs in;
    in.cx = 0;
    cpu::regs r = path_call(fn::create, path, in, xfer_off_path2);
    return r.carry() ? -1 : r.ax;
}

void close_file(int handle) {
    cpu::regs in;
    in.bx = uint16_t(handle);
    call(fn::close, in);
}

int dup_handle(int handle) {
    cpu::regs in;
    in.bx = uint16_t(handle);
    cpu::regs r = call(fn::dup, in);
    return r.carry() ? -1 : r.ax;
}

bool force_dup(int from, int onto) {
    cpu::regs in;
    in.bx = uint16_t(from);
    in.cx = uint16_t(onto);
    return !call(fn::dup2, in).carry();
}

void seek_end(int handle) {
    cpu::regs in;
    in.set_al(crt::seek_end);
    in.bx = uint16_t(handle);
    call(fn::seek, in);
}

int current_drive() { return call(fn::current_disk).al(); }

// The current directory of `drive` (0 = A:) without its drive and leading
// backslash, or nullopt when DOS refuses.
std::optional<std::string> current_dir(int drive) {
    cpu::regs in;
    in.set_dl(uint8_t(drive + 1));
    in.ds = xfer_seg();
    in.si = xfer_off_path2;
    if (call(fn::get_cwd, in).carry()) return std::nullopt;
    char buf[crt::detail::xfer_path_bytes] = {};
    cpu::read_far(xfer_seg(), xfer_off_path2, buf, sizeof buf - 1);
    return std::string(buf);
}

std::optional<uint16_t> attributes_of(const std::string &path) {
    cpu::regs in;
    in.set_al(0x00);   // 4300h: get
    cpu::regs r = path_call(fn::attributes, path, in);
    if (r.carry()) return std::nullopt;
    return r.cx;
}

// ---- paths ----------------------------------------------------------------

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Where the last component of `path` starts: past its drive and directories.
// A trail byte of a two-byte character is never a separator.
std::size_t leaf_start(const std::string &path) {
    std::size_t start = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
    for (std::size_t i = start; i < path.size(); ++i) {
        if (sjis_lead(uint8_t(path[i])) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (is_separator(path[i])) start = i + 1;
    }
    return start;
}

bool ends_in_separator(const std::string &path) {
    return !path.empty() && leaf_start(path) == path.size() &&
           (is_separator(path.back()) || (path.size() == 2 && path[1] == ':'));
}

std::string join(const std::string &dir, const std::string &name) {
    if (dir.empty() || ends_in_separator(dir)) return dir + name;
    return dir + "\\" + name;
}

// The full upper-case form "X:\DIR\NAME" of a path, for telling whether two
// paths name the same file; '.' and '..' resolved, clamped at the root.
std::string canonical(const std::string &path) {
    int drive = current_drive();
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        drive = std::toupper(uint8_t(rest[0])) - 'A';
        rest = rest.substr(2);
    }
    std::vector<std::string> parts;
    auto split_into = [&parts](const std::string &s) {
        std::string cur;
        for (std::size_t i = 0; i <= s.size(); ++i) {
            if (i < s.size() && sjis_lead(uint8_t(s[i])) && i + 1 < s.size()) {
                cur += s[i];
                cur += s[++i];
                continue;
            }
            if (i == s.size() || is_separator(s[i])) {
                if (cur == "..") {
                    if (!parts.empty()) parts.pop_back();
                } else if (!cur.empty() && cur != ".") {
                    parts.push_back(upper(cur));
                }
                cur.clear();
                continue;
            }
            cur += s[i];
        }
    };
    if (rest.empty() || !is_separator(rest[0])) split_into(current_dir(drive).value_or(""));
    split_into(rest);
    std::string text = std::string(1, char('A' + drive)) + ":";
    for (const auto &p : parts) text += "\\" + p;
    return parts.empty() ? text + "\\" : text;
}

bool is_directory(const std::string &path) {
    if (ends_in_separator(path)) return true;
    std::string leaf = path.substr(leaf_start(path));
    if (leaf == "." || leaf == "..") return true;
    auto attr = attributes_of(path);
    return attr && (*attr & attr_directory);
}

// ---- directory search -----------------------------------------------------

struct Entry {
    std::string name;
    uint8_t attr = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
};

// Every entry that `pattern` matches, in DOS's order (find first/next).
std::vector<Entry> find_all(const std::string &pattern, uint8_t attrs) {
    std::vector<Entry> found;
    uint16_t seg = xfer_seg();
    cpu::regs in;
    in.ds = seg;
    in.dx = xfer_off_dta;
    call(fn::set_dta, in);
    cpu::regs search;
    search.cx = attrs;
    cpu::regs r = path_call(fn::find_first, pattern, search);
    while (!r.carry()) {
        Entry e;
        char name[dta_name_bytes + 1] = {};
        cpu::read_far(seg, xfer_off_dta + dta_off_name, name, dta_name_bytes);
        e.name = name;
        e.attr = cpu::peekb(seg, xfer_off_dta + dta_off_attr);
        e.time = cpu::peekw(seg, xfer_off_dta + dta_off_time);
        e.date = cpu::peekw(seg, xfer_off_dta + dta_off_date);
        e.size = uint32_t(cpu::peekw(seg, xfer_off_dta + dta_off_size)) |
                 (uint32_t(cpu::peekw(seg, xfer_off_dta + dta_off_size + 2)) << 16);
        // DOS gives directories along with normal files when asked for them;
        // the volume label and anything else asked for are not wanted.
        if (e.name != "." && e.name != "..") found.push_back(e);
        r = call(fn::find_next);
    }
    return found;
}

bool has_wildcards(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

// ---- command-line words ---------------------------------------------------

// Splits at blanks, tabs, commas, semicolons and '='; a switch ("/x") is a
// word of its own even when written against the one before. Paths take
// backslashes: '/' is the switch character, as in DOS's own commands.
std::vector<std::string> words(const std::string &args) {
    std::vector<std::string> w;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) w.push_back(cur);
        cur.clear();
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        char c = args[i];
        if (sjis_lead(uint8_t(c)) && i + 1 < args.size()) {
            cur += c;
            cur += args[++i];
            continue;
        }
        if (c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=') {
            flush();
        } else if (c == '/') {
            // The switch character starts a word of its own ("B.TXT/V").
            flush();
            cur += c;
        } else {
            cur += c;
        }
    }
    flush();
    return w;
}

bool is_switch(const std::string &w) { return w.size() >= 2 && w[0] == '/'; }

// ---- COPY -------------------------------------------------------------------

struct CopyMode {
    bool ascii = false;
};

enum class CopyError { none, read, write_full, create };

struct FileTime {
    uint16_t time = 0, date = 0;
    bool known = false;
};

// Copies one file's bytes. ASCII mode stops at the first 1Ah. `dest` is an
// open handle; the source is opened and closed here, and its date and time
// are handed back. The data goes through the whole transfer buffer: no path
// is needed while it moves.
CopyError copy_bytes(const std::string &src, int dest, bool ascii, FileTime *stamp = nullptr) {
    int in = open_file(src, open_read);
    if (in < 0) return CopyError::read;
    uint16_t seg = xfer_seg();
    uint16_t chunk = crt::detail::transfer().bytes;
    std::vector<uint8_t> text;
    CopyError result = CopyError::none;
    for (;;) {
        cpu::regs r;
        r.bx = uint16_t(in);
        r.cx = chunk;
        r.ds = seg;
        r.dx = 0;
        r = call(fn::read, r);
        if (r.carry()) {
            result = CopyError::read;
            break;
        }
        uint16_t got = r.ax;
        if (got == 0) break;
        bool eof_seen = false;
        if (ascii) {
            text.resize(got);
            cpu::read_far(seg, 0, text.data(), got);
            if (const void *mark = std::memchr(text.data(), ch_eof, got)) {
                got = uint16_t(static_cast<const uint8_t *>(mark) - text.data());
                eof_seen = true;
            }
        }
        if (got > 0) {
            cpu::regs w;
            w.bx = uint16_t(dest);
            w.cx = got;
            w.ds = seg;
            w.dx = 0;
            w = call(fn::write, w);
            if (w.carry() || w.ax < got) {
                result = CopyError::write_full;
                break;
            }
        }
        if (eof_seen || r.ax < chunk) break;
    }
    if (stamp != nullptr) {
        cpu::regs t;
        t.set_al(0x00);   // 5700h: get
        t.bx = uint16_t(in);
        t = call(fn::file_time, t);
        *stamp = FileTime{t.cx, t.dx, !t.carry()};
    }
    close_file(in);
    return result;
}

void set_file_time(int dest, const FileTime &stamp) {
    if (!stamp.known) return;
    cpu::regs s;
    s.set_al(0x01);   // 5701h: set
    s.bx = uint16_t(dest);
    s.cx = stamp.time;
    s.dx = stamp.date;
    call(fn::file_time, s);
}

void delete_file(const std::string &path) { path_call(fn::unlink, path); }

void report_copy_error(CopyError e) {
    switch (e) {
    case CopyError::none:
        return;
    case CopyError::read:
        out_line("Read error");
        return;
    case CopyError::write_full:
        out_line("Insufficient disk space");
        return;
    case CopyError::create:
        out_line("File creation error");
        return;
    }
}

// The destination name for `name` under a wildcard template: '?' takes the
// source's character, '*' the rest of the source's part.
std::string apply_template(const std::string &tmpl, const std::string &name) {
    std::string t = fcb_form(upper(tmpl)), n = fcb_form(name), r;
    for (std::size_t i = 0; i < t.size() && i < n.size(); ++i) r += t[i] == '?' ? n[i] : t[i];
    std::string base = r.substr(0, name_base_bytes), ext = r.substr(name_base_bytes);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

void files_copied(int n) { out_line(format("%9d File(s) copied", n)); }

struct Source {
    std::string spec;   // as written
    std::string dir;    // its drive and directory part, as written
};

// copy SRC [DEST]   copy SRC1+SRC2... DEST   (/A ASCII, /B binary, /V ignored)
int cmd_copy(const std::string &args) {
    std::vector<std::string> w = words(args);
    // Groups of words joined by '+': the first names the sources, the second
    // the destination.
    std::vector<std::vector<std::string>> groups;
    bool join_next = false;
    CopyMode mode;
    bool mode_given = false;
    for (const std::string &word : w) {
        if (is_switch(word)) {
            char s = char(std::toupper(uint8_t(word[1])));
            if (s == 'A' || s == 'B') {
                mode.ascii = s == 'A';
                mode_given = true;
            }
            continue;
        }
        std::string rest = word;
        while (!rest.empty()) {
            std::size_t plus = rest.find('+');
            std::string part = rest.substr(0, plus);
            if (!part.empty()) {
                if (join_next && !groups.empty()) {
                    groups.back().push_back(part);
                } else {
                    groups.push_back({part});
                }
                join_next = false;
            }
            if (plus == std::string::npos) break;
            join_next = true;
            rest = rest.substr(plus + 1);
        }
    }
    if (groups.empty()) {
        out_line("Required parameter missing");
        return status_failed;
    }
    if (groups.size() > 2 || (groups.size() == 2 && groups[1].size() > 1)) {
        out_line("Invalid number of parameters");
        return status_failed;
    }
    std::vector<Source> sources;
    for (const auto &s : groups[0]) {
        Source src{s, s.substr(0, leaf_start(s))};
        // A directory as source means all its files.
        if (!has_wildcards(s) && is_directory(s)) {
            src.dir = ends_in_separator(s) ? s : s + "\\";
            src.spec = join(s, "*.*");
        }
        sources.push_back(src);
    }
    std::string dest = groups.size() == 2 ? groups[1][0] : std::string(".");
    bool dest_is_dir = is_directory(dest);
    bool dest_template = !dest_is_dir && has_wildcards(dest.substr(leaf_start(dest)));
    bool wild = std::any_of(sources.begin(), sources.end(), [](const Source &s) { return has_wildcards(s.spec); });
    bool concatenate = sources.size() > 1 || (wild && !dest_is_dir && !dest_template);
    if (concatenate && !mode_given) mode.ascii = true;

    if (!concatenate) {
        const Source &src = sources[0];
        std::vector<Entry> found = find_all(src.spec, search_normal);
        if (found.empty()) {
            out_line("File not found");
            files_copied(0);
            return status_failed;
        }
        int copied = 0;
        for (const Entry &e : found) {
            std::string from = src.dir + e.name;
            std::string to = dest_is_dir ? join(dest, e.name)
                             : dest_template ? join(dest.substr(0, leaf_start(dest)),
                                                    apply_template(dest.substr(leaf_start(dest)), e.name))
                                             : dest;
            if (canonical(from) == canonical(to)) {
                out_line("File cannot be copied onto itself");
                files_copied(copied);
                return status_failed;
            }
            if (wild) out_line(upper(from));
            int handle = create_file(to);
            if (handle < 0) {
                report_copy_error(CopyError::create);
                files_copied(copied);
                return status_failed;
            }
            // Fault fixed: a zero-byte file is copied like any other (the
            // original deleted the empty copy, losing the file).
            FileTime stamp;
            CopyError err = copy_bytes(from, handle, mode.ascii, &stamp);
            if (err == CopyError::none && mode.ascii) {
                uint8_t eof_mark = ch_eof;
                if (crt::detail::write_handle(handle, &eof_mark, 1) != 1) err = CopyError::write_full;
            }
            if (err == CopyError::none) set_file_time(handle, stamp);
            close_file(handle);
            if (err != CopyError::none) {
                delete_file(to);
                report_copy_error(err);
                files_copied(copied);
                return status_failed;
            }
            ++copied;
        }
        files_copied(copied);
        return status_ok;
    }

    // Concatenation: every match of every source, in order, into one file;
    // into a folder, the file takes the first source's name.
    if (dest_is_dir) {
        std::string first = sources[0].spec.substr(leaf_start(sources[0].spec));
        if (has_wildcards(first)) {
            out_line("Invalid parameter combination");
            return status_failed;
        }
        dest = join(dest, first);
    } else if (dest_template) {
        out_line("Invalid parameter combination");
        return status_failed;
    }
    std::string dest_full = canonical(dest);
    std::vector<std::pair<std::string, bool>> inputs;   // path, whether it is the destination itself
    for (const Source &src : sources) {
        for (const Entry &e : find_all(src.spec, search_normal)) {
            std::string from = src.dir + e.name;
            inputs.emplace_back(from, canonical(from) == dest_full);
        }
    }
    if (inputs.empty()) {
        out_line("File not found");
        files_copied(0);
        return status_failed;
    }
    // The destination as the first source is appended to; anywhere else its
    // content would be lost before it is read.
    bool append = inputs[0].second;
    int handle = -1;
    if (append) {
        handle = open_file(dest, open_write);
        if (handle >= 0) {
            // Its old end mark goes: the text continues where the file's text ends.
            int reader = open_file(dest, open_read);
            uint32_t text_end = 0;
            if (reader >= 0) {
                uint8_t b;
                uint32_t at = 0;
                bool found_eof = false;
                while (crt::detail::read_handle(reader, &b, 1) == 1) {
                    if (b == ch_eof) {
                        found_eof = true;
                        break;
                    }
                    ++at;
                }
                close_file(reader);
                text_end = at;
                cpu::regs s;
                s.set_al(crt::seek_set);
                s.bx = uint16_t(handle);
                s.cx = uint16_t(text_end >> 16);
                s.dx = uint16_t(text_end);
                call(fn::seek, s);
                if (!found_eof) seek_end(handle);
            }
        }
    } else {
        handle = create_file(dest);
    }
    if (handle < 0) {
        report_copy_error(CopyError::create);
        files_copied(0);
        return status_failed;
    }
    int status = status_ok;
    CopyError err = CopyError::none;
    for (std::size_t i = 0; i < inputs.size() && err == CopyError::none; ++i) {
        const auto &[from, is_dest] = inputs[i];
        out_line(upper(from));
        if (is_dest) {
            if (i != 0) {
                out_line("Content of destination lost before copy");
                status = status_failed;
            }
            continue;
        }
        err = copy_bytes(from, handle, mode.ascii);
    }
    if (err == CopyError::none && mode.ascii) {
        uint8_t eof_mark = ch_eof;
        if (crt::detail::write_handle(handle, &eof_mark, 1) != 1) err = CopyError::write_full;
    }
    close_file(handle);
    if (err != CopyError::none) {
        if (!append) delete_file(dest);
        report_copy_error(err);
        files_copied(0);
        return status_failed;
    }
    files_copied(1);
    return status;
}

// ---- the other internal commands ---------------------------------------------

std::string two(int v) { return format("%02d", v); }

std::string entry_line(const Entry &e) {
    std::string base = e.name, ext;
    std::size_t dot = e.name.find('.');
    if (dot != std::string::npos) {
        base = e.name.substr(0, dot);
        ext = e.name.substr(dot + 1);
    }
    int year = 80 + (e.date >> 9), month = (e.date >> 5) & 0x0F, day = e.date & 0x1F;
    int hour = e.time >> 11, minute = (e.time >> 5) & 0x3F;
    char ampm = hour >= 12 ? 'p' : 'a';
    int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    std::string size = (e.attr & attr_directory) ? "<DIR>    " : format("%9lu", (unsigned long)e.size);
    return format("%-8s %-3s %s  %2d-%s-%s  %2d:%s%c", base.c_str(), ext.c_str(), size.c_str(), month,
                  two(day).c_str(), two(year % 100).c_str(), hour12, two(minute).c_str(), ampm);
}

int drive_of(const std::string &path) {
    if (path.size() >= 2 && path[1] == ':') return std::toupper(uint8_t(path[0])) - 'A';
    return current_drive();
}

int cmd_dir(const std::string &args) {
    std::string spec;
    for (const std::string &w : words(args))
        if (!is_switch(w)) spec = w;
    std::string pattern = spec.empty() ? "*.*" : spec;
    if (!spec.empty() && !has_wildcards(spec) && is_directory(spec)) pattern = join(spec, "*.*");
    std::string where = canonical(pattern.substr(0, leaf_start(pattern)).empty() ? "." : pattern.substr(0, leaf_start(pattern)));
    int drive = drive_of(pattern);
    out_line();
    out_line(format(" Volume in drive %c has no label", 'A' + drive));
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
    std::string spec = w[0];
    if (!has_wildcards(spec) && is_directory(spec)) spec = join(spec, "*.*");
    std::string leaf = spec.substr(leaf_start(spec));
    if (fcb_form(upper(leaf)) == std::string(fcb_name_bytes, '?')) {
        // Every file of the directory: DOS asks first.
        out("All files in directory will be deleted!\r\nAre you sure (Y/N)?");
        std::string answer;
        read_line(answer);
        if (answer.empty() || std::toupper(uint8_t(answer[0])) != 'Y') return status_ok;
    }
    std::vector<Entry> found = find_all(spec, search_normal);
    if (found.empty()) {
        out_line("File not found");
        return status_failed;
    }
    std::string dir = spec.substr(0, leaf_start(spec));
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
        int drive = w.empty() ? current_drive() : std::toupper(uint8_t(w[0][0])) - 'A';
        auto dir = current_dir(drive);
        if (!dir) {
            out_line("Invalid drive specification");
            return status_failed;
        }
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
    std::string word = upper(text);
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

int change_drive(char letter) {
    int drive = std::toupper(uint8_t(letter)) - 'A';
    dos::setdrive(uint8_t(drive));
    if (current_drive() != drive) {
        out_line("Invalid drive specification");
        return status_failed;
    }
    return status_ok;
}

// ---- programs -----------------------------------------------------------------

// Exec of one file; the program's exit status, or -1 when DOS cannot load
// it (`error` then holds why).
int exec_file(const std::string &path, const std::string &tail, uint16_t *error) {
    std::string t = tail.substr(0, tail_max_bytes);
    uint16_t seg = xfer_seg();
    uint16_t psp = dos::getpsp();
    cpu::pokeb(seg, xfer_off_tail, uint8_t(t.size()));
    cpu::write_far(seg, xfer_off_tail + 1, t.data(), t.size());
    cpu::pokeb(seg, uint16_t(xfer_off_tail + 1 + t.size()), 0x0D);
    uint16_t block = crt::detail::xfer_off_exec;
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
    cpu::regs r = path_call(fn::exec, path, in);
    if (r.carry()) {
        *error = r.ax;
        return -1;
    }
    return call(fn::return_code).al();
}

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

// ---- redirection and dispatch -----------------------------------------------

struct Redirect {
    std::string out_file;
    bool append = false;
    std::string in_file;
};

// Takes "> file", ">> file" and "< file" out of the line.
std::string take_redirections(const std::string &line, Redirect &r) {
    std::string rest;
    for (std::size_t i = 0; i < line.size();) {
        char c = line[i];
        if (sjis_lead(uint8_t(c)) && i + 1 < line.size()) {
            rest += line.substr(i, 2);
            i += 2;
            continue;
        }
        if (c != '>' && c != '<') {
            rest += c;
            ++i;
            continue;
        }
        bool append = c == '>' && i + 1 < line.size() && line[i + 1] == '>';
        i += append ? 2 : 1;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::string file;
        while (i < line.size() && !std::strchr(" \t<>|", line[i])) file += line[i++];
        if (c == '>') {
            r.out_file = file;
            r.append = append;
        } else {
            r.in_file = file;
        }
    }
    return rest;
}

struct SavedHandles {
    int out = -1;
    int in = -1;
};

bool apply(const Redirect &r, SavedHandles &saved) {
    if (!r.out_file.empty()) {
        int h = -1;
        if (r.append) {
            h = open_file(r.out_file, open_write);
            if (h >= 0) seek_end(h);
        }
        if (h < 0) h = create_file(r.out_file);
        if (h < 0) {
            out_line("File creation error");
            return false;
        }
        saved.out = dup_handle(handle_stdout);
        force_dup(h, handle_stdout);
        close_file(h);
    }
    if (!r.in_file.empty()) {
        int h = open_file(r.in_file, open_read);
        if (h < 0) {
            out_line("File not found");
            return false;
        }
        saved.in = dup_handle(handle_stdin);
        force_dup(h, handle_stdin);
        close_file(h);
    }
    return true;
}

void restore(SavedHandles &saved) {
    if (saved.out >= 0) {
        force_dup(saved.out, handle_stdout);
        close_file(saved.out);
    }
    if (saved.in >= 0) {
        force_dup(saved.in, handle_stdin);
        close_file(saved.in);
    }
    saved = {};
}

struct Shell {
    bool leave = false;
};

// The command word ends at a blank or at the first character that cannot
// belong to a name: "CD\", "ECHO.", "DIR/W".
int run_command(Shell &shell, const std::string &text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return status_ok;
    std::size_t end = start;
    while (end < text.size() && !std::strchr(" \t/\\.,;=+", text[end])) {
        if (sjis_lead(uint8_t(text[end])) && end + 1 < text.size()) ++end;
        ++end;
    }
    // A program named with its path ("A:\TOOLS\X.EXE", "SUB\PROG") keeps it.
    std::string name = upper(text.substr(start, end - start));
    std::string rest = text.substr(end);
    if (name.size() == 2 && name[1] == ':' && rest.find_first_not_of(" \t") == std::string::npos)
        return change_drive(name[0]);
    auto args = [&] {
        std::size_t a = rest.find_first_not_of(" \t");
        return a == std::string::npos ? std::string() : rest.substr(a);
    };
    if (name == "COPY") return cmd_copy(args());
    if (name == "DIR") return cmd_dir(args());
    if (name == "TYPE") return cmd_type(args());
    if (name == "MD" || name == "MKDIR") return cmd_md(args());
    if (name == "RD" || name == "RMDIR") return cmd_rd(args());
    if (name == "DEL" || name == "ERASE") return cmd_del(args());
    if (name == "CD" || name == "CHDIR") return cmd_cd(args());
    if (name == "ECHO") return cmd_echo(rest);
    if (name == "VER") return cmd_ver();
    if (name == "CLS") return cmd_cls();
    if (name == "REM") return status_ok;
    if (name == "EXIT") {
        shell.leave = true;
        return status_ok;
    }
    // A program: its name runs to the first blank, path and extension included.
    std::size_t word_end = text.find_first_of(" \t/", start);
    std::string program = text.substr(start, word_end == std::string::npos ? std::string::npos : word_end - start);
    std::string tail = word_end == std::string::npos ? std::string() : text.substr(word_end);
    bool found = false;
    int status = run_program(program, tail, &found);
    if (!found) out_line("Bad command or file name");
    return status;
}

int run_line(Shell &shell, const std::string &line) {
    if (line.size() > line_max_bytes) {
        out_line("Line too long");
        return status_failed;
    }
    Redirect r;
    std::string command = take_redirections(line, r);
    SavedHandles saved;
    if (!apply(r, saved)) {
        restore(saved);
        return status_failed;
    }
    int status = run_command(shell, command);
    restore(saved);
    return status;
}

// One line from the console through DOS's buffered input (0Ah), which
// echoes and edits; the line feed after it is the interpreter's.
int read_line(std::string &line) {
    uint16_t seg = xfer_seg();
    cpu::pokeb(seg, xfer_off_data + input_off_max, uint8_t(line_max_bytes));
    cpu::pokeb(seg, xfer_off_data + input_off_count, 0);
    cpu::regs in;
    in.ds = seg;
    in.dx = xfer_off_data;
    call(fn::buffered_input, in);
    uint8_t n = cpu::peekb(seg, xfer_off_data + input_off_count);
    std::string s(n, '\0');
    if (n > 0) cpu::read_far(seg, xfer_off_data + input_off_text, s.data(), n);
    line = s;
    out("\n");
    return n;
}

std::string prompt() {
    int drive = current_drive();
    auto dir = current_dir(drive);
    return std::string(1, char('A' + drive)) + ":\\" + dir.value_or("") + ">";
}

// INT 23h while the prompt is up. DOS has written "^C": the line typed so
// far is dropped, a fresh prompt shown, and DOS reads the line again when
// the handler returns. A program the interpreter started inherits this
// vector; its Ctrl-C ends it (carry set on return asks DOS to), and the
// interpreter goes on.
void break_handler(cpu::regs &r) {
    uint16_t own_psp = uint16_t(cpu::get_vect(dos::vector_break).seg - program_code_seg_offset);
    if (dos::getpsp() != own_psp) {
        r.set_carry(true);
        return;
    }
    out(prompt());
}

}  // namespace

int command_main(int argc, char **argv) {
    Shell shell;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() >= 2 && a[0] == '/' && std::toupper(uint8_t(a[1])) == 'C') {
            // The rest of the line, "/C" written against its command among it.
            std::string line = a.substr(2);
            for (int j = i + 1; j < argc; ++j) line += (line.empty() ? "" : " ") + std::string(argv[j]);
            return run_line(shell, line);
        }
    }
    // DOS puts the vector back from the PSP when the interpreter ends.
    cpu::set_vect(dos::vector_break, cpu::code_address(break_handler));
    while (!shell.leave) {
        out(prompt());
        std::string line;
        read_line(line);
        run_line(shell, line);
        if (!shell.leave) out_line();
    }
    return status_ok;
}

}  // namespace vm::dosvm
