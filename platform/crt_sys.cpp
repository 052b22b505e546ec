// The run-time's file-system, process, environment and number calls, over
// INT 21h.
#include <cstddef>
#include <cstring>

#include "platform/crt.h"
#include "platform/crt_detail.h"
#include "platform/dgroup.h"
#include "platform/dos.h"
#include "platform/sjis.h"

namespace crt {

namespace {

using namespace detail;

constexpr uint16_t env_max_bytes = 0x8000;   // the largest environment DOS gives a program

// st_mode permission bits, as the DOS compilers give them.
constexpr uint16_t s_iread = 0x0100;
constexpr uint16_t s_iwrite = 0x0080;
constexpr uint16_t s_iexec = 0x0040;

constexpr uint16_t attributes_get = 0x4300;
constexpr uint16_t search_all = attr_hidden | attr_system | attr_directory;

DGROUP uint32_t s_seed = 1;

int drive_of(const char *path) {
    if (path[0] != '\0' && path[1] == ':') {
        char c = path[0];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return c - 'A';
    }
    return dos::getdrive();
}

// A path call (39h, 3Ah, 41h) with the path at DS:DX.
int path_call(uint8_t function, const char *path) {
    if (!put_path(xfer_off_path1, path)) return -1;
    cpu::regs in;
    in.ds = transfer().seg;
    in.dx = xfer_off_path1;
    return dos_call(function, in).carry() ? -1 : 0;
}

bool get_attributes(const char *path, uint16_t *attr) {
    if (!put_path(xfer_off_path1, path)) return false;
    cpu::regs in;
    in.ax = attributes_get;
    in.ds = transfer().seg;
    in.dx = xfer_off_path1;
    cpu::regs out = dos_call(fn::attributes, in);
    if (out.carry()) return false;
    *attr = out.cx;
    return true;
}

// "X:", "X:\", "\" and "/": a root or a drive's current directory, which
// DOS's search calls do not find as entries.
bool names_a_root(const char *path) {
    const char *rest = (path[0] != '\0' && path[1] == ':') ? path + 2 : path;
    if (rest == path + 2 && rest[0] == '\0') return true;
    return (rest[0] == '\\' || rest[0] == '/') && rest[1] == '\0';
}

bool drive_exists(int drive) {
    cpu::regs in;
    in.set_dl(uint8_t(drive + 1));
    in.ds = transfer().seg;
    in.si = xfer_off_path2;
    return !dos_call(fn::get_cwd, in).carry();
}

bool has_executable_extension(const char *path) {
    const char *dot = std::strrchr(path, '.');
    if (dot == nullptr || std::strpbrk(dot, "\\/") != nullptr) return false;
    static const char *const executable[] = {"COM", "EXE", "BAT"};
    for (const char *ext : executable) {
        const char *p = dot + 1;
        const char *e = ext;
        while (*p != '\0' && *e != '\0' && ((*p >= 'a' && *p <= 'z') ? char(*p - 'a' + 'A') : *p) == *e) {
            ++p;
            ++e;
        }
        if (*p == '\0' && *e == '\0') return true;
    }
    return false;
}

// The offset of the value of `name` in the environment block at `env`, or
// -1. The block is "NAME=value\0" strings ended by an empty one, read where
// DOS keeps it; a block without its end is read to the largest size DOS
// gives.
int32_t find_variable(uint16_t env, const char *name) {
    std::size_t len = std::strlen(name);
    uint32_t at = 0;
    while (at < env_max_bytes && cpu::peekb(env, uint16_t(at)) != 0) {
        uint32_t i = 0;
        while (i < len && at + i < env_max_bytes && cpu::peekb(env, uint16_t(at + i)) == uint8_t(name[i])) i++;
        if (i == len && at + len < env_max_bytes && cpu::peekb(env, uint16_t(at + len)) == '=') {
            // The value is handed out in place, so its end must lie within
            // the block.
            uint32_t value = at + len + 1, end = value;
            while (end < env_max_bytes && cpu::peekb(env, uint16_t(end)) != 0) end++;
            return end < env_max_bytes ? int32_t(value) : -1;
        }
        while (at < env_max_bytes && cpu::peekb(env, uint16_t(at)) != 0) at++;
        at++;
    }
    return -1;
}

// Exec (4B00h) of `path` with the command tail `tail`; the exit status, or
// -1 when DOS cannot start it.
int exec_program(const char *path, const char *tail) {
    std::size_t tail_bytes = std::strlen(tail);
    if (tail_bytes > tail_max_bytes || !put_path(xfer_off_path1, path)) return -1;
    Transfer t = transfer();
    uint16_t psp = dos::getpsp();
    // The tail: its length, its bytes, 0Dh.
    cpu::pokeb(t.seg, xfer_off_tail, uint8_t(tail_bytes));
    cpu::write_far(t.seg, xfer_off_tail + 1, tail, tail_bytes);
    cpu::pokeb(t.seg, uint16_t(xfer_off_tail + 1 + tail_bytes), 0x0D);
    // The parameter block: environment (0: a copy of ours), tail, two FCBs.
    cpu::pokew(t.seg, xfer_off_exec + 0, 0);
    cpu::pokew(t.seg, xfer_off_exec + 2, xfer_off_tail);
    cpu::pokew(t.seg, xfer_off_exec + 4, t.seg);
    cpu::pokew(t.seg, xfer_off_exec + 6, psp_off_fcb1);
    cpu::pokew(t.seg, xfer_off_exec + 8, psp);
    cpu::pokew(t.seg, xfer_off_exec + 10, psp_off_fcb2);
    cpu::pokew(t.seg, xfer_off_exec + 12, psp);
    cpu::regs in;
    in.set_al(0x00);   // load and execute
    in.ds = t.seg;
    in.dx = xfer_off_path1;
    in.es = t.seg;
    in.bx = xfer_off_exec;
    if (dos_call(fn::exec, in).carry()) return -1;
    // Fault fixed: a program that DOS ended (Ctrl-C, or Abort at a critical
    // error, with status 0) is not reported as a success; its result is the
    // termination type times 256 plus the status, as 4Dh gives them.
    uint16_t code = dos_call(fn::return_code).ax;
    return (code >> 8) == 0 ? int(code & 0xFF) : int(code);
}

}  // namespace

// ---- files and directories ------------------------------------------------

// The length of `path` without one final separator that follows a name
// ("C:\GAME\" gives the length of "C:\GAME"), or 0 when it has none there.
// The second byte of a double-byte character is no separator.
std::size_t without_final_separator(const char *path) {
    std::size_t n = 0, cut = 0;
    bool after_name = false;
    for (const uint8_t *p = reinterpret_cast<const uint8_t *>(path); p[n] != 0; n++) {
        bool separator = p[n] == '\\' || p[n] == '/';
        cut = (separator && after_name && p[n + 1] == 0) ? n : 0;
        if (sjis::iskanji(p[n]) && sjis::iskanji2(p[n + 1])) {
            n++;
            after_name = true;
        } else {
            after_name = !separator && p[n] != ':';
        }
    }
    return cut;
}

int stat(const char *path, stat_t *st) {
    if (path == nullptr || path[0] == '\0' || std::strpbrk(path, "*?") != nullptr) return -1;
    // fault fixed: a directory named with one separator after it is that
    // directory, as a person typing "C:\GAME\" means it; DOS's own search
    // finds no entry for such a name.
    if (std::size_t cut = without_final_separator(path); cut != 0) {
        char name[xfer_path_bytes];
        if (cut >= sizeof name) return -1;
        std::memcpy(name, path, cut);
        name[cut] = '\0';
        stat_t dir{};
        if (stat(name, &dir) != 0 || (dir.st_mode & s_ifdir) == 0) return -1;
        *st = dir;
        return 0;
    }
    int drive = drive_of(path);
    uint16_t attr = 0;
    int32_t size = 0;
    if (names_a_root(path)) {
        if (!drive_exists(drive)) return -1;
        attr = attr_directory;
    } else {
        Transfer t = transfer();
        if (!put_path(xfer_off_path1, path)) return -1;
        cpu::regs in;
        in.ds = t.seg;
        in.dx = xfer_off_dta;
        dos_call(fn::set_dta, in);
        in.dx = xfer_off_path1;
        in.cx = search_all;
        cpu::regs out = dos_call(fn::find_first, in);
        if (!out.carry()) {
            attr = cpu::peekb(t.seg, xfer_off_dta + dta_off_attr);
            size = int32_t(uint32_t(cpu::peekw(t.seg, xfer_off_dta + dta_off_size)) |
                           (uint32_t(cpu::peekw(t.seg, xfer_off_dta + dta_off_size + 2)) << 16));
        } else if (!get_attributes(path, &attr)) {
            return -1;
        }
    }
    bool dir = (attr & attr_directory) != 0;
    st->st_dev = int16_t(drive);
    st->st_mode = uint16_t((dir ? s_ifdir : s_ifreg) | s_iread | ((attr & attr_read_only) ? 0 : s_iwrite) |
                           ((dir || has_executable_extension(path)) ? s_iexec : 0));
    st->st_size = dir ? 0 : size;
    return 0;
}

static_assert(offsetof(ffblk, ff_attrib) == dta_off_attr && offsetof(ffblk, ff_ftime) == dta_off_time &&
              offsetof(ffblk, ff_fdate) == dta_off_date && offsetof(ffblk, ff_fsize) == dta_off_size &&
              offsetof(ffblk, ff_name) == dta_off_name && sizeof(ffblk) == dta_bytes);

namespace {

// 4Eh or 4Fh with the record in the transfer buffer's DTA, copied in
// before and out after, so that the program's record is the search.
int search_call(uint8_t function, cpu::regs in, ffblk *ff) {
    Transfer t = transfer();
    if (t.seg == 0) return -1;
    cpu::write_far(t.seg, xfer_off_dta, ff, sizeof *ff);
    cpu::regs dta;
    dta.ds = t.seg;
    dta.dx = xfer_off_dta;
    dos_call(fn::set_dta, dta);
    if (dos_call(function, in).carry()) return -1;
    cpu::read_far(t.seg, xfer_off_dta, ff, sizeof *ff);
    return 0;
}

}  // namespace

int findfirst(const char *pattern, ffblk *ff, int attrib) {
    if (pattern == nullptr || ff == nullptr || !put_path(xfer_off_path1, pattern)) return -1;
    *ff = ffblk{};
    cpu::regs in;
    in.ds = transfer().seg;
    in.dx = xfer_off_path1;
    in.cx = uint16_t(attrib);
    return search_call(fn::find_first, in, ff);
}

int findnext(ffblk *ff) {
    if (ff == nullptr) return -1;
    return search_call(fn::find_next, cpu::regs{}, ff);
}

// Mode 0 tests existence; mode 2 (or 6) also needs the file writable.
int access(const char *path, int mode) {
    if (path == nullptr) return -1;
    uint16_t attr = 0;
    if (names_a_root(path)) return drive_exists(drive_of(path)) ? 0 : -1;
    if (!get_attributes(path, &attr)) return -1;
    if ((mode & 2) && (attr & attr_read_only)) return -1;
    return 0;
}

int mkdir(const char *path) { return path_call(fn::make_dir, path); }
int rmdir(const char *path) { return path_call(fn::remove_dir, path); }
int unlink(const char *path) { return path_call(fn::unlink, path); }

// ---- process and environment ----------------------------------------------

// "/c" and the command go to the interpreter as its tail; the result is its
// exit status (see exec_program for one ended by DOS). Without COMSPEC,
// or when its program does not start, COMMAND.COM is looked for in each
// directory of PATH in turn. Limit: the tail holds 126 bytes, so a longer
// command is refused (-1), as DOS itself would cut it.
int system(const char *command) {
    flushall();
    if (command == nullptr) {
        // An interpreter is there when COMSPEC names one: the DOS answers
        // its COMMAND.COM whether or not a file stands at that path.
        const char *comspec = getenv("COMSPEC");
        return (comspec != nullptr && comspec[0] != '\0') ? 1 : 0;
    }
    static const char switch_c[] = " /c ";
    static const char interpreter[] = "COMMAND.COM";
    char tail[tail_max_bytes + 1];
    if (std::strlen(switch_c) + std::strlen(command) > tail_max_bytes) return -1;
    std::strcpy(tail, switch_c);
    std::strcat(tail, command);
    const char *comspec = getenv("COMSPEC");
    if (comspec != nullptr && comspec[0] != '\0') {
        int r = exec_program(comspec, tail);
        if (r >= 0) return r;
    }
    const char *path = getenv("PATH");
    if (path == nullptr) return -1;
    for (const char *p = path; *p;) {
        const char *end = std::strchr(p, ';');
        std::size_t dir_bytes = end ? std::size_t(end - p) : std::strlen(p);
        const char *dir = p;
        p = end ? end + 1 : p + dir_bytes;
        // A directory too long for the path DOS takes could not be run from.
        char program[xfer_path_bytes];
        if (dir_bytes == 0 || dir_bytes + 1 + sizeof interpreter > sizeof program) continue;
        std::memcpy(program, dir, dir_bytes);
        char last = dir[dir_bytes - 1];
        if (last != '\\' && last != '/' && last != ':') program[dir_bytes++] = '\\';
        std::strcpy(program + dir_bytes, interpreter);
        int r = exec_program(program, tail);
        if (r >= 0) return r;
    }
    return -1;
}

void exit(int status) {
    flushall();
    cpu::regs in;
    in.set_al(uint8_t(status));
    dos_call(fn::exit, in);
    // 4Ch does not come back; if DOS is not there, nothing can go on.
    __builtin_trap();
}

// Names compare exactly (DOS's SET stores them upper-case).
char *getenv(const char *name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    uint16_t env = cpu::peekw(dos::getpsp(), psp_off_env);
    if (env == 0) return nullptr;
    int32_t value = find_variable(env, name);
    if (value < 0) return nullptr;
    return const_cast<char *>(far_text(env, uint16_t(value)));
}

// ---- numbers --------------------------------------------------------------

int rand() {
    s_seed = s_seed * 214013u + 2531011u;
    return int((s_seed >> 16) & 0x7FFF);
}

void srand(unsigned seed) { s_seed = seed; }

}  // namespace crt
