/*
 * Keeps the disks at hand and the drives that hold them, and passes each change of a floppy drive
 * on to the running session. A drive refers to its disk by index into disks_, and disks are only
 * appended, so an index once valid stays valid. The menu and next-disk keys end in the same
 * insert, eject and protect methods, which ignore requests that do not fit the drive. The status
 * text is built from the shelf alone, without asking the session.
 */
#include "apps/vm98/disks.h"

#include "vm/frontend/session.h"

namespace vm98 {

int DiskShelf::add(const Disk &disk) {
    for (std::size_t i = 0; i < disks_.size(); ++i)
        if (disks_[i].folder == disk.folder) return int(i);
    // For a folder already listed, the old entry keeps its name and protection. Paths are compared
    // as written, so "a" and "a/" count as two disks.
    disks_.push_back(disk);
    return int(disks_.size() - 1);
}

// The index is stored unchecked; it must be a valid position in disks_, because status_pieces()
// indexes with it.
void DiskShelf::add_floppy(char drive, std::optional<int> disk) { drives_.push_back({drive, true, disk, {}}); }

void DiskShelf::add_hard_disk(char drive, const std::filesystem::path &folder) {
    drives_.push_back({drive, false, std::nullopt, folder});
}

DiskShelf::Drive *DiskShelf::find(char drive) {
    for (Drive &d : drives_)
        if (d.letter == drive) return &d;
    return nullptr;
}

const DiskShelf::Drive *DiskShelf::find(char drive) const { return const_cast<DiskShelf *>(this)->find(drive); }

void DiskShelf::insert(vm::Session &session, char drive, int disk) {
    Drive *d = find(drive);
    if (!d || !d->floppy || disk < 0 || disk >= int(disks_.size())) return;
    session.insert(drive, disks_[std::size_t(disk)].folder);
    // Recorded only after the session call returns, so an exception there leaves the shelf as it
    // was.
    d->disk = disk;
    // A disk comes out of its sleeve with the protection as it was left.
    if (disks_[std::size_t(disk)].protect) session.protect(drive, true);
}

void DiskShelf::eject(vm::Session &session, char drive) {
    Drive *d = find(drive);
    if (!d || !d->floppy) return;
    session.eject(drive);
    d->disk.reset();
}

void DiskShelf::toggle_protect(vm::Session &session, char drive) {
    Drive *d = find(drive);
    if (!d || !d->floppy || !d->disk) return;
    Disk &disk = disks_[std::size_t(*d->disk)];
    disk.protect = !disk.protect;
    session.protect(drive, disk.protect);
}

std::optional<int> DiskShelf::next_disk(char drive) const {
    const Drive *d = find(drive);
    if (!d || !d->floppy || disks_.empty()) return std::nullopt;
    // With three disks, disk 2 in the drive gives 3, which wraps to 0; a lone disk is its own
    // successor.
    const int next = d->disk ? *d->disk + 1 : 0;
    return next < int(disks_.size()) ? next : 0;
}

void DiskShelf::insert_next(vm::Session &session, char drive) {
    if (const auto next = next_disk(drive)) insert(session, drive, *next);
}

std::string DiskShelf::disk_keys(int disk) const {
    const std::optional<char> floppy = first_floppy();
    if (!floppy || disk < 0 || disk >= int(disks_.size())) return "";
    // F12 wins over the menu: with three disks and disk 0 inserted, disk 1 gets "F12" and disk 2
    // gets "F11 3".
    if (next_disk(*floppy) == disk) return "F12";
    if (disk < int(disk_menu_entries)) return "F11 " + std::to_string(disk + 1);
    return "";
}

void DiskShelf::menu_choice(vm::Session &session, char drive, char key) {
    if (key >= '1' && key <= '9') insert(session, drive, key - '1');
    else if (key == 'e' || key == 'E') eject(session, drive);
    else if (key == 'p' || key == 'P') toggle_protect(session, drive);
}

std::optional<char> DiskShelf::first_floppy() const {
    for (const Drive &d : drives_)
        if (d.floppy) return d.letter;
    return std::nullopt;
}

std::optional<int> DiskShelf::disk_in(char drive) const {
    const Drive *d = find(drive);
    return d ? d->disk : std::nullopt;
}

bool DiskShelf::has_floppy(char drive) const {
    const Drive *d = find(drive);
    return d && d->floppy;
}

namespace {

// A folder's own name, also when its path ends in a separator.
std::string short_name(const std::filesystem::path &folder) {
    const std::filesystem::path p = folder.lexically_normal();
    // "disks/a/" has no filename after its last separator, so the parent "disks/a" supplies "a". A
    // root such as "/" yields no name at all and is shown whole.
    const std::string name = (p.has_filename() ? p : p.parent_path()).filename().string();
    return name.empty() ? folder.string() : name;
}

}  // namespace

std::vector<StatusPiece> DiskShelf::status_pieces() const {
    std::vector<StatusPiece> pieces;
    for (const Drive &d : drives_) {
        std::string s = std::string(1, d.letter) + ": ";
        if (!d.floppy) s += short_name(d.folder);
        else if (!d.disk) s += "empty";
        else s += disks_[std::size_t(*d.disk)].name;
        if (d.floppy && d.disk && disks_[std::size_t(*d.disk)].protect) s += " (protected)";
        pieces.push_back({s, d.floppy ? keep_floppy : keep_hard_disk});
    }
    return pieces;
}

std::string DiskShelf::status() const {
    std::string s;
    for (const StatusPiece &p : status_pieces()) s += (s.empty() ? "" : "  ") + p.text;
    return s;
}

}  // namespace vm98
