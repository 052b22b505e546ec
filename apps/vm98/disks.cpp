#include "apps/vm98/disks.h"

#include "vm/session.h"

namespace vm98 {

int DiskShelf::add(const Disk &disk) {
    for (std::size_t i = 0; i < disks_.size(); ++i)
        if (disks_[i].folder == disk.folder) return int(i);
    disks_.push_back(disk);
    return int(disks_.size() - 1);
}

void DiskShelf::add_floppy(char drive, std::optional<int> disk) { drives_.push_back({drive, true, disk, false, {}}); }

void DiskShelf::add_hard_disk(char drive, const std::filesystem::path &folder) {
    drives_.push_back({drive, false, std::nullopt, false, folder});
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
    d->disk = disk;
    // A disk comes out of its sleeve with the protection as it was left.
    if (d->protect) session.protect(drive, true);
}

void DiskShelf::eject(vm::Session &session, char drive) {
    Drive *d = find(drive);
    if (!d || !d->floppy) return;
    session.eject(drive);
    d->disk.reset();
}

void DiskShelf::toggle_protect(vm::Session &session, char drive) {
    Drive *d = find(drive);
    if (!d || !d->floppy) return;
    d->protect = !d->protect;
    session.protect(drive, d->protect);
}

void DiskShelf::insert_next(vm::Session &session, char drive) {
    const Drive *d = find(drive);
    if (!d || disks_.empty()) return;
    int next = d->disk ? *d->disk + 1 : 0;
    if (next >= int(disks_.size())) next = 0;
    insert(session, drive, next);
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

std::string DiskShelf::status() const {
    std::string s;
    for (const Drive &d : drives_) {
        if (!s.empty()) s += "  ";
        s += d.letter;
        s += ": ";
        if (!d.floppy) s += "hard disk " + d.folder.string();
        else if (!d.disk) s += "empty";
        else s += disks_[std::size_t(*d.disk)].name;
        if (d.floppy && d.protect) s += " (protected)";
    }
    return s;
}

}  // namespace vm98
