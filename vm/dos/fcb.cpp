#include "vm/dos/fcb.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/sjis.h"
#include "vm/dos/interface.h"
#include "vm/dos/names.h"

namespace vm::dosvm {

namespace {

constexpr std::size_t fcb_off_drive = 0, fcb_off_name = 1, fcb_off_ext = 9, fcb_off_block = 12;
constexpr std::size_t name_width = 8, ext_width = 3;

bool is_separator(uint8_t c) { return std::string_view(":.;,=+ \t").find(char(c)) != std::string_view::npos; }

bool is_terminator(uint8_t c) {
    return c < 0x20 || c == ' ' || std::string_view(":.;,=+<>/\"[]\\|").find(char(c)) != std::string_view::npos;
}

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

}  // namespace

ParsedName parse_fcb_name(std::string_view text, uint8_t control, FcbImage &fcb,
                          const std::function<bool(int drive)> &drive_exists) {
    std::size_t at = 0;
    auto peek = [&](std::size_t k = 0) -> uint8_t { return at + k < text.size() ? uint8_t(text[at + k]) : 0; };
    auto skip_blanks = [&] {
        while (peek() == ' ' || peek() == '\t') ++at;
    };
    if (!(control & parse_keep_drive)) fcb[fcb_off_drive] = 0;
    if (!(control & parse_keep_name)) std::fill_n(fcb.begin() + fcb_off_name, name_width, uint8_t(' '));
    if (!(control & parse_keep_extension)) std::fill_n(fcb.begin() + fcb_off_ext, ext_width, uint8_t(' '));
    std::fill(fcb.begin() + fcb_off_block, fcb.end(), uint8_t(0));

    skip_blanks();
    if ((control & parse_skip_separator) && is_separator(peek()) && at < text.size()) {
        ++at;
        skip_blanks();
    }
    ParsedName out;
    if (!is_terminator(peek()) && peek(1) == ':') {
        int drive = upper(peek()) - 'A' + 1;
        fcb[fcb_off_drive] = uint8_t(drive);
        if (!drive_exists(drive)) out.result = parse_bad_drive;
        at += 2;
    }
    bool wild = false;
    // One field: up to `width` characters into fcb[off...]; the rest of the
    // word is taken and dropped.
    auto field = [&](std::size_t off, std::size_t width) {
        std::size_t put = 0;
        bool star = false;
        while (at < text.size() && !is_terminator(peek())) {
            uint8_t c = peek();
            if (sjis::iskanji(c) && at + 1 < text.size() && sjis::iskanji2(peek(1))) {
                if (!star && put + 2 <= width) {
                    fcb[off + put++] = c;
                    fcb[off + put++] = peek(1);
                }
                at += 2;
                continue;
            }
            ++at;
            if (c == '*') {
                wild = true;
                while (!star && put < width) fcb[off + put++] = '?';
                star = true;
                continue;
            }
            if (c == '?') wild = true;
            if (!star && put < width) fcb[off + put++] = upper(c);
        }
        while (put < width) fcb[off + put++] = ' ';
    };
    if (!is_terminator(peek())) field(fcb_off_name, name_width);
    if (peek() == '.' && at < text.size()) {
        ++at;
        field(fcb_off_ext, ext_width);
    }
    if (out.result != parse_bad_drive && wild) out.result = parse_wildcards;
    out.consumed = at;
    return out;
}

// ---- the FCB file calls ------------------------------------------------------------

namespace {

// Offsets in an FCB (after an extended FCB's header).
// (the drive, the name and the current block as for 29h above)
constexpr uint32_t fcb_off_record_size = 0x0E,
                   fcb_off_file_size = 0x10, fcb_off_date = 0x14, fcb_off_time = 0x16, fcb_off_entry = 0x18,
                   fcb_off_flags = 0x19, fcb_off_serial = 0x1A, fcb_off_record = 0x20, fcb_off_random = 0x21;
constexpr uint32_t fcb_bytes = 0x25;
// A search keeps its place in the FCB: the next entry, the search's number.
constexpr uint32_t fcb_off_search_next = 0x0D, fcb_off_search = 0x0F;
// 17h's new name, in the FCB's second half.
constexpr uint32_t fcb_off_new_name = 0x11;
// The extended FCB's header: FFh, 5 reserved bytes, the attribute.
constexpr uint8_t xfcb_mark = 0xFF;
constexpr uint32_t xfcb_off_attribute = 0x06, xfcb_header = 0x07;
constexpr uint8_t fcb_flags_device = 0x80;
// What 11h puts into the DTA after the drive byte: a directory entry.
//   00h name and extension | 0Bh attribute | 0Ch-15h reserved | 16h time
//   | 18h date | 1Ah first cluster | 1Ch size
constexpr uint32_t dir_off_attr = 0x0B, dir_off_time = 0x16, dir_off_date = 0x18, dir_off_size = 0x1C,
                   dir_entry_bytes = 0x20;
// Attributes a create gives the file.
constexpr uint8_t attr_settable = attr_read_only | attr_hidden | attr_system | attr_archive;
constexpr std::size_t max_searches = 64;
// A random record of a record size of 64 or more has 3 bytes.
constexpr uint16_t random_three_bytes = 64;

// The 11 bytes of an FCB's name and extension as a pattern: letters
// upper-cased, a '*' filling the rest of its field with '?'.
std::string pattern_of(std::string name) {
    auto field = [&](std::size_t at, std::size_t width) {
        for (std::size_t i = at; i < at + width; ++i) {
            uint8_t c = uint8_t(name[i]);
            if (sjis::iskanji(c) && i + 1 < at + width) {
                ++i;
            } else if (c == '*') {
                std::fill(name.begin() + long(i), name.begin() + long(at + width), '?');
                return;
            } else {
                name[i] = char(upper(c));
            }
        }
    };
    field(0, name_width);
    field(name_width, ext_width);
    return name;
}

// The name the 11 bytes spell, blanks dropped, as DOS takes it from a
// program; none for bytes no DOS name has.
std::optional<DosName> name_of(const std::string &name, bool wildcards) {
    auto trimmed = [&](std::size_t at, std::size_t width) {
        std::string s = name.substr(at, width);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    std::string base = trimmed(0, name_width), ext = trimmed(name_width, ext_width);
    if (base.empty()) return std::nullopt;
    return parse_component(ext.empty() ? base : base + "." + ext, wildcards);
}

bool matches_pattern(const std::string &pattern, const std::string &name) {
    for (std::size_t i = 0; i < fcb_name_bytes; ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

// Plain files always; folders, hidden and system files when the
// attribute asks for them.
bool attribute_takes(uint8_t want, const EntryInfo &info, bool directory) {
    if (info.hidden) return false;
    if (directory && !(want & attr_directory)) return false;
    return (info.attributes & (attr_hidden | attr_system) & ~want) == 0;
}

}  // namespace

// An FCB in machine memory: its fields read and written where they are,
// one by one (the FCB at PSP:5Ch reaches into the default DTA at PSP:80h).
struct FcbFiles::View {
    Machine *machine;
    uint32_t at;            // the normal FCB
    bool extended;
    uint8_t attribute;      // an extended FCB's; 0 for a normal one
    uint8_t u8(uint32_t off) const { return machine->read8(at + off); }
    uint16_t u16(uint32_t off) const { return machine->read16(at + off); }
    uint32_t u32(uint32_t off) const { return u16(off) | uint32_t(u16(off + 2)) << 16; }
    void set8(uint32_t off, uint8_t v) const { machine->write8(at + off, v); }
    void set16(uint32_t off, uint16_t v) const { machine->write16(at + off, v); }
    void set32(uint32_t off, uint32_t v) const {
        set16(off, uint16_t(v));
        set16(off + 2, uint16_t(v >> 16));
    }
    std::string name(uint32_t off = fcb_off_name) const {
        std::string s(fcb_name_bytes, ' ');
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = char(u8(off + uint32_t(i)));
        return s;
    }
    // The record size, 128 for 0 (and so written).
    uint16_t record_size() const {
        uint16_t size = u16(fcb_off_record_size);
        if (size == 0) {
            size = fcb_default_record;
            set16(fcb_off_record_size, size);
        }
        return size;
    }
    uint32_t random(uint16_t record_size) const {
        uint32_t r = u32(fcb_off_random);
        return record_size >= random_three_bytes ? r & 0xFFFFFF : r;
    }
    void set_random(uint16_t record_size, uint32_t record) const {
        set16(fcb_off_random, uint16_t(record));
        set8(fcb_off_random + 2, uint8_t(record >> 16));
        if (record_size < random_three_bytes) set8(fcb_off_random + 3, uint8_t(record >> 24));
    }
    uint32_t current_record() const { return u16(fcb_off_block) * fcb_block_records + u8(fcb_off_record); }
    void set_current_record(uint32_t record) const {
        set16(fcb_off_block, uint16_t(record / fcb_block_records));
        set8(fcb_off_record, uint8_t(record % fcb_block_records));
    }
};

struct FcbFiles::Search {
    uint16_t serial;
    int drive;
    std::string pattern;
    uint8_t want;                                   // the extended FCB's attribute
    std::shared_ptr<const FolderListing> entries;   // the folder's entries when the search began
    std::optional<std::string> label;               // a search for the volume label: the volume's
    std::optional<EntryInfo> dots;                  // below the root: "." and "..", before the entries
};

FcbFiles::FcbFiles(Machine &machine, Drives &drives, FileTable &files)
    : machine_(machine), drives_(drives), files_(files) {}

FcbFiles::View FcbFiles::view(const cpu::regs &r) const {
    uint32_t start = machine_.linear(r.ds, r.dx);
    bool extended = machine_.read8(start) == xfcb_mark;
    start = machine_.linear(r.ds, r.dx, (extended ? xfcb_header : 0) + fcb_bytes);
    if (!extended) return View{&machine_, start, false, 0};
    return View{&machine_, start + xfcb_header, true, machine_.read8(start + xfcb_off_attribute)};
}

int FcbFiles::drive_of(const View &v) const {
    uint8_t d = v.u8(fcb_off_drive);
    int drive = d == 0 ? drives_.current() : d - 1;
    return drives_.valid(drive) ? drive : -1;
}

Parts FcbFiles::folder_of(int drive) const {
    const Drive &d = drives_[drive];
    Parts parts;
    for (std::size_t i = 0; i < d.cwd.size(); ++i)
        parts.push_back(DosName{i < d.cwd_given.size() ? d.cwd_given[i] : d.cwd[i], d.cwd[i]});
    return parts;
}

int FcbFiles::entry_of(const View &v) const {
    uint8_t i = v.u8(fcb_off_entry);
    uint16_t serial = v.u16(fcb_off_serial);
    if (serial == 0 || i >= sft_entries) return -1;
    const OpenFile &f = files_.entry(i);
    return f.refs > 0 && f.fcb_owner != 0 && f.fcb_serial == serial ? i : -1;
}

uint16_t FcbFiles::open(cpu::regs &r, const Caller &c) { return open_or_create(r, c.psp, false); }
uint16_t FcbFiles::create(cpu::regs &r, const Caller &c) { return open_or_create(r, c.psp, true); }

uint16_t FcbFiles::open_or_create(cpu::regs &r, uint16_t psp, bool create) {
    View v = view(r);
    r.set_al(fcb_failed);
    int drive = drive_of(v);
    if (drive < 0) return error_path_not_found;
    uint16_t not_found = create ? error_path_not_found : error_file_not_found;
    auto name = name_of(v.name(), false);
    if (!name) return not_found;
    // limit: a create makes files only, no volume label and no folder.
    if (create && (v.attribute & (attr_volume | attr_directory))) return error_access_denied;
    DosPath path;
    path.drive = drive;
    path.parts = folder_of(drive);
    path.parts.push_back(*name);
    path.device = device_of(name->key);
    if (path.device == Device::none) {
        if (uint16_t e = files_.lookup_media(drive, create, not_found)) return e;
        auto found = drives_[drive].volume->attributes(path.parts);
        uint8_t attr = found.value;
        if (found.ok()) {
            // A folder is not a file; hidden and system files only through an
            // extended FCB that asks for them; a read-only file is not emptied.
            if (attr & attr_directory) return create ? error_access_denied : error_file_not_found;
            if (attr & (attr_hidden | attr_system) & ~v.attribute)
                return create ? error_access_denied : error_file_not_found;
            if (create && (attr & attr_read_only)) return error_access_denied;
        } else if (!create) {
            return found.error;
        }
    }
    // An FCB opened again gives up the file it had open.
    if (int held = entry_of(v); held >= 0 && files_.entry(held).fcb_owner == psp) files_.close_entry(held);
    constexpr uint8_t read_only = 0, read_write = 2;
    auto opened = files_.open_fcb_entry(path, create, read_write, psp);
    // A read-only file opens for reading; its writes fail.
    if (opened.error == error_access_denied && !create) opened = files_.open_fcb_entry(path, false, read_only, psp);
    if (!opened.ok()) return opened.error;
    int i = opened.value;
    if (create && path.device == Device::none && (v.attribute & attr_settable))
        drives_[drive].volume->set_attributes(path.parts, v.attribute & attr_settable);

    const OpenFile &f = files_.entry(i);
    if (v.u8(fcb_off_drive) == 0) v.set8(fcb_off_drive, uint8_t(drive + 1));
    v.set16(fcb_off_block, 0);
    v.set16(fcb_off_record_size, fcb_default_record);
    v.set32(fcb_off_file_size, f.size);
    uint16_t time = 0, date = 0;
    if (f.file) f.file->time(time, date);
    v.set16(fcb_off_date, date);
    v.set16(fcb_off_time, time);
    v.set8(fcb_off_entry, uint8_t(i));
    v.set8(fcb_off_flags, f.device != Device::none ? fcb_flags_device : uint8_t(drive));
    v.set16(fcb_off_serial, f.fcb_serial);
    v.set32(fcb_off_serial + 2, 0);
    r.set_al(fcb_done);
    return 0;
}

uint16_t FcbFiles::close(cpu::regs &r, const Caller &) {
    View v = view(r);
    r.set_al(fcb_failed);
    int i = entry_of(v);
    if (i < 0) return error_invalid_handle;
    if (uint16_t e = files_.close_entry(i)) return e;
    r.set_al(fcb_done);
    return 0;
}

uint16_t FcbFiles::matches(const View &v, int drive, bool writing, std::vector<Match> &out) {
    if (uint16_t e = files_.lookup_media(drive, writing, error_file_not_found)) return e;
    auto listed = drives_[drive].volume->list(folder_of(drive));
    if (!listed.ok()) return listed.error;
    const FolderListing *listing = listed.value.get();
    std::string pattern = pattern_of(v.name());
    for (std::size_t i = 0; i < listing->size(); ++i) {
        const std::string &key = listing->key(i);
        if (!matches_pattern(pattern, fcb_form(key))) continue;
        EntryInfo info = listing->info(i);
        if (!attribute_takes(v.attribute, info, listing->directory(i))) continue;
        out.push_back(Match{key, info, listing->directory(i)});
    }
    return out.empty() ? error_file_not_found : 0;
}

uint16_t FcbFiles::find_first(cpu::regs &r, const Caller &c) {
    View v = view(r);
    r.set_al(fcb_failed);
    int drive = drive_of(v);
    if (drive < 0) return error_no_more_files;
    if (uint16_t e = files_.lookup_media(drive, false, error_no_more_files)) return e;
    auto s = std::make_shared<Search>();
    s->drive = drive;
    s->pattern = pattern_of(v.name());
    s->want = v.attribute;
    if (s->want & attr_volume) {
        // The volume's label only, whichever folder is current.
        s->label = drives_[drive].volume->label();
    } else {
        Parts folder = folder_of(drive);
        Volume &volume = *drives_[drive].volume;
        auto listed = volume.list(folder);
        if (!listed.ok()) return listed.error;
        s->entries = std::move(listed.value);
        if (!folder.empty()) {
            // "." and ".." are folders dated as the folder itself.
            EntryInfo own;
            auto above = volume.list(Parts(folder.begin(), folder.end() - 1));
            if (above.ok())
                for (std::size_t i = 0; i < above.value->size(); ++i)
                    if (above.value->key(i) == folder.back().key) own = above.value->info(i);
            own.attributes = attr_directory;
            own.size = 0;
            own.hidden = false;
            s->dots = own;
        }
    }
    if (searches_.size() >= max_searches) searches_.erase(searches_.begin());
    if (++search_serial_ == 0) ++search_serial_;
    s->serial = search_serial_;
    searches_.push_back(s);
    v.set16(fcb_off_search_next, 0);
    v.set16(fcb_off_search, s->serial);
    return find_next(r, c);
}

uint16_t FcbFiles::find_next(cpu::regs &r, const Caller &c) {
    View v = view(r);
    r.set_al(fcb_failed);
    uint16_t serial = v.u16(fcb_off_search);
    auto found = std::find_if(searches_.rbegin(), searches_.rend(), [&](const auto &s) { return s->serial == serial; });
    if (serial == 0 || found == searches_.rend()) return error_no_more_files;
    // The search used now becomes the most recent.
    std::rotate(found.base() - 1, found.base(), searches_.end());
    const Search &s = *searches_.back();

    // The entry found, as an unopened FCB: an extended one's header with the
    // search's attribute, the drive, then the directory entry.
    auto put = [&](const std::string &name, uint8_t attributes, const EntryInfo &info) {
        uint32_t a = machine_.linear(c.dta.seg, c.dta.off, (v.extended ? xfcb_header : 0) + 1 + dir_entry_bytes);
        if (v.extended) {
            machine_.write8(a, xfcb_mark);
            for (uint32_t k = 1; k < xfcb_off_attribute; ++k) machine_.write8(a + k, 0);
            machine_.write8(a + xfcb_off_attribute, s.want);
            a += xfcb_header;
        }
        machine_.write8(a, uint8_t(s.drive + 1));
        ++a;
        for (uint32_t k = 0; k < dir_entry_bytes; ++k) machine_.write8(a + k, 0);
        for (uint32_t k = 0; k < fcb_name_bytes; ++k) machine_.write8(a + k, uint8_t(name[k]));
        machine_.write8(a + dir_off_attr, attributes);
        machine_.write16(a + dir_off_time, info.time);
        machine_.write16(a + dir_off_date, info.date);
        machine_.write16(a + dir_off_size, uint16_t(info.size));
        machine_.write16(a + dir_off_size + 2, uint16_t(info.size >> 16));
        r.set_al(fcb_done);
    };
    uint16_t next = v.u16(fcb_off_search_next);
    if (s.want & attr_volume) {
        if (!s.label || next != 0 || !matches_pattern(s.pattern, *s.label)) return error_no_more_files;
        v.set16(fcb_off_search_next, 1);
        put(*s.label, attr_volume, EntryInfo{});
        return 0;
    }
    if (!s.entries) return error_no_more_files;
    const FolderListing &entries = *s.entries;
    // The search's place: "." and ".." first below the root, then the
    // folder's entries.
    static constexpr const char *dot_names[] = {".          ", "..         "};
    const std::size_t first = s.dots ? std::size(dot_names) : 0, end = first + entries.size();
    for (std::size_t at = next; at < end; ++at) {
        if (at < first) {
            if (!(s.want & attr_directory) || !matches_pattern(s.pattern, dot_names[at])) continue;
            v.set16(fcb_off_search_next, uint16_t(at + 1));
            put(dot_names[at], attr_directory, *s.dots);
            return 0;
        }
        std::size_t i = at - first;
        std::string name = fcb_form(entries.key(i));
        if (!matches_pattern(s.pattern, name)) continue;
        EntryInfo info = entries.info(i);
        if (!attribute_takes(s.want, info, entries.directory(i))) continue;
        v.set16(fcb_off_search_next, uint16_t(at + 1));
        put(name, info.attributes, info);
        return 0;
    }
    v.set16(fcb_off_search_next, uint16_t(end));
    return error_no_more_files;
}

uint16_t FcbFiles::remove(cpu::regs &r, const Caller &) {
    View v = view(r);
    r.set_al(fcb_failed);
    int drive = drive_of(v);
    if (drive < 0) return error_path_not_found;
    std::vector<Match> found;
    if (uint16_t e = matches(v, drive, true, found)) return e;
    Volume &volume = *drives_[drive].volume;
    Parts folder = folder_of(drive);
    int deleted = 0;
    uint16_t error = error_file_not_found;
    for (const Match &m : found) {
        if (m.directory) continue;
        Parts parts = folder;
        parts.push_back(DosName{m.key, m.key});
        // A read-only file goes only for an extended FCB with the read-only bit.
        if (m.info.attributes & attr_read_only) {
            error = error_access_denied;
            if (!(v.attribute & attr_read_only)) continue;
            volume.set_attributes(parts, uint8_t(m.info.attributes & ~attr_read_only));
        }
        if (uint16_t e = volume.remove(parts)) {
            error = e;
            continue;
        }
        ++deleted;
    }
    if (deleted == 0) return error;
    r.set_al(fcb_done);
    return 0;
}

uint16_t FcbFiles::rename(cpu::regs &r, const Caller &) {
    View v = view(r);
    r.set_al(fcb_failed);
    int drive = drive_of(v);
    if (drive < 0) return error_path_not_found;
    // limit: the volume label is not renamed.
    if (v.attribute & attr_volume) return error_access_denied;
    std::vector<Match> found;
    if (uint16_t e = matches(v, drive, true, found)) return e;
    Volume &volume = *drives_[drive].volume;
    Parts folder = folder_of(drive);
    std::string new_name = pattern_of(v.name(fcb_off_new_name));
    // Each '?' of the new name keeps the old name's byte there; the first
    // rename that fails ends the call.
    for (const Match &m : found) {
        std::string old_name = fcb_form(m.key), to_name = new_name;
        for (std::size_t k = 0; k < fcb_name_bytes; ++k)
            if (to_name[k] == '?') to_name[k] = old_name[k];
        auto to = name_of(to_name, false);
        if (!to || to->key == m.key) return error_access_denied;
        Parts from = folder, target = folder;
        from.push_back(DosName{m.key, m.key});
        target.push_back(*to);
        if (uint16_t e = volume.rename(from, target)) return e;
    }
    r.set_al(fcb_done);
    return 0;
}

uint16_t FcbFiles::file_size(cpu::regs &r, const Caller &) {
    View v = view(r);
    r.set_al(fcb_failed);
    int drive = drive_of(v);
    if (drive < 0) return error_path_not_found;
    auto name = name_of(v.name(), false);
    if (!name || has_wildcards(name->key) || device_of(name->key) != Device::none) return error_file_not_found;
    if (uint16_t e = files_.lookup_media(drive, false, error_file_not_found)) return e;
    Parts parts = folder_of(drive);
    parts.push_back(*name);
    Volume &volume = *drives_[drive].volume;
    auto found = volume.attributes(parts);
    if (!found.ok()) return found.error;
    if (found.value & (attr_directory | ((attr_hidden | attr_system) & ~v.attribute))) return error_file_not_found;
    auto o = volume.open(parts, 0);
    if (!o.ok()) return o.error;
    uint32_t size = o.value.file->size();
    o.value.file->close();
    // In records of the FCB's size, the last partial one counted.
    uint16_t record = v.record_size();
    v.set_random(record, uint32_t((uint64_t(size) + record - 1) / record));
    r.set_al(fcb_done);
    return 0;
}

uint16_t FcbFiles::set_random_record(cpu::regs &r, const Caller &) {
    View v = view(r);
    v.set_random(v.record_size(), v.current_record());
    return 0;
}

uint16_t FcbFiles::transfer(cpu::regs &r, cpu::far_ptr dta, Records how, bool write) {
    cpu::regs entry = r;
    View v = view(r);
    uint32_t count = how == Records::block ? r.cx : 1;
    auto answer = [&](uint8_t al, uint32_t done) {
        r.set_al(al);
        if (how == Records::block) r.cx = uint16_t(done);
    };
    int i = entry_of(v);
    if (i < 0) {
        answer(fcb_end_of_file, 0);
        return error_invalid_handle;
    }
    uint16_t size = v.record_size();
    uint32_t first = how == Records::sequential ? v.current_record() : v.random(size);
    uint64_t bytes = uint64_t(size) * count;
    if (dta.off + bytes > 0x10000) {
        answer(fcb_dta_wrap, 0);
        return 0;
    }
    uint64_t position = uint64_t(first) * size;
    uint32_t a = machine_.linear(dta.seg, dta.off, std::size_t(bytes));
    uint8_t *data = machine_.memory() + a;
    uint32_t done = 0;
    uint8_t al = fcb_done;
    uint16_t error = 0;
    auto moved = [&](const Result<uint32_t> &n) -> uint64_t {
        if (n.ok()) return n.value;
        error = n.error;
        return 0;
    };
    if (position + bytes > UINT32_MAX) {
        // Past what a DOS file can hold: nothing there, no room.
        al = fcb_end_of_file;
    } else if (write) {
        // 28h with no records sets the file's size to the record's position.
        uint64_t n = moved(files_.write_entry(i, uint32_t(position), data, std::size_t(bytes)));
        done = uint32_t(n / size);
        if (done < count) al = fcb_end_of_file;
        v.set32(fcb_off_file_size, files_.entry(i).size);
    } else if (bytes > 0) {
        uint64_t n = moved(files_.read_entry(i, uint32_t(position), data, std::size_t(bytes), entry));
        done = uint32_t(n / size);
        if (uint32_t part = uint32_t(n % size)) {
            std::fill_n(data + n, size - part, uint8_t(0));
            ++done;
            al = fcb_partial;
        } else if (done < count) {
            al = fcb_end_of_file;
        }
        // What was read may be code a program runs next.
        machine_.host_wrote(a, std::size_t(done) * size);
    }
    uint32_t next = first + (how == Records::random ? 0 : done);
    v.set_current_record(next);
    if (how == Records::block) v.set_random(size, next);
    answer(al, done);
    return error;
}

}  // namespace vm::dosvm
