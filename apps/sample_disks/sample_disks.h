// Sample game disks: nine host folders that stand for the game's floppies
// A to I, as the installer expects them. Deterministic: the same bytes on
// every run and every machine.
//
// Each disk has its marker "disk_a" .. "disk_i" and about 1.1 MB of files
// with 8.3 names, unique over all nine disks so that an installation keeps
// every one; disk A also holds INSTALL.EXE, the installer itself as the
// real-mode build made it (a PC-98 program of about 37 KB). Subfolders b, o and g are where the
// installer copies them from: A g; B b, o, g; C-H g; I none. Among the
// files are text files, binary files, one zero-byte file and files holding
// 1Ah bytes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/instdisk.h"

namespace sample_disks {

constexpr int disk_count = disk_row_count;   // the installer's disks, in its order
constexpr uint64_t disk_bytes = 1100000;   // about, per disk, markers and INSTALL.EXE aside

// One file of a disk: its place on the disk ("" or "b", "o", "g") and name.
struct DiskFile {
    std::string subdir;
    std::string name;
};

// The bytes make_disks writes as disk A's INSTALL.EXE.
std::string install_exe();

// The marker name of disk `index`, as the installer looks for it.
std::string marker_name(int index);

// Writes the nine disks into `dir` as dir/A .. dir/I (made if missing,
// replaced if present). Returns the nine folders.
std::array<std::filesystem::path, disk_count> make_disks(const std::filesystem::path &dir);

// The first thing in dir/A .. dir/I that make_disks did not write there (a
// file of another name, a folder of its own), as a path; empty when there
// is none, so that make_disks replaces only its own earlier output.
std::filesystem::path foreign_entry(const std::filesystem::path &dir);

// The files of disk `index` as make_disks writes them, marker included.
std::vector<DiskFile> disk_files(int index);

// Finds each of the nine disks among the folders directly inside `dir` by
// its marker (matched without regard to case). Throws std::runtime_error
// naming the first disk that is missing, by its letter and marker.
std::array<std::filesystem::path, disk_count> find_disks(const std::filesystem::path &dir);

}  // namespace sample_disks
