// INT 21h file and directory functions over the drives' host folders:
// handles (3Ch-46h, 5Bh), directories (39h-3Bh, 47h), search (4Eh/4Fh),
// delete, rename, attributes, date and time, free space (36h).
//
// Every access first asks the drive for its medium: an empty floppy drive
// raises INT 24h "not ready", a write to a protected disk "write protect".
// When the handler answers ignore, the call goes on as documented at
// check_media's callers: a name lookup finds nothing (2, or 3 for a folder,
// 18 for a search, FFFFh for 36h), a data read gives 0 bytes, a data write
// reports its bytes as written and writes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <system_error>

#include "vm/dos/dos.h"
#include "vm/dos/int21.h"

namespace vm::dosvm {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_searches = 64;   // limit: searches remembered at once (oldest forgotten)

constexpr uint16_t cwd_max_bytes = 64;     // 47h's buffer
constexpr uint8_t access_read = 0, access_write = 1, access_both = 2;
// Masking drops the sharing bits above the access code, so AL=42h opens as 2, read and write. A
// masked value of 3 to 7 is refused by open_file.
constexpr uint8_t open_access_mask = 0x07;

constexpr uint8_t seek_set = 0, seek_cur = 1, seek_end = 2;

// DOS time and date words from a host time (UTC, so runs agree everywhere).
//   time: 15-11 hours | 10-5 minutes | 4-0 seconds / 2
//   date: 15-9 year - 1980 | 8-5 month | 4-0 day
void dos_time(std::time_t t, uint16_t &time, uint16_t &date) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    // The year field counts up from 1980 and cannot go below it, so earlier times become midnight
    // on 1 January 1980, the lowest valid date (0021h).
    if (year < 1980) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    date = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// Reverses dos_time. tm_year counts from 1900, so 44 in the date word becomes 124. timegm
// normalises fields out of range instead of failing: a date word of 0 has month -1 and day 0,
// which comes out as 30 November 1979.
std::time_t host_time(uint16_t time, uint16_t date) {
    std::tm tm{};
    tm.tm_year = (date >> 9) + 80;
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_sec = (time & 0x1F) * 2;
    return timegm(&tm);
}

// Judges by the owner's write bit, not by what this process may do, so the answer matches the bit
// that the attributes function sets and clears. A file that cannot be examined counts as writable
// here, and the host call that follows then decides.
bool host_read_only(const HostPath &p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

// The host keeps no archive bit, so a plain file is reported with it set. A folder carries the
// directory bit alone, even when the host has it read-only.
uint8_t attributes_of(const HostEntry &e) {
    if (e.directory) return attr_directory;
    return uint8_t(attr_archive | (host_read_only(e.host) ? attr_read_only : 0));
}

}  // namespace

// ---- handles and the file table ------------------------------------------------

int Dos::sft_of(uint16_t handle) const {
    if (handle >= psp_handles) return -1;
    uint8_t i = machine_.read8((uint32_t(current_psp_) << 4) + psp_off_handles + handle);
    if (i == handle_unused || i >= sft_entries || sft_[i].refs == 0) return -1;
    return i;
}

// Takes the lowest free handle, so a program that closes a handle and then duplicates another gets
// the lowest number back. The reference is counted here together with the table byte; on -1
// neither has changed, and the caller must give up the entry itself.
int Dos::new_handle(int sft) {
    uint32_t jft = (uint32_t(current_psp_) << 4) + psp_off_handles;
    for (uint16_t h = 0; h < psp_handles; ++h) {
        if (machine_.read8(jft + h) == handle_unused) {
            machine_.write8(jft + h, uint8_t(sft));
            ++sft_[std::size_t(sft)].refs;
            return h;
        }
    }
    return -1;
}

// Finds an entry without reserving it: it counts as free until new_handle adds the first
// reference. Two calls in a row without that step return the same index.
int Dos::new_sft() {
    for (int i = 0; i < sft_entries; ++i)
        if (sft_[std::size_t(i)].refs == 0) return i;
    return -1;
}

// Drops one reference. Duplicated handles share an entry, so the host file is closed when the last
// of them goes; the reset then makes the entry available to new_sft. The handle's byte in the PSP
// is the caller's to clear.
void Dos::release_sft(int index) {
    OpenFile &f = sft_[std::size_t(index)];
    if (f.refs > 0 && --f.refs == 0) {
        if (f.fd >= 0) ::close(f.fd);
        f = OpenFile{};
    }
}

// On a bad handle the error is already in the registers, so a caller that gets null just returns.
OpenFile *Dos::file_of(cpu::regs &r, uint16_t handle) {
    int i = sft_of(handle);
    if (i < 0) {
        fail(r, error_invalid_handle);
        return nullptr;
    }
    return &sft_[std::size_t(i)];
}

// Devices have no host descriptor; reads and writes branch on the device field instead. The return
// value 0 is ambiguous, being both a valid handle and the failure result, so the outcome has to be
// taken from the registers.
uint16_t Dos::open_device(Device d, uint8_t access, cpu::regs &r) {
    int i = new_sft();
    if (i < 0) {
        fail(r, error_too_many_files);
        return 0;
    }
    OpenFile &f = sft_[std::size_t(i)];
    f = OpenFile{};
    f.device = d;
    f.access = access;
    f.key = d == Device::con ? "CON" : d == Device::nul ? "NUL" : d == Device::aux ? "AUX" : "PRN";
    f.info = uint16_t(devinfo_device | devinfo_eof_open);
    if (d == Device::con) f.info |= devinfo_stdin | devinfo_stdout;
    if (d == Device::nul) f.info |= devinfo_nul;
    int h = new_handle(i);
    // No reference was counted, so release_sft would do nothing here; the entry is cleared
    // directly.
    if (h < 0) {
        f = OpenFile{};
        fail(r, error_too_many_files);
        return 0;
    }
    r.ax = uint16_t(h);
    succeed(r);
    return uint16_t(h);
}

// ---- names and media -------------------------------------------------------------

std::string Dos::asciiz(uint16_t seg, uint16_t off, std::size_t max) {
    // Within the segment and the address space, the bytes are read at once;
    // otherwise one by one, wrapping at the segment's end as the processor does.
    uint32_t start = (uint32_t(seg) << 4) + off;
    if (off + max <= 0x10000 && start + max <= memory_bytes) {
        const char *p = reinterpret_cast<const char *>(machine_.memory() + start);
        return std::string(p, strnlen(p, max));
    }
    std::string s;
    for (std::size_t i = 0; i < max; ++i) {
        uint8_t b = machine_.read8(machine_.linear(seg, uint16_t(off + i)));
        if (b == 0) return s;
        s += char(b);
    }
    return s;  // no terminator within the limit: too long, refused by parse_path
}

void Dos::put_asciiz(uint16_t seg, uint16_t off, const std::string &s) {
    // The range asked for includes the terminator, so the address covers the final zero byte as
    // well as the text.
    uint32_t a = machine_.linear(seg, off, s.size() + 1);
    for (std::size_t i = 0; i < s.size(); ++i) machine_.write8(a + uint32_t(i), uint8_t(s[i]));
    machine_.write8(a + uint32_t(s.size()), 0);
}

PathResult Dos::resolve(uint16_t seg, uint16_t off, bool wildcard_leaf) {
    PathResult p = parse_path(asciiz(seg, off), drives_, wildcard_leaf);
    // Only a change of directory takes a folder written with its final '\'.
    if (p.error == 0 && p.path.trailing_separator && !p.path.is_root()) p.error = error_path_not_found;
    return p;
}

// Repeats until the drive is usable or the INT 24h handler answers something other than retry. The
// drive's state is looked up again on each pass, so a disk inserted or changed while the handler
// runs is noticed. A missing medium is reported ahead of write protection, as an empty drive has
// nothing to protect.
Media Dos::check_media(int drive, Area area, bool write) {
    for (;;) {
        const Drive &d = drives_[drive];
        uint8_t code;
        if (!d.ready()) {
            code = device_not_ready;
        } else if (write && d.write_protected) {
            code = device_write_protect;
        } else {
            return Media::ok;
        }
        uint8_t answer = critical_error(drive, area, write, code);
        if (answer == dos::critical_retry) continue;
        return answer == dos::critical_ignore ? Media::ignored : Media::failed;
    }
}

// Guards the functions that work on names. It returns true when the call may go on; otherwise the
// error is already set and the caller just returns. when_ignored is the error the program sees
// after an ignore, chosen by each caller to suit its function.
bool Dos::lookup_media(cpu::regs &r, int drive, bool writing, uint16_t when_ignored) {
    Media m = check_media(drive, Area::directory, false);
    // The medium is checked for reading first and then for writing, since the folder must be read
    // before it can be changed. An ignored or failed first check skips the second, so the program
    // is not asked twice.
    if (m == Media::ok && writing) m = check_media(drive, Area::directory, true);
    if (m == Media::failed) {
        fail(r, error_fail_on_int24);
        return false;
    }
    if (m == Media::ignored) {
        fail(r, when_ignored);
        return false;
    }
    return true;
}

// Raises a pending data fault if it is set for this direction of transfer; a fault set for writes
// stays pending through reads. It runs after check_media has found the medium usable.
Media Dos::fault_check(int drive, bool write) {
    Drive &d = drives_[drive];
    if (!d.fault || d.fault->on_write != write) return Media::ok;
    uint8_t code = d.fault->code;
    // Clearing comes before the handler is called, and the retry answer can therefore return ok
    // without looping.
    d.fault.reset();  // one transfer fails; a retry goes through
    uint8_t answer = critical_error(drive, Area::data, write, code);
    if (answer == dos::critical_retry) return Media::ok;
    return answer == dos::critical_ignore ? Media::ignored : Media::failed;
}

// ---- data transfer -----------------------------------------------------------------

int64_t Dos::read_sft(int index, uint8_t *data, std::size_t n, cpu::regs &entry) {
    OpenFile &f = sft_[std::size_t(index)];
    if (f.device == Device::con) {
        // Raw mode waits for all n bytes and bypasses the line buffer.
        if (f.info & devinfo_raw) {
            for (std::size_t i = 0; i < n; ++i) data[i] = *console_byte(true, fn::read);
            return int64_t(n);
        }
        // A line is kept until it has been used up. If 10 bytes are buffered and the program asks
        // for 4, it gets 4 now and the other 6 on its next read, and only after that is a new line
        // asked for. The buffer belongs to the console, not to a handle.
        if (con_line_.empty()) con_line_ = read_line(path_max_bytes, entry);
        std::size_t got = std::min(n, con_line_.size());
        std::copy_n(con_line_.begin(), got, data);
        con_line_.erase(0, got);
        return int64_t(got);
    }
    // The other devices are at end of file from the start.
    if (f.device != Device::none) return 0;
    Media m = check_media(f.drive, Area::data, false);
    if (m == Media::ok) m = fault_check(f.drive, false);
    if (m == Media::failed) return -int64_t(error_fail_on_int24);
    if (m == Media::ignored) return 0;
    // A file's read comes short only at its end: no second call to find that out.
    std::size_t done = 0;
    while (done < n) {
        std::size_t want = n - done;
        // pread leaves the host's own file offset alone; f.position is the position that counts,
        // and duplicated handles share it through the table entry. A position beyond the end reads
        // 0 bytes, which DOS reports as success.
        ssize_t got = ::pread(f.fd, data + done, want, off_t(f.position) + off_t(done));
        if (got <= 0) break;
        done += std::size_t(got);
        if (std::size_t(got) < want) break;
    }
    f.position += uint32_t(done);
    return int64_t(done);
}

// Returns the bytes written or a negated DOS error code, like read_sft. It also keeps the drive's
// free cluster count and the entry's size in step with the host file.
int64_t Dos::write_sft(int index, const uint8_t *data, std::size_t n) {
    OpenFile &f = sft_[std::size_t(index)];
    if (f.device == Device::con) {
        console_write(data, n);
        return int64_t(n);
    }
    if (f.device != Device::none) return int64_t(n);
    Media m = check_media(f.drive, Area::data, true);
    if (m == Media::ok) m = fault_check(f.drive, true);
    if (m == Media::failed) return -int64_t(error_fail_on_int24);
    if (m == Media::ignored) return int64_t(n);
    Drive &d = drives_[f.drive];
    // The flag means "not written yet", so it is cleared on the first write that reaches the
    // medium; 44h then reports the change.
    f.info = uint16_t(f.info & ~devinfo_file_unwritten);
    if (n == 0) {
        // A write of no bytes sets the file's size to the position.
        uint32_t old_clusters = d.clusters_for(f.size);
        uint32_t new_clusters = d.clusters_for(f.position);
        // Growing the file needs clusters too. If there are not enough, the size stays as it was
        // and the call still reports 0 bytes without an error.
        if (new_clusters > old_clusters && new_clusters - old_clusters > d.free_clusters()) return 0;
        if (::ftruncate(f.fd, off_t(f.position)) != 0) return -int64_t(error_access_denied);
        // The count moves by the difference, in either direction: cutting a file from 5 clusters
        // to 2 frees 3, and growing it from 2 to 5 takes 3. f.size must still hold the old size
        // until this is done.
        d.free_clusters() = d.free_clusters() + old_clusters - new_clusters;
        f.size = f.position;
        return 0;
    }
    // Disk full: only what fits in the clusters left is written, and the
    // count says so (DOS reports no error for it).
    uint32_t have = d.clusters_for(f.size);
    uint64_t end = uint64_t(f.position) + n;
    if (end > f.size) {
        // The file may use its own clusters plus the free ones. With 1 owned, 2 free and 1024-byte
        // clusters the room ends at 3072, so 200 bytes at position 3000 are cut to 72. A position
        // at or past that end leaves nothing to write.
        uint64_t room_end = uint64_t(have + d.free_clusters()) * d.geometry.cluster_bytes();
        if (end > room_end) n = room_end > f.position ? std::size_t(room_end - f.position) : 0;
    }
    std::size_t done = 0;
    while (done < n) {
        ssize_t put = ::pwrite(f.fd, data + done, n - done, off_t(f.position) + off_t(done));
        // A host error ends the loop, and the bytes already written are reported as a short write.
        if (put <= 0) break;
        done += std::size_t(put);
    }
    f.position += uint32_t(done);
    // Clusters are charged when the file grows, not when existing bytes are overwritten. The
    // charge runs from the old size to the new position, so a gap left by seeking past the end is
    // paid for as well.
    if (f.position > f.size) {
        uint32_t now = d.clusters_for(f.position);
        d.free_clusters() -= std::min(d.free_clusters(), now - have);
        f.size = f.position;
    }
    return int64_t(done);
}

// ---- the services -------------------------------------------------------------------

void Dos::file_services(cpu::regs &r) {
    switch (r.ah()) {
    case fn::disk_free: disk_free(r); return;
    case fn::make_dir: make_directory(r); return;
    case fn::remove_dir: remove_directory(r); return;
    case fn::change_dir: {
        uint16_t e = change_directory(asciiz(r.ds, r.dx));
        if (e) fail(r, e); else succeed(r);
        return;
    }
    case fn::create: create_file(r, false); return;
    case fn::create_new: create_file(r, true); return;
    case fn::open: open_file(r); return;
    case fn::close: close_handle(r); return;
    case fn::read: read_handle(r); return;
    case fn::write: write_handle(r); return;
    case fn::unlink: delete_file(r); return;
    case fn::seek: seek_handle(r); return;
    case fn::attributes: attributes(r); return;
    case fn::ioctl: ioctl(r); return;
    case fn::dup: duplicate(r, false); return;
    case fn::dup2: duplicate(r, true); return;
    case fn::get_cwd: get_directory(r); return;
    case fn::find_first: find_first(r); return;
    case fn::find_next: find_next(r); return;
    case fn::rename: rename_file(r); return;
    case fn::file_time: file_time(r); return;
    default: fail(r, error_invalid_function);
    }
}

void Dos::create_file(cpu::regs &r, bool must_not_exist) {
    auto p = resolve(r.ds, r.dx);
    // Creating cannot fail for lack of the file itself, so "file not found" from the name becomes
    // "path not found".
    if (p.error) return fail(r, p.error == error_file_not_found ? error_path_not_found : p.error);
    if (p.path.device != Device::none) {
        open_device(p.path.device, access_both, r);
        return;
    }
    // The root test must come first: the root has no last part for back() to return.
    if (p.path.is_root() || has_wildcards(p.path.parts.back().key)) return fail(r, error_path_not_found);
    int drive = p.path.drive;
    if (!lookup_media(r, drive, true, error_path_not_found)) return;
    Drive &d = drives_[drive];
    // Walks all parts but the last: for A\B\C.TXT the folders A and B. The last part is then
    // looked up in the folder found.
    auto dir = drives_.listings().folder(*d.folder, p.path.parts, p.path.parts.size() - 1);
    if (!dir) return fail(r, error_path_not_found);
    const DosName &leaf = p.path.parts.back();
    auto existing = drives_.listings().find(*d.folder, *dir, leaf);
    uint32_t old_size = 0;
    HostPath host;
    if (existing) {
        if (existing->directory || host_read_only(existing->host)) return fail(r, error_access_denied);
        if (must_not_exist) return fail(r, error_file_exists);
        std::error_code ec;
        // The size has to be taken before the open below, which truncates the file and with it the
        // only record of how many clusters it held.
        old_size = uint32_t(fs::file_size(existing->host, ec));
        host = existing->host;
    } else {
        auto name = new_host_name(leaf);
        if (!name) return fail(r, error_path_not_found);
        host = host_join(*dir, *name);
    }
    // A table entry is found before the host file is touched, so a full table does not cost an
    // existing file its contents.
    int i = new_sft();
    if (i < 0) return fail(r, error_too_many_files);
    // A new name must be new on the host too: an entry DOS does not see
    // (a link leading out of the drive, a name that is no 8.3 name in
    // another spelling) is never written through.
    int fd = existing ? ::open(host.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC)
                      : ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(r, error_access_denied);
    // The listings are told of each change made here, so that later lookups find the new name.
    if (!existing) drives_.listings().added(host, false);
    // A truncated file gives back its old clusters; for a new file old_size is 0. The data written
    // later is charged in write_sft.
    d.free_clusters() += d.clusters_for(old_size);
    OpenFile f;
    f.fd = fd;
    f.drive = drive;
    f.key = leaf.key;
    f.access = access_both;
    open_handle(r, i, std::move(f));
}

void Dos::open_file(cpu::regs &r) {
    uint8_t access = r.al() & open_access_mask;
    if (access > access_both) return fail(r, error_invalid_access);
    auto p = resolve(r.ds, r.dx);
    if (p.error) return fail(r, p.error);
    if (p.path.device != Device::none) {
        open_device(p.path.device, access, r);
        return;
    }
    if (p.path.is_root() || has_wildcards(p.path.parts.back().key)) return fail(r, error_file_not_found);
    int drive = p.path.drive;
    if (!lookup_media(r, drive, false, error_file_not_found)) return;
    Drive &d = drives_[drive];
    auto dir = drives_.listings().folder(*d.folder, p.path.parts, p.path.parts.size() - 1);
    if (!dir) return fail(r, error_path_not_found);
    auto e = drives_.listings().find(*d.folder, *dir, p.path.parts.back());
    if (!e) return fail(r, error_file_not_found);
    if (e->directory) return fail(r, error_access_denied);
    // Refused from the permission bit rather than left to the host's open, which could succeed for
    // a privileged process.
    if (access != access_read && host_read_only(e->host)) return fail(r, error_access_denied);
    int i = new_sft();
    if (i < 0) return fail(r, error_too_many_files);
    int flags = access == access_read ? O_RDONLY : access == access_write ? O_WRONLY : O_RDWR;
    int fd = ::open(e->host.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return fail(r, error_access_denied);
    // The size comes from the open descriptor. It is then kept in the table entry, where seeks
    // from the end and the cluster accounting use it.
    struct stat st {};
    ::fstat(fd, &st);
    OpenFile f;
    f.fd = fd;
    f.drive = drive;
    f.key = e->key;
    f.access = access;
    f.size = uint32_t(st.st_size);
    open_handle(r, i, std::move(f));
}

// Takes over the descriptor in file: it ends up in the table, or is closed here when the process
// has no free handle. Callers must not close it after this call. The entry is filled before
// new_handle adds its first reference.
void Dos::open_handle(cpu::regs &r, int sft, OpenFile file) {
    OpenFile &f = sft_[std::size_t(sft)];
    f = std::move(file);
    f.info = uint16_t((f.drive & devinfo_drive_mask) | devinfo_file_unwritten);
    int h = new_handle(sft);
    if (h < 0) {
        ::close(f.fd);
        f = OpenFile{};
        return fail(r, error_too_many_files);
    }
    r.ax = uint16_t(h);
    succeed(r);
}

void Dos::close_handle(cpu::regs &r) {
    int i = sft_of(r.bx);
    if (i < 0) return fail(r, error_invalid_handle);
    // The index was read from this byte, so it is overwritten only after sft_of. Marking the
    // handle unused first and then releasing leaves other handles on the same entry working.
    machine_.write8((uint32_t(current_psp_) << 4) + psp_off_handles + r.bx, handle_unused);
    release_sft(i);
    succeed(r);
}

void Dos::read_handle(cpu::regs &r) {
    // The copy is made before anything changes the registers, as the console's line input needs
    // them as they were on entry.
    cpu::regs entry = r;
    int i = sft_of(r.bx);
    if (i < 0) return fail(r, error_invalid_handle);
    if (sft_[std::size_t(i)].access == access_write) return fail(r, error_access_denied);
    uint32_t a = machine_.linear(r.ds, r.dx, r.cx);
    int64_t n = read_sft(i, machine_.memory() + a, r.cx, entry);
    // A negative result is an error code with its sign turned: -5 becomes AX=5 with the failure
    // set. A short or zero count is a success.
    if (n < 0) return fail(r, uint16_t(-n));
    r.ax = uint16_t(n);
    succeed(r);
}

// Mirrors read_handle. A count in AX lower than CX is how the program learns that the disk is
// full; CX=0 is passed on because it sets the file's size.
void Dos::write_handle(cpu::regs &r) {
    int i = sft_of(r.bx);
    if (i < 0) return fail(r, error_invalid_handle);
    if (sft_[std::size_t(i)].access == access_read) return fail(r, error_access_denied);
    uint32_t a = machine_.linear(r.ds, r.dx, r.cx);
    int64_t n = write_sft(i, machine_.memory() + a, r.cx);
    if (n < 0) return fail(r, uint16_t(-n));
    r.ax = uint16_t(n);
    succeed(r);
}

void Dos::seek_handle(cpu::regs &r) {
    OpenFile *f = file_of(r, r.bx);
    if (!f) return;
    // CX:DX is a signed 32-bit distance. From position 10, a move of -20 (FFFF:FFECh) gives
    // FFFFFFF6h, returned as DX=FFFFh and AX=FFF6h. Nothing is checked against the file's size, so
    // positions past the end are accepted.
    int32_t offset = int32_t((uint32_t(r.cx) << 16) | r.dx);
    uint32_t base;
    switch (r.al()) {
    case seek_set: base = 0; break;
    case seek_cur: base = f->position; break;
    case seek_end: base = f->size; break;
    default: return fail(r, error_invalid_function);
    }
    // quirk: a position before the start wraps to a large one, as DOS keeps it unsigned.
    f->position = f->device == Device::none ? uint32_t(base + uint32_t(offset)) : 0;
    r.dx = uint16_t(f->position >> 16);
    r.ax = uint16_t(f->position);
    succeed(r);
}

void Dos::delete_file(cpu::regs &r) {
    auto p = resolve(r.ds, r.dx);
    if (p.error) return fail(r, p.error);
    if (p.path.device != Device::none || p.path.is_root()) return fail(r, error_access_denied);
    if (has_wildcards(p.path.parts.back().key)) return fail(r, error_file_not_found);
    int drive = p.path.drive;
    if (!lookup_media(r, drive, true, error_file_not_found)) return;
    Drive &d = drives_[drive];
    auto dir = drives_.listings().folder(*d.folder, p.path.parts, p.path.parts.size() - 1);
    if (!dir) return fail(r, error_path_not_found);
    auto e = drives_.listings().find(*d.folder, *dir, p.path.parts.back());
    if (!e) return fail(r, error_file_not_found);
    if (e->directory || host_read_only(e->host)) return fail(r, error_access_denied);
    std::error_code ec;
    // The size is read while the file still exists, since its clusters are returned to the count
    // after the removal.
    uint64_t size = fs::file_size(e->host, ec);
    if (!fs::remove(e->host, ec) || ec) return fail(r, error_access_denied);
    drives_.listings().removed(e->host);
    // The sum is capped at the disk's capacity, because the host file may be larger than the
    // clusters it was counted for.
    d.free_clusters() = std::min<uint32_t>(d.free_clusters() + d.clusters_for(size), d.geometry.total_clusters);
    succeed(r);
}

void Dos::rename_file(cpu::regs &r) {
    auto from = resolve(r.ds, r.dx);
    if (from.error) return fail(r, from.error);
    auto to = resolve(r.es, r.di);
    // For the new name, "file not found" would mislead the program into doubting the old one, so
    // it becomes "access denied".
    if (to.error) return fail(r, to.error == error_file_not_found ? error_access_denied : to.error);
    if (from.path.device != Device::none || to.path.device != Device::none) return fail(r, error_access_denied);
    if (from.path.is_root() || to.path.is_root()) return fail(r, error_access_denied);
    if (from.path.drive != to.path.drive) return fail(r, error_not_same_device);
    if (has_wildcards(from.path.parts.back().key) || has_wildcards(to.path.parts.back().key))
        return fail(r, error_file_not_found);
    int drive = from.path.drive;
    if (!lookup_media(r, drive, true, error_file_not_found)) return;
    Drive &d = drives_[drive];
    auto from_dir = drives_.listings().folder(*d.folder, from.path.parts, from.path.parts.size() - 1);
    if (!from_dir) return fail(r, error_path_not_found);
    auto e = drives_.listings().find(*d.folder, *from_dir, from.path.parts.back());
    if (!e) return fail(r, error_file_not_found);
    auto to_dir = drives_.listings().folder(*d.folder, to.path.parts, to.path.parts.size() - 1);
    if (!to_dir) return fail(r, error_path_not_found);
    // A folder can be renamed in place but not moved to another folder; plain files may move
    // anywhere on the same drive.
    if (e->directory && *to_dir != *from_dir) return fail(r, error_access_denied);
    auto clash = drives_.listings().find(*d.folder, *to_dir, to.path.parts.back());
    // Finding the entry itself under the new name is no clash, so a rename to the same DOS name
    // goes through.
    if (clash && clash->host != e->host) return fail(r, error_access_denied);
    auto name = new_host_name(to.path.parts.back());
    if (!name) return fail(r, error_access_denied);
    std::error_code ec;
    // The host's rename replaces an existing target silently, hence the check before it.
    // symlink_status looks at the link itself, so even a link that leads nowhere counts as
    // existing.
    HostPath target = host_join(*to_dir, *name);
    // An entry DOS does not see is not replaced either.
    if (!clash && fs::exists(fs::symlink_status(target, ec))) return fail(r, error_access_denied);
    fs::rename(e->host, target, ec);
    if (ec) return fail(r, error_access_denied);
    drives_.listings().renamed(e->host, target, e->directory);
    succeed(r);
}

void Dos::attributes(cpu::regs &r) {
    bool set = r.al() == 1;
    if (r.al() > 1) return fail(r, error_invalid_function);
    auto p = resolve(r.ds, r.dx);
    if (p.error) return fail(r, p.error);
    if (p.path.device != Device::none) {
        r.cx = 0;
        return succeed(r);
    }
    if (p.path.is_root() || has_wildcards(p.path.parts.back().key)) return fail(r, error_file_not_found);
    int drive = p.path.drive;
    // Asking for attributes needs the medium for reading only, so it works on a write-protected
    // disk; setting them does not.
    if (!lookup_media(r, drive, set, error_file_not_found)) return;
    Drive &d = drives_[drive];
    auto dir = drives_.listings().folder(*d.folder, p.path.parts, p.path.parts.size() - 1);
    if (!dir) return fail(r, error_path_not_found);
    auto e = drives_.listings().find(*d.folder, *dir, p.path.parts.back());
    if (!e) return fail(r, error_file_not_found);
    if (!set) {
        r.cx = attributes_of(*e);
        r.ax = r.cx;
        return succeed(r);
    }
    // The volume and directory bits cannot be given to an existing entry, and the request is
    // refused before anything changes.
    if (r.cx & (attr_volume | attr_directory)) return fail(r, error_access_denied);
    // Of the attributes only read-only has a host counterpart; hidden,
    // system and archive are taken and not kept.
    if (!e->directory) {
        std::error_code ec;
        fs::permissions(e->host, fs::perms::owner_write,
                        (r.cx & attr_read_only) ? fs::perm_options::remove : fs::perm_options::add, ec);
    }
    succeed(r);
}

void Dos::ioctl(cpu::regs &r) {
    switch (r.al()) {
    case 0x00: {  // get device information
        OpenFile *f = file_of(r, r.bx);
        if (!f) return;
        r.dx = f->info;
        r.ax = f->info;
        return succeed(r);
    }
    case 0x01: {  // set device information: only the raw bit of a device
        OpenFile *f = file_of(r, r.bx);
        if (!f) return;
        // Files have no raw mode, and DH must be 0 because only the low byte can be set. The bit
        // lives in the shared table entry, so it also changes duplicates of the handle.
        if (r.dh() != 0 || f->device == Device::none) return fail(r, error_invalid_function);
        f->info = uint16_t((f->info & ~devinfo_raw) | (r.dl() & devinfo_raw));
        return succeed(r);
    }
    case 0x06:    // input status
    case 0x07: {  // output status
        OpenFile *f = file_of(r, r.bx);
        if (!f) return;
        bool ready = true;
        if (r.al() == 0x06 && f->device == Device::con) ready = console_peek(fn::ioctl).has_value();
        // A file is ready for input until its position reaches its size; at the end AL is 00h.
        // Output status leaves ready at true.
        if (r.al() == 0x06 && f->device == Device::none) ready = f->position < f->size;
        r.set_al(ready ? 0xFF : 0x00);
        return succeed(r);
    }
    case 0x08: {  // removable media: AX 0 removable, 1 fixed
        // BL counts drives from 1 with 0 for the current one, while the drive table counts from 0:
        // BL=3 is index 2, drive C.
        int drive = r.bl() == 0 ? drives_.current() : r.bl() - 1;
        if (!drives_.valid(drive)) return fail(r, error_invalid_drive);
        r.ax = drives_[drive].kind == DriveKind::floppy ? 0 : 1;
        return succeed(r);
    }
    case 0x09: {  // remote drive: none are
        int drive = r.bl() == 0 ? drives_.current() : r.bl() - 1;
        if (!drives_.valid(drive)) return fail(r, error_invalid_drive);
        r.dx = 0;
        return succeed(r);
    }
    case 0x0E:  // logical drive map: one letter per drive
        r.set_al(0);
        return succeed(r);
    default:
        return fail(r, error_invalid_function);
    }
}

// Both forms make two handles share one table entry, and with it the position and the raw bit. The
// first picks the lowest free handle, the second uses the number in CX and closes what was open
// there.
void Dos::duplicate(cpu::regs &r, bool onto) {
    int i = sft_of(r.bx);
    if (i < 0) return fail(r, error_invalid_handle);
    if (!onto) {
        int h = new_handle(i);
        if (h < 0) return fail(r, error_too_many_files);
        r.ax = uint16_t(h);
        return succeed(r);
    }
    if (r.cx >= psp_handles) return fail(r, error_invalid_handle);
    // Without this exit, duplicating a handle onto itself would release its only reference and
    // close the file just before reusing the entry.
    if (r.cx == r.bx) return succeed(r);
    uint32_t slot = (uint32_t(current_psp_) << 4) + psp_off_handles + r.cx;
    int old = sft_of(r.cx);
    // If CX already shares BX's entry, the count falls from 2 to 1 and rises to 2 again; BX's own
    // reference keeps the file open meanwhile.
    if (old >= 0) release_sft(old);
    machine_.write8(slot, uint8_t(i));
    ++sft_[std::size_t(i)].refs;
    succeed(r);
}

void Dos::make_directory(cpu::regs &r) {
    auto p = resolve(r.ds, r.dx);
    if (p.error) return fail(r, p.error == error_file_not_found ? error_path_not_found : p.error);
    if (p.path.is_root() || p.path.device != Device::none) return fail(r, error_access_denied);
    if (has_wildcards(p.path.parts.back().key)) return fail(r, error_path_not_found);
    int drive = p.path.drive;
    if (!lookup_media(r, drive, true, error_path_not_found)) return;
    Drive &d = drives_[drive];
    auto dir = drives_.listings().folder(*d.folder, p.path.parts, p.path.parts.size() - 1);
    if (!dir) return fail(r, error_path_not_found);
    if (drives_.listings().find(*d.folder, *dir, p.path.parts.back())) return fail(r, error_access_denied);
    // A folder is counted as one cluster, so a full disk refuses it. remove_directory gives that
    // one cluster back.
    if (d.free_clusters() == 0) return fail(r, error_access_denied);
    auto name = new_host_name(p.path.parts.back());
    if (!name) return fail(r, error_path_not_found);
    std::error_code ec;
    HostPath made = host_join(*dir, *name);
    if (!fs::create_directory(made, ec) || ec) return fail(r, error_access_denied);
    drives_.listings().added(made, true);
    --d.free_clusters();
    succeed(r);
}

void Dos::remove_directory(cpu::regs &r) {
    auto p = resolve(r.ds, r.dx);
    if (p.error) return fail(r, p.error == error_file_not_found ? error_path_not_found : p.error);
    if (p.path.device != Device::none) return fail(r, error_path_not_found);
    if (p.path.is_root()) return fail(r, error_access_denied);
    int drive = p.path.drive;
    if (!lookup_media(r, drive, true, error_path_not_found)) return;
    Drive &d = drives_[drive];
    auto dir = drives_.listings().folder(*d.folder, p.path.parts, p.path.parts.size() - 1);
    if (!dir) return fail(r, error_path_not_found);
    auto e = drives_.listings().find(*d.folder, *dir, p.path.parts.back());
    if (!e || !e->directory) return fail(r, error_path_not_found);
    // The current directory of its drive cannot go.
    std::vector<std::string> keys;
    for (const auto &n : p.path.parts) keys.push_back(n.key);
    // Comparing the path with the start of the current directory also protects the parents: with
    // A\B current, removing A fails just as removing A\B does.
    if (d.cwd.size() >= keys.size() && std::equal(keys.begin(), keys.end(), d.cwd.begin()))
        return fail(r, error_current_directory);
    std::error_code ec;
    // Emptiness is judged on the host, so files whose names DOS does not show still keep the
    // folder from being removed.
    if (!fs::is_empty(e->host, ec) || ec) return fail(r, error_access_denied);
    // Removing a link would delete the link and not the folder behind it, so a linked folder is
    // refused.
    if (fs::is_symlink(e->host, ec) || !fs::remove(e->host, ec) || ec) return fail(r, error_access_denied);
    drives_.listings().removed(e->host);
    d.free_clusters() = std::min<uint32_t>(d.free_clusters() + 1, d.geometry.total_clusters);
    succeed(r);
}

void Dos::get_directory(cpu::regs &r) {
    int drive = r.dl() == 0 ? drives_.current() : r.dl() - 1;
    if (!drives_.valid(drive)) return fail(r, error_invalid_drive);
    // The result has no drive letter and no leading backslash, so in the root it is an empty
    // string.
    std::string s;
    for (const auto &k : drives_[drive].cwd) {
        if (!s.empty()) s += '\\';
        s += k;
    }
    // At most 63 characters are kept, which leaves the last of the 64 bytes for the terminator.
    if (s.size() >= cwd_max_bytes) s.resize(cwd_max_bytes - 1);
    put_asciiz(r.ds, r.si, s);
    r.ax = 0x0100;  // DOS leaves 0100h in AX
    succeed(r);
}

// Sets up a search and lets find_next deliver the first match. All the state a program needs to go
// on is in its DTA: pattern, wanted attributes, next index and search number. A program can
// therefore run several searches by switching DTAs.
void Dos::find_first(cpu::regs &r) {
    auto p = resolve(r.ds, r.dx, true);
    if (p.error) return fail(r, p.error == error_file_not_found ? error_no_more_files : p.error);
    if (p.path.is_root() || p.path.device != Device::none) return fail(r, error_no_more_files);
    int drive = p.path.drive;
    if (!lookup_media(r, drive, false, error_no_more_files)) return;
    Drive &d = drives_[drive];
    auto dir = drives_.listings().folder(*d.folder, p.path.parts, p.path.parts.size() - 1);
    if (!dir) return fail(r, error_path_not_found);
    // Dropping the oldest search keeps the newest at the end of the list, which the index
    // calculation in find_next relies on.
    if (searches_.size() >= max_searches) searches_.erase(searches_.begin());
    searches_.push_back(Search{drives_.listings().entries(*d.folder, *dir)});
    uint32_t dta = machine_.linear(dta_.seg, dta_.off, dta_bytes);
    std::string pattern = fcb_form(p.path.parts.back().key);
    machine_.write8(dta + dta_off_drive, uint8_t(drive + 1));
    for (int i = 0; i < fcb_name_bytes; ++i) machine_.write8(dta + dta_off_pattern + uint32_t(i), uint8_t(pattern[std::size_t(i)]));
    machine_.write8(dta + dta_off_search_attr, uint8_t(r.cx));
    machine_.write16(dta + dta_off_next, 0);
    // Search numbers count up; the list keeps the newest, so the number
    // minus the list's first number is the index.
    static_assert(max_searches < 0x8000);
    // The number goes up exactly once for each search added, so the newest entry and
    // search_serial_ belong together. It may wrap past FFFFh.
    search_serial_ = uint16_t(search_serial_ + 1);
    machine_.write16(dta + dta_off_search, search_serial_);
    find_next(r);
    // A search for an exact name that finds nothing is reported as "file not found" (2) rather
    // than "no more files" (18).
    if (r.carry() && r.ax == error_no_more_files && !has_wildcards(p.path.parts.back().key))
        r.ax = error_file_not_found;
}

void Dos::find_next(cpu::regs &r) {
    uint32_t dta = machine_.linear(dta_.seg, dta_.off, dta_bytes);
    uint16_t serial = machine_.read16(dta + dta_off_search);
    // The age is how many searches were started after this one. With 64 remembered, newest number
    // 70 and 68 in the DTA, the age is 2 and the index 61. The 16-bit subtraction survives a wrap:
    // 1 minus FFFFh is 2. An age outside the list means the search was forgotten or never existed.
    uint16_t age = uint16_t(search_serial_ - serial);
    if (age >= searches_.size()) return fail(r, error_no_more_files);
    const Search &s = searches_[searches_.size() - 1 - age];
    std::string pattern(fcb_name_bytes, ' ');
    for (int i = 0; i < fcb_name_bytes; ++i) pattern[std::size_t(i)] = char(machine_.read8(dta + dta_off_pattern + uint32_t(i)));
    uint8_t want = machine_.read8(dta + dta_off_search_attr);
    // Only a request for the label alone ends here; other bits together with it go on to the
    // normal search.
    if (want == attr_volume) return fail(r, error_no_more_files);  // the disks have no volume label
    const std::vector<HostEntry> &entries = *s.entries;
    for (uint16_t i = machine_.read16(dta + dta_off_next); i < entries.size(); ++i) {
        const HostEntry &e = entries[i];
        if (!fcb_match(pattern, e.key)) continue;
        // Plain files always match; folders only when asked for.
        if (e.directory && !(want & attr_directory)) continue;
        // One look at the host gives the attributes, the size and the time.
        struct stat st {};
        // If the host file has gone since the listing, st stays zeroed: the entry is still
        // returned, with size 0 and the date 1 January 1980.
        bool known = ::stat(e.host.c_str(), &st) == 0;
        uint8_t attr = e.directory ? attr_directory
                                   : uint8_t(attr_archive | (known && !(st.st_mode & S_IWUSR) ? attr_read_only : 0));
        uint64_t size = e.directory ? 0 : uint64_t(st.st_size);
        uint16_t time = 0, date = 0;
        dos_time(st.st_mtime, time, date);
        // The index after this match is stored, so the next call resumes there and does not return
        // the same entry again.
        machine_.write16(dta + dta_off_next, uint16_t(i + 1));
        machine_.write8(dta + dta_off_attr, attr);
        machine_.write16(dta + dta_off_time, time);
        machine_.write16(dta + dta_off_date, date);
        // The 32-bit size goes out as two words, low word first: 100000 bytes are stored as 86A0h
        // and 0001h.
        machine_.write16(dta + dta_off_size, uint16_t(size));
        machine_.write16(dta + dta_off_size + 2, uint16_t(size >> 16));
        // The name field holds 8 + 1 + 3 characters and a zero. Clearing it first and copying at
        // most 12 characters removes the previous name and guarantees the terminator.
        for (uint32_t k = 0; k < 13; ++k) machine_.write8(dta + dta_off_name + k, 0);
        for (std::size_t k = 0; k < e.key.size() && k < 12; ++k)
            machine_.write8(dta + dta_off_name + uint32_t(k), uint8_t(e.key[k]));
        r.ax = 0;
        return succeed(r);
    }
    // Leaving the index at the end makes further calls with this DTA fail the same way.
    machine_.write16(dta + dta_off_next, uint16_t(entries.size()));
    fail(r, error_no_more_files);
}

void Dos::file_time(cpu::regs &r) {
    OpenFile *f = file_of(r, r.bx);
    if (!f) return;
    if (r.al() > 1) return fail(r, error_invalid_function);
    // A device reports zero for both words, and a request to set its time succeeds without effect.
    if (f->device != Device::none) {
        if (r.al() == 0) r.cx = r.dx = 0;
        return succeed(r);
    }
    if (r.al() == 0) {
        struct stat st {};
        ::fstat(f->fd, &st);
        dos_time(st.st_mtime, r.cx, r.dx);
        return succeed(r);
    }
    struct timespec times[2];
    // Both the access and the modification time are set, with the fraction of a second cleared,
    // since the DOS words carry neither.
    times[0].tv_sec = times[1].tv_sec = host_time(r.cx, r.dx);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::futimens(f->fd, times);
    succeed(r);
}

void Dos::disk_free(cpu::regs &r) {
    int drive = r.dl() == 0 ? drives_.current() : r.dl() - 1;
    if (!drives_.valid(drive)) {
        // This function reports failure through AX alone, so neither fail nor succeed is called
        // and the other registers stay as they were.
        r.ax = free_space_invalid_drive;
        return;
    }
    Media m = check_media(drive, Area::fat, false);
    if (m != Media::ok) {
        r.ax = free_space_invalid_drive;
        return;
    }
    // The free clusters are counted again before they are reported.
    drives_.recount(drive);
    Drive &d = drives_[drive];
    // The program multiplies the registers: 4 sectors per cluster, 1000 free clusters and 512
    // bytes per sector make 2048000 bytes free. DX in place of BX gives the disk's whole size.
    r.ax = d.geometry.sectors_per_cluster;
    r.bx = uint16_t(d.free_clusters());
    r.cx = d.geometry.bytes_per_sector;
    r.dx = d.geometry.total_clusters;
}

}  // namespace vm::dosvm
