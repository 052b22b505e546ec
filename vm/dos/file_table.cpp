// The file table and the file services (file_table.h).
//
// Every access first asks the drive for its medium: an empty floppy drive
// raises INT 24h "not ready", a write to a protected disk "write protect".
// When the handler answers ignore, the call goes on as documented at
// check_media's callers: a name lookup finds nothing (2, or 3 for a folder,
// 18 for a search, FFFFh for 36h), a data read gives 0 bytes, a data write
// reports its bytes as written and writes nothing.
#include "vm/dos/file_table.h"

#include <algorithm>
#include <cstring>

#include "platform/dos.h"
#include "vm/dos/interface.h"

namespace vm::dosvm {

namespace fs = std::filesystem;

namespace {

// limit: searches remembered at once; the one used least recently is
// forgotten, so a long search that goes on among many short ones (a look
// at each file it finds) stays.
constexpr std::size_t max_searches = 64;

constexpr uint16_t cwd_max_bytes = 64;     // 47h's buffer
// These three match the values 3Dh takes in the low bits of AL, so `open` can refuse a request
// with one comparison against `access_both`, the largest of them.
constexpr uint8_t access_read = 0, access_write = 1, access_both = 2;
constexpr uint8_t open_access_mask = 0x07;
constexpr uint8_t open_no_inherit = 0x80;
// The attributes 3Ch and 5Bh give a file they make (CX); a new or written
// file has the archive bit besides.
constexpr uint8_t create_attribute_mask = attr_read_only | attr_hidden | attr_system;

constexpr uint8_t seek_set = 0, seek_cur = 1, seek_end = 2;

}  // namespace

// ---- handles and the file table ------------------------------------------------

// A device's information word when it is opened: its driver's attribute
// high byte, then device, input not at its end, and its own bits (as DOS
// 3.3's drivers give them: CON 80D3h, NUL 80C4h, CLOCK$ 80C8h, AUX 80C0h,
// PRN A0C0h).
uint16_t device_info(Device d) {
    // The two words are built apart and joined at the end: `attr` gives the high byte, `info` the
    // low one. PRN, for example, gets A0h from its driver attribute and C0h from the bits every
    // device shares, A0C0h together. CON adds 13h to that C0h through its three own bits, which
    // makes D3h.
    uint16_t attr = devattr_character;
    uint16_t info = devinfo_device | devinfo_eof_open;
    switch (d) {
    case Device::con: info |= devinfo_special | devinfo_stdin | devinfo_stdout; break;
    case Device::nul: info |= devinfo_nul; break;
    case Device::clock: info |= devinfo_clock; break;
    case Device::prn: attr |= devattr_output_until_busy; break;
    default: break;
    }
    // The mask keeps low bits of the driver attribute from mixing with the information bits, which
    // have other meanings in the same places.
    return uint16_t((attr & 0xFF00) | info);
}

// The standard devices enter the table only with `reset()`, so that has to run before a program
// gets handles. The console and critical error functions in `links` may be left empty: each is
// tested before it is called.
FileTable::FileTable(Machine &machine, Drives &drives, Links links)
    : machine_(machine), drives_(drives), links_(std::move(links)) {}

// Fills entries 0 to 2 with CON, AUX and PRN and forgets all searches. Clearing an entry drops its
// file object without calling `close()`, so this is for a start, not for the end of a program.
void FileTable::reset() {
    for (auto &f : sft_) f = OpenFile{};
    auto device = [&](int i, Device d, const char *key, uint16_t info, int refs) {
        OpenFile &f = sft_[std::size_t(i)];
        f.device = d;
        f.key = key;
        f.info = info;
        f.access = access_both;
        f.refs = refs;
    };
    // The counts 3, 1 and 1 stand for the five handles `give_standard_handles` writes, which
    // counts nothing itself: handles 0 to 2 name entry 0, handle 3 entry 1 and handle 4 entry 2.
    // Change one side and the other must follow, or a device is released too early or never.
    device(0, Device::con, "CON", device_info(Device::con), 3);
    device(1, Device::aux, "AUX", device_info(Device::aux), 1);
    device(2, Device::prn, "PRN", device_info(Device::prn), 1);
    searches_.clear();
}

// Finds a program's handle table through the size and far pointer in its PSP, not at a fixed
// place, since a program may have a larger table elsewhere. Slots from `at` up to `count` may be
// used; callers compare the handle with `count` first.
FileTable::HandleTable FileTable::handle_table(uint16_t psp) const {
    // The PSP is a guest's value (function 50h sets any): its fields and
    // the table they point at are reached as the machine's memory is, and
    // one past the first megabyte stops the run.
    uint32_t fields = machine_.linear(psp, psp_off_handles, psp_off_handle_ptr + 4 - psp_off_handles);
    // The range asked for above starts at the handles, so that one request covers table, count and
    // pointer. Taking the offset off again gives the PSP's own address, which the field offsets
    // count from.
    uint32_t psp_at = fields - psp_off_handles;
    uint16_t count = machine_.read16(psp_at + psp_off_handle_count);
    uint16_t off = machine_.read16(psp_at + psp_off_handle_ptr);
    uint16_t seg = machine_.read16(psp_at + psp_off_handle_ptr + 2);
    return {machine_.linear(seg, off, count), count};
}

uint32_t FileTable::job_file_table(uint16_t psp) const { return handle_table(psp).at; }

void FileTable::give_standard_handles(uint16_t psp) {
    // The PSP's own table of 20.
    uint32_t a = machine_.linear(psp, 0, psp_bytes);
    machine_.write16(a + psp_off_handle_count, psp_handles);
    machine_.write16(a + psp_off_handle_ptr, psp_off_handles);
    machine_.write16(a + psp_off_handle_ptr + 2, psp);
    // Asked for only now, because `job_file_table` follows the count and pointer just written.
    // Before that it would give whatever table the PSP named earlier.
    uint32_t jft = job_file_table(psp);
    const uint8_t handles[] = {0, 0, 0, 1, 2};
    // Handles 0 to 4 get entries 0, 0, 0, 1 and 2; handles 5 to 19 are marked unused, which
    // `new_handle` needs in order to give them out.
    for (uint16_t h = 0; h < psp_handles; ++h) machine_.write8(jft + h, h < sizeof handles ? handles[h] : handle_unused);
}

// Turns a handle into the index of its entry, or -1. The slot's byte lies in guest memory and can
// hold anything, so besides the unused mark it is checked against the table's size and for an
// entry in use. A result of 0 or more can index `sft_` directly.
int FileTable::sft_of(uint16_t psp, uint16_t handle) const {
    HandleTable t = handle_table(psp);
    if (handle >= t.count) return -1;
    uint8_t i = machine_.read8(t.at + handle);
    if (i == handle_unused || i >= sft_entries || sft_[i].refs == 0) return -1;
    return i;
}

// On true one more reference is already counted, and it has to be given back through `release_sft`
// by whichever slot gets the index. On false nothing has changed: the index is out of range, its
// entry is free, or the file was opened not to be inherited.
bool FileTable::inherit(uint8_t index) {
    if (index >= sft_entries || sft_[index].refs == 0 || sft_[index].no_inherit) return false;
    ++sft_[index].refs;
    return true;
}

// Gives back every reference the program holds, at its end. An entry shared with another program
// only loses a count here and stays open for the other. Errors from closing files are dropped, as
// there is no caller left to take them.
void FileTable::close_all(uint16_t psp) {
    HandleTable t = handle_table(psp);
    for (uint16_t h = 0; h < t.count; ++h) {
        uint8_t i = machine_.read8(t.at + h);
        // The slot is marked unused even when its byte names no live entry, so the table ends up
        // empty whatever the program had written into it.
        machine_.write8(t.at + h, handle_unused);
        if (i != handle_unused && i < sft_entries && sft_[i].refs > 0) release_sft(i);
    }
    // The files its FCBs opened go with it.
    for (int i = 0; i < sft_entries; ++i)
        if (sft_[std::size_t(i)].refs > 0 && sft_[std::size_t(i)].fcb_owner == psp) release_sft(i);
}

Result<uint32_t> FileTable::write_handle_bytes(uint16_t psp, uint16_t handle, const uint8_t *data, std::size_t n) {
    int sft = sft_of(psp, handle);
    if (sft < 0) return Result<uint32_t>::failed(error_invalid_handle);
    return write_sft(sft, data, n);
}

Result<uint32_t> FileTable::read_handle_bytes(uint16_t psp, uint16_t handle, uint8_t *data, std::size_t n,
                                              cpu::regs &entry) {
    int sft = sft_of(psp, handle);
    if (sft < 0) return Result<uint32_t>::failed(error_invalid_handle);
    // `read_sft` does not look at the access mode, so each way into it has to test this first, as
    // `read` and `read_entry` do.
    if (sft_[std::size_t(sft)].access == access_write) return Result<uint32_t>::failed(error_access_denied);
    return read_sft(sft, data, n, entry);
}

// A handle that is closed or out of range counts as not redirected; only a live entry other than
// CON does.
bool FileTable::redirected(uint16_t psp, uint16_t handle) const {
    int sft = sft_of(psp, handle);
    return sft >= 0 && sft_[std::size_t(sft)].device != Device::con;
}

// A file is ready while its position lies before its size, so at the end of the file, and past it
// after a seek, the answer is false. Devices other than CON are ready at any time, and CON is not
// when no `console_ready` is linked.
bool FileTable::input_ready(uint16_t psp, uint16_t handle) {
    OpenFile *f = file_of(psp, handle);
    if (!f) return false;
    if (f->device == Device::con) return links_.console_ready && links_.console_ready();
    if (f->device == Device::none) return f->position < f->size;
    return true;
}

// Takes the lowest unused slot, as programs rely on: closing handle 1 and duplicating another
// handle puts the copy at 1 when 0 is in use. The slot and the count change together. At -1
// neither has changed, so a caller that has just filled the entry must empty it.
int FileTable::new_handle(uint16_t psp, int sft) {
    HandleTable t = handle_table(psp);
    for (uint16_t h = 0; h < t.count; ++h) {
        if (machine_.read8(t.at + h) == handle_unused) {
            machine_.write8(t.at + h, uint8_t(sft));
            ++sft_[std::size_t(sft)].refs;
            return h;
        }
    }
    return -1;
}

// Finds a free entry but does not reserve it: it stays free until its `refs` is raised, by
// `new_handle` or by `open_fcb_entry`. A second call before that gives the same index.
int FileTable::new_sft() {
    for (int i = 0; i < sft_entries; ++i)
        if (sft_[std::size_t(i)].refs == 0) return i;
    return -1;
}

// Gives back one reference. With 3 references the count drops to 2 and the file stays open; only
// the last one closes the file and frees the entry. The entry is emptied even when closing fails,
// so the error returned is a report and the call cannot be repeated.
uint16_t FileTable::release_sft(int index) {
    OpenFile &f = sft_[std::size_t(index)];
    if (f.refs == 0 || --f.refs > 0) return 0;
    uint16_t error = f.file ? f.file->close() : 0;
    f = OpenFile{};
    return error;
}

OpenFile *FileTable::file_of(uint16_t psp, uint16_t handle) {
    int i = sft_of(psp, handle);
    return i < 0 ? nullptr : &sft_[std::size_t(i)];
}

// Builds the entry without counting a reference. `open_device` gets one through `new_handle`,
// while `open_fcb_entry` sets it itself.
OpenFile FileTable::device_entry(Device d, uint8_t access) {
    OpenFile f;
    f.device = d;
    f.access = access;
    f.key = device_name(d);
    f.info = device_info(d);
    return f;
}

// Each open takes an entry of its own, even for a device that is open already. CON opened by name
// thus has its own raw bit, apart from the one handles 0 to 2 share in entry 0.
uint16_t FileTable::open_device(cpu::regs &r, uint16_t psp, Device d, uint8_t access) {
    int i = new_sft();
    if (i < 0) return error_too_many_files;
    OpenFile &f = sft_[std::size_t(i)];
    f = device_entry(d, access);
    int h = new_handle(psp, i);
    if (h < 0) {
        // The entry was filled before the program's own table turned out to be full. Its `refs` is
        // still 0, and emptying it leaves no trace of the failed open.
        f = OpenFile{};
        return error_too_many_files;
    }
    r.ax = uint16_t(h);
    return 0;
}

// ---- entries of FCBs ----------------------------------------------------------------

Result<int> FileTable::open_fcb_entry(const DosPath &path, bool create, uint8_t access, uint16_t owner) {
    // The entry is put together in a local `OpenFile` and moved into the table at the very end, so
    // a volume that refuses the file leaves the table as it was.
    int i = new_sft();
    if (i < 0) return Result<int>::failed(error_too_many_files);
    OpenFile f;
    if (path.device != Device::none) {
        f = device_entry(path.device, access);
    } else {
        // The volume is used without a test here, so for a path to a file the caller must have
        // made sure that the drive has its medium.
        Volume &v = *drives_[path.drive].volume;
        auto o = create ? v.create(path.parts, false) : v.open(path.parts, access);
        if (!o.ok()) return Result<int>::failed(o.error);
        f.size = o.value.file->size();
        f.file = std::move(o.value.file);
        f.drive = path.drive;
        f.key = std::move(o.value.key);
        // A created file can be read and written whatever `access` says; the argument counts only
        // for a file that is opened.
        f.access = create ? access_both : access;
        f.info = uint16_t((f.drive & devinfo_drive_mask) | devinfo_file_unwritten);
    }
    // No handle slot will ever count this entry, so the FCB's one reference is set by hand. It
    // goes with a `release_sft`, or with `close_all` for the owner's PSP.
    f.refs = 1;
    f.fcb_owner = owner;
    // Serial 0 is skipped when the counter wraps, so no entry opened for an FCB carries it. A new
    // serial each time lets an FCB that still names a reused entry be told from the one that
    // opened it.
    if (++fcb_serial_ == 0) ++fcb_serial_;
    f.fcb_serial = fcb_serial_;
    sft_[std::size_t(i)] = std::move(f);
    return success(i);
}

// The position comes with each call, because an FCB keeps its place in its own record fields and
// not in the entry. `read_sft` then moves `position` on, but the next call sets it anew.
Result<uint32_t> FileTable::read_entry(int index, uint32_t position, uint8_t *data, std::size_t n, cpu::regs &entry) {
    OpenFile &f = sft_[std::size_t(index)];
    if (f.access == access_write) return Result<uint32_t>::failed(error_access_denied);
    f.position = position;
    return read_sft(index, data, n, entry);
}

// As with `read_entry`, the position is set first. With `n` of 0 this makes `position` the file's
// new size, by the rule in `write_sft`.
Result<uint32_t> FileTable::write_entry(int index, uint32_t position, const uint8_t *data, std::size_t n) {
    OpenFile &f = sft_[std::size_t(index)];
    if (f.access == access_read) return Result<uint32_t>::failed(error_access_denied);
    f.position = position;
    return write_sft(index, data, n);
}

// ---- names and media -------------------------------------------------------------

std::string guest_asciiz(const Machine &machine, uint16_t seg, uint16_t off, std::size_t max) {
    // Within the segment and the address space, the bytes are read at once;
    // otherwise one by one, wrapping at the segment's end as the processor does.
    uint32_t start = (uint32_t(seg) << 4) + off;
    // The quick way needs all `max` bytes to fit, not just the text. With `off` FFF0h and `max`
    // 80h the end would be 10070h, past the segment, so the slow loop runs and reads offset 0
    // after FFFFh.
    if (off + max <= 0x10000 && start + max <= memory_bytes) {
        const char *p = reinterpret_cast<const char *>(machine.memory() + start);
        return std::string(p, strnlen(p, max));
    }
    std::string s;
    for (std::size_t i = 0; i < max; ++i) {
        uint8_t b = machine.read8(machine.linear(seg, uint16_t(off + i)));
        if (b == 0) return s;
        s += char(b);
    }
    return s;  // no terminator within the limit: too long, refused by parse_path
}

void put_guest_asciiz(Machine &machine, uint16_t seg, uint16_t off, const std::string &s) {
    // The range is asked for once with the closing zero included, before the first byte is
    // written, so a text that would not fit is not left half written.
    uint32_t a = machine.linear(seg, off, s.size() + 1);
    for (std::size_t i = 0; i < s.size(); ++i) machine.write8(a + uint32_t(i), uint8_t(s[i]));
    machine.write8(a + uint32_t(s.size()), 0);
}

// Reads a path from guest memory and settles the errors the services share. The caller must look
// at `error` before it uses `path`. Several callers then change `error_file_not_found` into the
// code their own function gives.
PathResult FileTable::resolve(uint16_t seg, uint16_t off, bool wildcard_leaf) {
    PathResult p = parse_path(guest_asciiz(machine_, seg, off), drives_, wildcard_leaf);
    // A path on a drive that is not there is not found (DOS gives 15 only
    // to the calls that take a drive's number).
    if (p.error == error_invalid_drive) p.error = error_path_not_found;
    // Only a change of directory takes a folder written with its final '\'.
    if (p.error == 0 && p.path.trailing_separator && !p.path.is_root()) p.error = error_path_not_found;
    // A device is found in any folder, but the folder must be there.
    if (p.error == 0 && p.path.device != Device::none && p.path.parts.size() > 1) {
        // A name such as SUB\CON has two parts, so SUB is looked up; a bare CON has one and needs
        // no folder. This does not go through `check_media`, so an empty drive gives "path not
        // found" here without INT 24h.
        const Drive &d = drives_[p.path.drive];
        Parts folder(p.path.parts.begin(), p.path.parts.end() - 1);
        if (!d.volume || !d.volume->is_folder(folder)) p.error = error_path_not_found;
    }
    return p;
}

// Asks the handler again for as long as it answers retry, and looks at the drive afresh each
// round, so a disk put in meanwhile ends the loop with `ok`. Any answer other than retry and
// ignore counts as a failure.
Media FileTable::check_media(int drive, Area area, bool write) {
    for (;;) {
        const Drive &d = drives_[drive];
        uint8_t code;
        if (!d.ready()) {
            // "Not ready" is tested first: a drive without a medium reports that even when the
            // access is a write.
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

// Returns 0 to go on, else the error for the program. `when_ignored` must therefore not be 0, or a
// call whose error was ignored would carry on without a medium. A writing call asks twice, first
// as a read, so an empty drive is reported as a read error and only the protection as a write
// error.
uint16_t FileTable::lookup_media(int drive, bool writing, uint16_t when_ignored) {
    Media m = check_media(drive, Area::directory, false);
    if (m == Media::ok && writing) m = check_media(drive, Area::directory, true);
    if (m == Media::failed) return error_fail_on_int24;
    if (m == Media::ignored) return when_ignored;
    return 0;
}

uint8_t FileTable::critical_error(int drive, Area area, bool write, uint8_t code) {
    // With no handler linked the answer is fail, never retry, so the loop in `check_media` ends.
    return links_.critical_error ? links_.critical_error(drive, area, write, code) : dos::critical_fail;
}

// Raises a fault that was set on the drive, on the first transfer in the fault's direction. One
// set for writes lets reads pass and stays waiting. Retry gives `ok`, and the caller then does the
// real transfer.
Media FileTable::fault_check(int drive, bool write) {
    Drive &d = drives_[drive];
    if (!d.fault || d.fault->on_write != write) return Media::ok;
    uint8_t code = d.fault->code;
    d.fault.reset();  // one transfer fails; a retry goes through
    uint8_t answer = critical_error(drive, Area::data, write, code);
    if (answer == dos::critical_retry) return Media::ok;
    return answer == dos::critical_ignore ? Media::ignored : Media::failed;
}

// Reports a device error the file itself gave. Here `ok` means "try again", not that the data
// moved: the loops in `read_sft` and `write_sft` repeat the transfer on it.
Media FileTable::media_error(int drive, bool write, uint16_t error) {
    uint8_t answer = critical_error(drive, Area::data, write, device_code(error));
    if (answer == dos::critical_retry) return Media::ok;
    return answer == dos::critical_ignore ? Media::ignored : Media::failed;
}

// ---- data transfer -----------------------------------------------------------------

Result<uint32_t> FileTable::read_sft(int index, uint8_t *data, std::size_t n, cpu::regs &entry) {
    using Bytes = Result<uint32_t>;
    // All reads end here, whether from a handle or an FCB. A file's read goes through the medium,
    // then a fault set on the drive, then the file, and each of the three can raise INT 24h.
    // Access modes were checked by the caller.
    OpenFile &f = sft_[std::size_t(index)];
    if (f.device == Device::con) {
        if (!links_.read_console) return success(uint32_t(0));
        return success(uint32_t(links_.read_console(data, n, (f.info & devinfo_raw) != 0, entry)));
    }
    if (f.device == Device::clock) {
        // The clock record: days since 1 January 1980, minutes, hours,
        // hundredths, seconds.
        Clock c = clock_at(machine_.now());
        const uint8_t record[clock_record_bytes] = {uint8_t(c.days), uint8_t(c.days >> 8), c.minutes,
                                                    c.hours,         c.hundredths,         c.seconds};
        // A short read gets the front of the record: 2 bytes give just the day count, low byte
        // first. A longer one gets the record and no more. The position is not used, so each read
        // starts again at the days.
        std::size_t got = std::min(n, sizeof record);
        std::copy_n(record, got, data);
        return success(uint32_t(got));
    }
    // The other devices have no input, and 0 bytes reads as the end of a file.
    if (f.device != Device::none) return success(uint32_t(0));
    Media m = check_media(f.drive, Area::data, false);
    if (m == Media::ok) m = fault_check(f.drive, false);
    if (m == Media::failed) return Bytes::failed(error_fail_on_int24);
    if (m == Media::ignored) return success(uint32_t(0));
    Bytes done;
    // The position moves only after the loop, so a retry reads the same bytes again. Errors that
    // are not a device's leave the loop at once and go back to the program without INT 24h.
    while (is_device_error((done = f.file->read(f.position, data, n)).error)) {
        m = media_error(f.drive, false, done.error);
        if (m == Media::failed) return Bytes::failed(error_fail_on_int24);
        if (m == Media::ignored) return success(uint32_t(0));
    }
    if (done.ok()) f.position += done.value;
    return done;
}

Result<uint32_t> FileTable::write_sft(int index, const uint8_t *data, std::size_t n) {
    using Bytes = Result<uint32_t>;
    // The writing twin of `read_sft`, with one difference in what ignore means: it reports all `n`
    // bytes as written, so the program goes on as if the write had worked, while the position
    // stays where it was.
    OpenFile &f = sft_[std::size_t(index)];
    if (f.device == Device::con) {
        if (links_.write_console) links_.write_console(data, n);
        return success(uint32_t(n));
    }
    // Output to a device other than CON is dropped and reported as written in full.
    if (f.device != Device::none) return success(uint32_t(n));
    Media m = check_media(f.drive, Area::data, true);
    if (m == Media::ok) m = fault_check(f.drive, true);
    if (m == Media::failed) return Bytes::failed(error_fail_on_int24);
    if (m == Media::ignored) return success(uint32_t(n));
    // Comes after the first checks, so a write that was refused or ignored there leaves the file
    // marked as unwritten.
    f.info = uint16_t(f.info & ~devinfo_file_unwritten);
    // A write of no bytes sets the file's size to the position.
    auto transfer = [&]() -> Bytes {
        // With the position at 100 in a file of 500 bytes, a write of 0 bytes cuts it to 100; at
        // 1000 it asks for a size of 1000. `resize` gives only an error code, so there is no byte
        // count to carry.
        if (n > 0) return f.file->write(f.position, data, n);
        return Bytes::failed(f.file->resize(f.position));
    };
    Bytes done;
    while (is_device_error((done = transfer()).error)) {
        m = media_error(f.drive, true, done.error);
        if (m == Media::failed) return Bytes::failed(error_fail_on_int24);
        if (m == Media::ignored) return success(uint32_t(n));
    }
    if (done.ok()) f.position += done.value;
    // Asked of the file even after an error, since part of the data may have been written. `seek`
    // from the end and `input_ready` work from this copy of the size.
    f.size = f.file->size();
    return done;
}

// ---- the services -------------------------------------------------------------------

uint16_t FileTable::create(cpu::regs &r, uint16_t psp, bool must_not_exist) {
    auto p = resolve(r.ds, r.dx);
    // For a create, a missing name can only mean a bad path, so `error_file_not_found` becomes
    // `error_path_not_found`. `make_directory` and `remove_directory` do the same.
    if (p.error) return p.error == error_file_not_found ? error_path_not_found : p.error;
    if (p.path.device != Device::none) return open_device(r, psp, p.path.device, access_both);
    if (p.path.is_root() || has_wildcards(p.path.parts.back().key)) return error_path_not_found;
    int drive = p.path.drive;
    if (uint16_t e = lookup_media(drive, true, error_path_not_found)) return e;
    // The entry is looked for before the volume is touched. The other way round, a full table
    // would still leave a new file on the disk, or an old one replaced.
    int i = new_sft();
    if (i < 0) return error_too_many_files;
    Volume &volume = *drives_[drive].volume;
    auto o = volume.create(p.path.parts, must_not_exist);
    if (!o.ok()) return o.error;
    // Read-only, hidden or system as CX asks (the handle still writes).
    if (uint8_t attr = uint8_t(r.cx) & create_attribute_mask) volume.set_attributes(p.path.parts, attr | attr_archive);
    OpenFile f;
    f.file = std::move(o.value.file);
    f.drive = drive;
    f.key = std::move(o.value.key);
    f.access = access_both;
    return open_handle(r, psp, i, std::move(f));
}

uint16_t FileTable::open(cpu::regs &r, uint16_t psp) {
    // AL C2h, for example, asks for access 2, read and write, and bit 7 keeps the file from child
    // programs; the bits between are not looked at. An access of 3 or more is refused before the
    // name is even read.
    uint8_t access = r.al() & open_access_mask;
    if (access > access_both) return error_invalid_access;
    const bool no_inherit = r.al() & open_no_inherit;
    auto p = resolve(r.ds, r.dx);
    if (p.error) return p.error;
    if (p.path.device != Device::none) {
        uint16_t e = open_device(r, psp, p.path.device, access);
        // `open_device` knows nothing of this flag, so it is set afterwards, through the new
        // handle in AX. That handle was made a moment ago, so `sft_of` finds its entry.
        if (e == 0) sft_[std::size_t(sft_of(psp, r.ax))].no_inherit = no_inherit;
        return e;
    }
    if (p.path.is_root() || has_wildcards(p.path.parts.back().key)) return error_file_not_found;
    int drive = p.path.drive;
    if (uint16_t e = lookup_media(drive, false, error_file_not_found)) return e;
    int i = new_sft();
    if (i < 0) return error_too_many_files;
    auto o = drives_[drive].volume->open(p.path.parts, access);
    if (!o.ok()) return o.error;
    OpenFile f;
    f.size = o.value.file->size();
    f.file = std::move(o.value.file);
    f.drive = drive;
    f.key = std::move(o.value.key);
    f.access = access;
    f.no_inherit = no_inherit;
    return open_handle(r, psp, i, std::move(f));
}

// The common end of `create` and `open`: puts the file into the free entry `sft`, gives it its
// information word with the drive in the low bits, and only then takes a handle. AX is written on
// success alone.
uint16_t FileTable::open_handle(cpu::regs &r, uint16_t psp, int sft, OpenFile file) {
    OpenFile &f = sft_[std::size_t(sft)];
    f = std::move(file);
    f.info = uint16_t((f.drive & devinfo_drive_mask) | devinfo_file_unwritten);
    int h = new_handle(psp, sft);
    if (h < 0) {
        f = OpenFile{};
        return error_too_many_files;
    }
    r.ax = uint16_t(h);
    return 0;
}

uint16_t FileTable::close(cpu::regs &r, uint16_t psp) {
    int i = sft_of(psp, r.bx);
    if (i < 0) return error_invalid_handle;
    // The entry's index was read from this slot above, so the slot can be cleared only now. Other
    // handles on the same entry keep the file open, and `release_sft` then just lowers the count.
    machine_.write8(job_file_table(psp) + r.bx, handle_unused);
    // The handle is closed either way; the error says the data was not kept.
    if (uint16_t e = release_sft(i)) return e;
    return 0;
}

uint16_t FileTable::read(cpu::regs &r, uint16_t psp) {
    // The console read gets the registers as the program passed them. It works on a copy, so what
    // it changes there does not reach the program's own registers.
    cpu::regs entry = r;
    int i = sft_of(psp, r.bx);
    if (i < 0) return error_invalid_handle;
    if (sft_[std::size_t(i)].access == access_write) return error_access_denied;
    // The whole buffer of CX bytes is checked before the read, even if the file has fewer left,
    // because the data goes straight into the machine's memory.
    uint32_t a = machine_.linear(r.ds, r.dx, r.cx);
    auto n = read_sft(i, machine_.memory() + a, r.cx, entry);
    if (!n.ok()) return n.error;
    // What was read may be code a program runs next (an overlay).
    machine_.host_wrote(a, n.value);
    r.ax = uint16_t(n.value);
    return 0;
}

uint16_t FileTable::write(cpu::regs &r, uint16_t psp) {
    int i = sft_of(psp, r.bx);
    if (i < 0) return error_invalid_handle;
    if (sft_[std::size_t(i)].access == access_read) return error_access_denied;
    uint32_t a = machine_.linear(r.ds, r.dx, r.cx);
    // CX 0 is passed on like any other count, because it is how a program sets a file's size to
    // its position.
    auto n = write_sft(i, machine_.memory() + a, r.cx);
    if (!n.ok()) return n.error;
    r.ax = uint16_t(n.value);
    return 0;
}

uint16_t FileTable::seek(cpu::regs &r, uint16_t psp) {
    OpenFile *f = file_of(psp, r.bx);
    if (!f) return error_invalid_handle;
    // CX:DX is one signed 32-bit number. CX FFFFh with DX FFFEh is -2, which from the end of a
    // 100-byte file gives 98. No position is refused, not even one past the end.
    int32_t offset = int32_t((uint32_t(r.cx) << 16) | r.dx);
    uint32_t base;
    switch (r.al()) {
    case seek_set: base = 0; break;
    case seek_cur: base = f->position; break;
    case seek_end: base = f->size; break;
    default: return error_invalid_function;
    }
    // quirk: a position before the start wraps to a large one, as DOS keeps it unsigned.
    f->position = f->device == Device::none ? uint32_t(base + uint32_t(offset)) : 0;
    r.dx = uint16_t(f->position >> 16);
    r.ax = uint16_t(f->position);
    return 0;
}

// The tests on the name come before the medium is asked for, so a device, the root or a name with
// wildcards is refused without INT 24h.
uint16_t FileTable::remove(cpu::regs &r) {
    auto p = resolve(r.ds, r.dx);
    if (p.error) return p.error;
    if (p.path.device != Device::none || p.path.is_root()) return error_access_denied;
    if (has_wildcards(p.path.parts.back().key)) return error_file_not_found;
    int drive = p.path.drive;
    if (uint16_t e = lookup_media(drive, true, error_file_not_found)) return e;
    if (uint16_t e = drives_[drive].volume->remove(p.path.parts)) return e;
    return 0;
}

uint16_t FileTable::rename(cpu::regs &r) {
    // The old name is at DS:DX, the new one at ES:DI. All tests on the pair need only the two
    // parsed paths; the drive, by then known to be the same for both, is asked for its medium
    // once, as for a write.
    auto from = resolve(r.ds, r.dx);
    if (from.error) return from.error;
    auto to = resolve(r.es, r.di);
    if (to.error) return to.error == error_file_not_found ? error_access_denied : to.error;
    if (from.path.device != Device::none || to.path.device != Device::none) return error_access_denied;
    if (from.path.is_root() || to.path.is_root()) return error_access_denied;
    if (from.path.drive != to.path.drive) return error_not_same_device;
    // A name renamed to itself is a target that exists.
    if (from.path.text() == to.path.text()) return error_access_denied;
    if (has_wildcards(from.path.parts.back().key) || has_wildcards(to.path.parts.back().key))
        return error_file_not_found;
    int drive = from.path.drive;
    if (uint16_t e = lookup_media(drive, true, error_file_not_found)) return e;
    if (uint16_t e = drives_[drive].volume->rename(from.path.parts, to.path.parts)) return e;
    return 0;
}

uint16_t FileTable::attributes(cpu::regs &r) {
    bool set = r.al() == 1;
    if (r.al() > 1) return error_invalid_function;
    auto p = resolve(r.ds, r.dx);
    if (p.error) return p.error;
    if (p.path.device != Device::none) {
        r.cx = 0;
        return 0;
    }
    if (p.path.is_root() || has_wildcards(p.path.parts.back().key)) return error_file_not_found;
    int drive = p.path.drive;
    // `set` decides whether the drive must also be writable, so attributes can be read from a
    // protected disk without an error.
    if (uint16_t e = lookup_media(drive, set, error_file_not_found)) return e;
    Volume &v = *drives_[drive].volume;
    // Looked up for a set as well, so a name that is not there is reported before the bits in CX
    // are judged.
    auto found = v.attributes(p.path.parts);
    if (!found.ok()) return found.error;
    uint8_t attr = found.value;
    if (!set) {
        // The attribute goes into AX too, not just into CX.
        r.cx = attr;
        r.ax = r.cx;
        return 0;
    }
    if (r.cx & (attr_volume | attr_directory)) return error_access_denied;
    if (uint16_t e = v.set_attributes(p.path.parts, uint8_t(r.cx))) return e;
    return 0;
}

uint16_t FileTable::ioctl(cpu::regs &r, uint16_t psp) {
    switch (r.al()) {
    case 0x00: {  // get device information
        OpenFile *f = file_of(psp, r.bx);
        if (!f) return error_invalid_handle;
        r.dx = f->info;
        r.ax = f->info;
        return 0;
    }
    case 0x01: {  // set device information: only the raw bit of a device, DH 0
        OpenFile *f = file_of(psp, r.bx);
        if (!f) return error_invalid_handle;
        if (f->device == Device::none) return error_invalid_function;
        if (r.dh() != 0) return error_invalid_data;
        // The raw bit belongs to the entry, not to the handle. Handles 0 to 2 share CON's entry at
        // the start, so setting it through handle 1 also makes reads from handle 0 raw.
        f->info = uint16_t((f->info & ~devinfo_raw) | (r.dl() & devinfo_raw));
        return 0;
    }
    case 0x06:    // input status
    case 0x07: {  // output status
        OpenFile *f = file_of(psp, r.bx);
        if (!f) return error_invalid_handle;
        // Output counts as ready on any open handle; only input asks `input_ready`.
        bool ready = r.al() == 0x07 || input_ready(psp, r.bx);
        r.set_al(ready ? 0xFF : 0x00);
        return 0;
    }
    case 0x08: {  // removable media: AX 0 removable, 1 fixed
        // BL 0 means the current drive and 1 means A:, while the drives here count from 0, hence
        // the 1 taken off.
        int drive = r.bl() == 0 ? drives_.current() : r.bl() - 1;
        if (!drives_.valid(drive)) return error_invalid_drive;
        r.ax = drives_[drive].kind == DriveKind::floppy ? 0 : 1;
        return 0;
    }
    case 0x09: {  // remote drive: none are
        int drive = r.bl() == 0 ? drives_.current() : r.bl() - 1;
        if (!drives_.valid(drive)) return error_invalid_drive;
        r.dx = 0;
        return 0;
    }
    case 0x0E:  // logical drive map: one letter per drive
        r.set_al(0);
        return 0;
    default:
        return error_invalid_function;
    }
}

// Both forms share one entry between two handles, so position, access and raw bit are common to
// them: a seek through one moves the other. `onto` selects the form that takes its target slot
// from CX.
uint16_t FileTable::duplicate(cpu::regs &r, uint16_t psp, bool onto) {
    int i = sft_of(psp, r.bx);
    if (i < 0) return error_invalid_handle;
    if (!onto) {
        int h = new_handle(psp, i);
        if (h < 0) return error_too_many_files;
        r.ax = uint16_t(h);
        return 0;
    }
    // The target has to lie inside the table, but it need not be open.
    if (r.cx >= handle_table(psp).count) return error_invalid_handle;
    // Without this, a handle with the only reference would be closed by the release below and then
    // point at an emptied entry.
    if (r.cx == r.bx) return 0;
    uint32_t slot = job_file_table(psp) + r.cx;
    int old = sft_of(psp, r.cx);
    // If both handles already share the entry, its count goes from 2 to 1 and back to 2, so the
    // file is not closed on the way.
    if (old >= 0) release_sft(old);
    machine_.write8(slot, uint8_t(i));
    ++sft_[std::size_t(i)].refs;
    return 0;
}

uint16_t FileTable::make_directory(cpu::regs &r) {
    auto p = resolve(r.ds, r.dx);
    if (p.error) return p.error == error_file_not_found ? error_path_not_found : p.error;
    if (p.path.is_root() || p.path.device != Device::none) return error_access_denied;
    if (has_wildcards(p.path.parts.back().key)) return error_path_not_found;
    // `change_directory` holds paths to the same limit, so a folder too deep to be entered is not
    // made here.
    if (folder_path_bytes(p.path.parts, p.path.parts.size()) > folder_path_max_bytes)
        return error_path_not_found;
    int drive = p.path.drive;
    if (uint16_t e = lookup_media(drive, true, error_path_not_found)) return e;
    if (uint16_t e = drives_[drive].volume->make_directory(p.path.parts)) return e;
    return 0;
}

uint16_t FileTable::remove_directory(cpu::regs &r) {
    auto p = resolve(r.ds, r.dx);
    if (p.error) return p.error == error_file_not_found ? error_path_not_found : p.error;
    if (p.path.device != Device::none) return error_path_not_found;
    if (p.path.is_root()) return error_access_denied;
    int drive = p.path.drive;
    if (uint16_t e = lookup_media(drive, true, error_path_not_found)) return e;
    Drive &d = drives_[drive];
    // Asked first so that a folder that is missing, or a name that is a file, gives "path not
    // found" before the current directory is compared.
    if (!d.volume->is_folder(p.path.parts)) return error_path_not_found;
    // The current directory of its drive cannot go.
    std::vector<std::string> keys;
    for (const auto &n : p.path.parts) keys.push_back(n.key);
    // Compares the front of the current directory with the path, so the folders above it are kept
    // as well: with A\B current, both A and A\B are refused, while A\B\C is not. The root was
    // turned away earlier; its empty path would match any directory.
    if (d.cwd.size() >= keys.size() && std::equal(keys.begin(), keys.end(), d.cwd.begin()))
        return error_current_directory;
    if (uint16_t e = d.volume->remove_directory(p.path.parts)) return e;
    return 0;
}

// The text has no drive letter and no leading '\', so the root gives an empty string.
uint16_t FileTable::get_directory(cpu::regs &r) {
    int drive = r.dl() == 0 ? drives_.current() : r.dl() - 1;
    if (!drives_.valid(drive)) return error_invalid_drive;
    std::string s;
    for (const auto &k : drives_[drive].cwd) {
        if (!s.empty()) s += '\\';
        s += k;
    }
    // Cuts the text to 63 bytes, which leaves room for the closing zero in the program's 64-byte
    // buffer.
    if (s.size() >= cwd_max_bytes) s.resize(cwd_max_bytes - 1);
    put_guest_asciiz(machine_, r.ds, r.si, s);
    r.ax = 0x0100;  // DOS leaves 0100h in AX
    return 0;
}

namespace {

// A search's entry as the DTA gives it: attributes, time, date, size and
// the name (at most 12 bytes, 0-padded).
void put_found(Machine &m, uint32_t dta, const EntryInfo &info, const std::string &key) {
    m.write8(dta + dta_off_attr, info.attributes);
    m.write16(dta + dta_off_time, info.time);
    m.write16(dta + dta_off_date, info.date);
    m.write16(dta + dta_off_size, uint16_t(info.size));
    m.write16(dta + dta_off_size + 2, uint16_t(info.size >> 16));
    // All 13 bytes are cleared and at most 12 written, so the name always ends in a zero and
    // nothing is left of a longer name found before.
    for (uint32_t k = 0; k < 13; ++k) m.write8(dta + dta_off_name + k, 0);
    for (std::size_t k = 0; k < key.size() && k < 12; ++k) m.write8(dta + dta_off_name + uint32_t(k), uint8_t(key[k]));
}

// "." and "..", the first two entries of every folder below the root; in
// their FCB form the name is the dots, blank-padded.
constexpr const char *dot_keys[] = {".", ".."};
// Must agree with the length of `dot_keys`: `find_next` uses places below this number as an index
// into that array.
constexpr uint16_t dot_entries = 2;
bool dot_matches(const std::string &fcb_pattern, const std::string &key) {
    // ".." becomes two dots and nine blanks, which a pattern of eleven '?' matches. Keys are one
    // or two bytes long, so the padding length cannot go below zero.
    std::string name = key + std::string(std::size_t(fcb_name_bytes) - key.size(), ' ');
    for (std::size_t i = 0; i < std::size_t(fcb_name_bytes); ++i)
        if (fcb_pattern[i] != '?' && fcb_pattern[i] != name[i]) return false;
    return true;
}

// The search number a DTA holds when no search goes on past its first
// answer (a device was found): find next then has none to go on with.
constexpr uint16_t no_search = 0;

}  // namespace

// Sets up a search and lets `find_next` give the first answer, so both calls match by the same
// rules. The DTA holds the pattern, the attributes, the place and the search's number; only the
// listing stays here. A program that copies its DTA can therefore go on from the copy.
uint16_t FileTable::find_first(cpu::regs &r, cpu::far_ptr dta_at) {
    auto p = resolve(r.ds, r.dx, true);
    if (p.error) return p.error == error_file_not_found ? error_no_more_files : p.error;
    if (p.path.is_root()) return error_no_more_files;
    int drive = p.path.drive;
    uint32_t dta = machine_.linear(dta_at.seg, dta_at.off, dta_bytes);
    std::string pattern = fcb_form(p.path.parts.back().key);
    auto put_search = [&](uint16_t serial) {
        machine_.write8(dta + dta_off_drive, uint8_t(drive + 1));
        for (int i = 0; i < fcb_name_bytes; ++i)
            machine_.write8(dta + dta_off_pattern + uint32_t(i), uint8_t(pattern[std::size_t(i)]));
        machine_.write8(dta + dta_off_search_attr, uint8_t(r.cx));
        // The place must start at 0: the `find_next` at the end reads it back from the DTA at
        // once.
        machine_.write16(dta + dta_off_next, 0);
        machine_.write16(dta + dta_off_search, serial);
    };
    // A device, in any folder that is there, is found by its name whatever
    // the attributes asked for, as one entry of attribute 40h.
    if (p.path.device != Device::none) {
        // `search_serial_` never takes this number, so a later `find_next` on this DTA finds no
        // search and answers "no more files".
        put_search(no_search);
        EntryInfo info;
        info.attributes = attr_device;
        put_found(machine_, dta, info, device_name(p.path.device));
        r.ax = 0;
        return 0;
    }
    if (uint16_t e = lookup_media(drive, false, error_no_more_files)) return e;
    Parts folder(p.path.parts.begin(), p.path.parts.end() - 1);
    Volume &volume = *drives_[drive].volume;
    auto listed = volume.list(folder);
    if (!listed.ok()) return listed.error;
    auto listing = std::move(listed.value);
    // The front is the search unused for longest, as `find_next` moves each one it uses to the
    // back. At 64 one goes before the new one is added, so there are never more than 64.
    if (searches_.size() >= max_searches) searches_.erase(searches_.begin());
    search_serial_ = uint16_t(search_serial_ + 1);
    // The DTA has a 16-bit field for the number, so the counter wraps: after 65535 comes 1,
    // because 0 is `no_search`.
    if (search_serial_ == no_search) search_serial_ = uint16_t(no_search + 1);
    searches_.push_back(Search{search_serial_, std::move(listing), {}, {}});
    // Only a search in the root gets the label; in any other folder `find_label` then has nothing
    // to give.
    if ((r.cx & attr_volume) && folder.empty()) searches_.back().label = volume.label();
    if (!folder.empty()) {
        // "." and ".." are folders dated as the folder itself.
        EntryInfo own;
        // A folder's date and time stand in the listing of the folder above it, so that one is
        // read and searched for the last part of the path. If it cannot be read, the dots keep the
        // default date and time and the search still goes on.
        auto above = volume.list(Parts(folder.begin(), folder.end() - 1));
        if (above.ok())
            for (std::size_t i = 0; i < above.value->size(); ++i)
                if (above.value->key(i) == folder.back().key) own = above.value->info(i);
        // Any hidden or system bit of the folder is dropped for its dots, so asking for
        // directories is enough to get them.
        own.attributes = attr_directory;
        own.size = 0;
        own.hidden = false;
        searches_.back().dots = own;
    }
    put_search(search_serial_);
    uint16_t e = find_next(r, dta_at);
    // A plain name that matches nothing is "file not found"; a pattern gives "no more files".
    if (e == error_no_more_files && !has_wildcards(p.path.parts.back().key)) return error_file_not_found;
    return e;
}

uint16_t FileTable::find_next(cpu::regs &r, cpu::far_ptr dta_at) {
    uint32_t dta = machine_.linear(dta_at.seg, dta_at.off, dta_bytes);
    uint16_t serial = machine_.read16(dta + dta_off_search);
    // Looked for from the back, so if a number has come round again after the counter wrapped, the
    // newer search is the one found.
    auto found = std::find_if(searches_.rbegin(), searches_.rend(), [serial](const Search &s) { return s.serial == serial; });
    if (found == searches_.rend()) return error_no_more_files;
    // The search used now becomes the most recent.
    std::rotate(found.base() - 1, found.base(), searches_.end());
    const Search &s = searches_.back();
    std::string pattern(fcb_name_bytes, ' ');
    for (int i = 0; i < fcb_name_bytes; ++i) pattern[std::size_t(i)] = char(machine_.read8(dta + dta_off_pattern + uint32_t(i)));
    uint8_t want = machine_.read8(dta + dta_off_search_attr);
    if (want & attr_volume) return find_label(r, dta_at, s, pattern);
    const FolderListing &entries = *s.entries;
    // The search's place: "." and ".." first below the root, then the
    // folder's entries.
    const std::size_t first = s.dots ? dot_entries : 0;
    const std::size_t end = first + entries.size();
    // Below the root, places 0 and 1 are the dots and place 2 is the first entry of the listing;
    // in the root, place 0 is. The place comes from the DTA, and one at or past `end` skips the
    // loop.
    for (std::size_t at = machine_.read16(dta + dta_off_next); at < end; ++at) {
        if (at < first) {
            if (!(want & attr_directory) || !dot_matches(pattern, dot_keys[at])) continue;
            // The place saved is the one after the match, so the next call does not give the same
            // entry again.
            machine_.write16(dta + dta_off_next, uint16_t(at + 1));
            put_found(machine_, dta, *s.dots, dot_keys[at]);
            r.ax = 0;
            return 0;
        }
        std::size_t i = at - first;
        const std::string &key = entries.key(i);
        if (!fcb_match(pattern, key)) continue;
        // Plain files always match; folders, hidden and system files only when asked for.
        if (entries.directory(i) && !(want & attr_directory)) continue;
        EntryInfo info = entries.info(i);
        // What remains after `& ~want` are bits the entry has and the program did not ask for. A
        // file that is hidden and system (06h) is passed over when only hidden (02h) was asked
        // for.
        if (info.attributes & (attr_hidden | attr_system) & ~want) continue;
        // Unlike the attribute bit tested above, this flag keeps an entry out whatever the program
        // asks for.
        if (info.hidden) continue;
        machine_.write16(dta + dta_off_next, uint16_t(at + 1));
        put_found(machine_, dta, info, key);
        r.ax = 0;
        return 0;
    }
    // The place moves to the end, so asking again gives the same answer without going through the
    // listing.
    machine_.write16(dta + dta_off_next, uint16_t(end));
    return error_no_more_files;
}

// A search with the volume label's bit gives the label only: of the
// root's, once, as a name with a dot after its eighth byte.
uint16_t FileTable::find_label(cpu::regs &r, cpu::far_ptr dta_at, const Search &s, const std::string &pattern) {
    uint32_t dta = machine_.linear(dta_at.seg, dta_at.off, dta_bytes);
    // The place serves as a mark here: 0 until the label was given, then 1, which is what makes it
    // come only once.
    if (!s.label || machine_.read16(dta + dta_off_next) != 0) return error_no_more_files;
    // The label has to be at least eight bytes long, padded with blanks if need be, since `substr`
    // throws when it starts past the end. "GAMEDISK001" becomes "GAMEDISK.001", and "WORK" with
    // its padding becomes "WORK" without a dot.
    std::string base = s.label->substr(0, name_base_bytes), ext = s.label->substr(name_base_bytes);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    std::string name = ext.empty() ? base : base + "." + ext;
    if (!fcb_match(pattern, name)) return error_no_more_files;
    machine_.write16(dta + dta_off_next, 1);
    machine_.write8(dta + dta_off_attr, attr_volume);
    machine_.write16(dta + dta_off_time, 0);
    machine_.write16(dta + dta_off_date, 0);
    machine_.write16(dta + dta_off_size, 0);
    machine_.write16(dta + dta_off_size + 2, 0);
    for (uint32_t k = 0; k < 13; ++k) machine_.write8(dta + dta_off_name + k, 0);
    for (std::size_t k = 0; k < name.size() && k < 12; ++k) machine_.write8(dta + dta_off_name + uint32_t(k), uint8_t(name[k]));
    r.ax = 0;
    return 0;
}

uint16_t FileTable::file_time(cpu::regs &r, uint16_t psp) {
    OpenFile *f = file_of(psp, r.bx);
    if (!f) return error_invalid_handle;
    if (r.al() > 1) return error_invalid_function;
    if (f->device != Device::none) {
        // A device has no date, so reading gives zeros, and setting one is accepted without
        // effect.
        if (r.al() == 0) r.cx = r.dx = 0;
        return 0;
    }
    if (r.al() == 0) {
        // The file writes the time into CX and the date into DX itself; nothing else in the
        // registers changes.
        f->file->time(r.cx, r.dx);
        return 0;
    }
    f->file->set_time(r.cx, r.dx);
    return 0;
}

// There is no error code to return: a failure shows only in AX, and ignore and fail at INT 24h
// give the same answer.
void FileTable::disk_free(cpu::regs &r) {
    int drive = r.dl() == 0 ? drives_.current() : r.dl() - 1;
    if (!drives_.valid(drive)) {
        r.ax = free_space_invalid_drive;
        return;
    }
    Media m = check_media(drive, Area::fat, false);
    if (m != Media::ok) {
        r.ax = free_space_invalid_drive;
        return;
    }
    // Comes before `free_clusters` is read below, so that the answer is based on the recount.
    drives_.recount(drive);
    Volume &v = *drives_[drive].volume;
    Geometry g = v.geometry();
    r.ax = g.sectors_per_cluster;
    r.bx = uint16_t(v.free_clusters());
    r.cx = g.bytes_per_sector;
    // The program multiplies for itself: AX 2 sectors, BX 100 free clusters and CX 512 bytes make
    // 102400 bytes free, and DX in place of BX gives the size of the disk.
    r.dx = g.total_clusters;
}

// ---- paths, for the session and tests ----------------------------------------------

std::optional<std::filesystem::path> FileTable::host_path(const std::string &dos_path) {
    auto p = parse_path(dos_path, drives_);
    if (p.error != 0 || p.path.device != Device::none) return std::nullopt;
    const Drive &d = drives_[p.path.drive];
    if (!d.volume) return std::nullopt;
    return d.volume->host_path(p.path.parts);
}

// Unlike the form for programs, this one looks at the drive's state itself and returns an error
// straight away, so no handler is asked: a missing medium gives "path not found", a protected one
// "access denied".
uint16_t FileTable::make_directory(const std::string &dos_path) {
    auto p = parse_path(dos_path, drives_);
    if (p.error != 0) return p.error == error_file_not_found || p.error == error_invalid_drive ? error_path_not_found : p.error;
    if (p.path.device != Device::none || p.path.is_root()) return error_access_denied;
    const Drive &d = drives_[p.path.drive];
    if (!d.ready()) return error_path_not_found;
    if (d.write_protected) return error_access_denied;
    return d.volume->make_directory(p.path.parts);
}

uint16_t FileTable::change_directory(const std::string &dos_path) {
    auto p = parse_path(dos_path, drives_);
    if (p.error != 0) return p.error == error_file_not_found || p.error == error_invalid_drive ? error_path_not_found : p.error;
    if (p.path.device != Device::none) return error_path_not_found;
    if (folder_path_bytes(p.path.parts, p.path.parts.size()) > folder_path_max_bytes) return error_path_not_found;
    // A change of directory goes through `check_media` even when it comes from the session, so an
    // empty drive can raise INT 24h here.
    Media m = check_media(p.path.drive, Area::directory, false);
    if (m == Media::failed) return error_fail_on_int24;
    if (m == Media::ignored) return error_path_not_found;
    Drive &d = drives_[p.path.drive];
    if (!d.volume->is_folder(p.path.parts)) return error_path_not_found;
    // Cleared only after the last check, so a failed change leaves the old directory in force. For
    // the root no parts follow, and the empty list is the root.
    d.cwd.clear();
    d.cwd_given.clear();
    for (const auto &n : p.path.parts) {
        // Both lists get one item per folder and must stay the same length: the key is the form
        // that comparisons and 47h use, the other is the name as it was given.
        d.cwd.push_back(n.key);
        d.cwd_given.push_back(n.given);
    }
    return 0;
}

// Goes past `resolve`, which would refuse a path that ends in '\'.
uint16_t FileTable::change_directory(cpu::regs &r) { return change_directory(guest_asciiz(machine_, r.ds, r.dx)); }

}  // namespace vm::dosvm
