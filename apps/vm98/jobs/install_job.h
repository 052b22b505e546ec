// The install job: the game's installer on its nine disks, into C:\GAME on
// a hard disk backed by a host folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>

namespace vm98 {

struct InstallOptions {
    std::optional<std::filesystem::path> disks;   // a folder holding the nine disk folders; default: sample disks
    std::optional<std::filesystem::path> hdd;     // the hard disk's folder; default: a new ./pc98-hdd-N
    // Interactive (the terminal view) or unattended; default: interactive
    // exactly when standard input and output are a terminal.
    std::optional<bool> interactive;
    double timeout_s = 0;
    bool window = false;                          // the screen in a window instead of the terminal
    bool screen = false;                          // print the final screen
    std::optional<std::filesystem::path> png;     // a screenshot at the end
    std::optional<std::filesystem::path> profile; // the profile's table; FILE.json beside it
    std::optional<uint64_t> free_bytes;           // the hard disk's free space, as DOS reports it
    // The installer's host build (host code the machine calls) instead of
    // the INSTALL.EXE file on disk A, which the machine's processor runs.
    bool host_build = false;
};

// Runs the installation; returns vm98's exit status (the installer's own
// when it ends). Throws UsageError for bad input, before the machine starts.
int install_job(const InstallOptions &options, std::ostream &out, std::ostream &err);

}  // namespace vm98
