// COMMAND.COM's output, DOS calls, paths, searches, words, console input
// and the byte copy that COPY and TYPE share.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/crt.h"
#include "platform/sjis.h"
#include "vm/dos/command/internal.h"
#include "vm/dos/interface.h"
#include "vm/dos/names.h"

namespace vm::dosvm::shell {

// ---- output ---------------------------------------------------------------

// The interpreter writes to handle 1 itself, so a redirection made with
// 46h takes effect on the next byte.
void out(const std::string &s) { crt::detail::write_handle(handle_stdout, s.data(), s.size()); }
void out_line(const std::string &s) { out(s + "\r\n"); }

std::string format(const char *fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// ---- small DOS calls ------------------------------------------------------

namespace {
bool put_path(uint16_t off, const std::string &path) { return crt::detail::put_path(off, path.c_str()); }
}  // namespace

// A call taking a path at DS:DX; the result registers.
cpu::regs path_call(uint8_t ah, const std::string &path, cpu::regs in, uint16_t off) {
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

bool close_file(int handle) {
    cpu::regs in;
    in.bx = uint16_t(handle);
    return !call(fn::close, in).carry();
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
        if (sjis::iskanji(uint8_t(path[i])) && i + 1 < path.size()) {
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
int drive_of(const std::string &path) {
    if (path.size() >= 2 && path[1] == ':') return std::toupper(uint8_t(path[0])) - 'A';
    return current_drive();
}

std::string canonical(const std::string &path) {
    int drive = drive_of(path);
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') rest = rest.substr(2);
    std::vector<std::string> parts;
    auto split_into = [&parts](const std::string &s) {
        std::string cur;
        for (std::size_t i = 0; i <= s.size(); ++i) {
            if (i < s.size() && sjis::iskanji(uint8_t(s[i])) && i + 1 < s.size()) {
                cur += s[i];
                cur += s[++i];
                continue;
            }
            if (i == s.size() || is_separator(s[i])) {
                if (cur == "..") {
                    if (!parts.empty()) parts.pop_back();
                } else if (!cur.empty() && cur != ".") {
                    parts.push_back(dos_upper(cur));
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
        if (sjis::iskanji(uint8_t(c)) && i + 1 < args.size()) {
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

std::string apply_template(const std::string &tmpl, const std::string &name) {
    std::string t = fcb_form(dos_upper(tmpl)), n = fcb_form(name), r;
    for (std::size_t i = 0; i < t.size() && i < n.size(); ++i) r += t[i] == '?' ? n[i] : t[i];
    std::string base = r.substr(0, name_base_bytes), ext = r.substr(name_base_bytes);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

// ---- copying files --------------------------------------------------------------

// Copies one file's bytes. ASCII mode stops at the first 1Ah. `dest` is an
// open handle; the source is opened and closed here, and its date and time
// are handed back. The data goes through the whole transfer buffer: no path
// is needed while it moves.
bool names_device(const std::string &path) {
    int h = open_file(path, open_read);
    if (h < 0) return false;
    bool device = crt::detail::handle_is_device(h);
    close_file(h);
    return device;
}

CopyError copy_bytes(const std::string &src, int dest, bool ascii, FileTime *stamp, bool device) {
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
                result = w.carry() && w.ax == error_write_fault ? CopyError::write_fault : CopyError::write_full;
                break;
            }
        }
        if (eof_seen || (r.ax < chunk && !device)) break;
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

void report_copy_error(CopyError e, int drive) {
    switch (e) {
    case CopyError::none:
        return;
    case CopyError::read:
        out_line("Read error");
        return;
    case CopyError::write_full:
        out_line("Insufficient disk space");
        return;
    case CopyError::write_fault:
        out_line(std::string("Write fault error writing drive ") + char('A' + drive));
        return;
    case CopyError::create:
        out_line("File creation error");
        return;
    }
}

}  // namespace vm::dosvm::shell
