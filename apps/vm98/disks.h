// The disks a person has at hand and the drives they go into: what the
// interactive front ends change with their disk keys and show in the
// status line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apps/vm98/frontends/status_line.h"

namespace vm {
class Session;
}

namespace vm98 {

constexpr std::size_t disk_menu_entries = 9;   // limit: the disk menu offers disks 1-9

struct Disk {
    std::string name;              // "disk A", or the folder's name
    std::filesystem::path folder;
    bool protect = false;          // write-protected by the person (its tab slid)
};

class DiskShelf {
public:
    explicit DiskShelf(std::vector<Disk> disks = {}) : disks_(std::move(disks)) {}

    const std::vector<Disk> &disks() const { return disks_; }
    // Adds a disk and returns its index (the same folder is added once).
    int add(const Disk &disk);

    // The drives as the machine starts: a floppy with the disk `index`
    // in it (or empty), a hard disk with its folder.
    void add_floppy(char drive, std::optional<int> disk);
    void add_hard_disk(char drive, const std::filesystem::path &folder);

    // What the person does; each tells the session.
    void insert(vm::Session &session, char drive, int disk);
    void eject(vm::Session &session, char drive);
    // The write protection of the disk in `drive` on or off (nothing when
    // the drive is empty); it stays with the disk when it comes out.
    void toggle_protect(vm::Session &session, char drive);
    // The disk after the one in `drive` (the first disk when it is empty or
    // holds the last one).
    void insert_next(vm::Session &session, char drive);
    // The disk insert_next would put into `drive`.
    std::optional<int> next_disk(char drive) const;
    // The keys of the views that put the disk `disk` into the first floppy
    // drive: "F12" when it is the next one, else "F11 N" through the disk
    // menu; "" when neither reaches it.
    std::string disk_keys(int disk) const;
    // A key pressed in the disk menu for `drive`: '1' to '9' puts that disk
    // in, e ejects, p turns the write protection on or off (either case);
    // any other key does nothing.
    void menu_choice(vm::Session &session, char drive, char key);

    // The first floppy drive, if any.
    std::optional<char> first_floppy() const;
    std::optional<int> disk_in(char drive) const;
    bool has_floppy(char drive) const;

    // A piece for each drive, by short names: "A: disk B (protected)",
    // "A: empty", "C: pc98-hdd-1" (a hard disk by its folder's name).
    std::vector<StatusPiece> status_pieces() const;
    // The pieces on one line: "A: disk B  C: pc98-hdd-1".
    std::string status() const;

private:
    struct Drive {
        char letter;
        bool floppy;
        std::optional<int> disk;
        std::filesystem::path folder;   // hard disks
    };
    Drive *find(char drive);
    const Drive *find(char drive) const;

    std::vector<Disk> disks_;
    std::vector<Drive> drives_;
};

}  // namespace vm98
