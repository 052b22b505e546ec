// DOS paths: drive letters, '\' and '/', the current directory of each
// drive, '.' and '..' resolved on the DOS side (clamped at the root, as DOS
// does), and the host folder entries they name.
//
// No path leaves its drive's host folder: components are resolved lexically
// here, each one is looked up among the visible entries of its host folder
// (valid 8.3 names only), and a host link is followed only when its target
// lies inside the drive's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/dos/names.h"

namespace vm::dosvm {

class Drives;

constexpr std::size_t path_max_bytes = 128;   // limit: DOS's path buffer (with the drive and the final 0)

// A path resolved on the DOS side; nothing on the host is touched.
struct DosPath {
    int drive = 0;
    std::vector<DosName> parts;   // below the root; the last may be a wildcard pattern
    Device device = Device::none; // the last part names a device
    bool trailing_separator = false;  // "A:\DIR\": names a folder only
    bool is_root() const { return parts.empty(); }
    // "A:\DIR\FILE.EXT" in keys.
    std::string text() const;
};

// Splits `text` (Shift-JIS) and resolves it against the current drive and
// that drive's current directory. Errors: 15 no such drive, 3 a bad
// directory component or an empty path, 2 a bad last component (or a
// wildcard there unless `wildcard_leaf`).
struct PathResult {
    uint16_t error = 0;
    DosPath path;
};
PathResult parse_path(std::string_view text, const Drives &drives, bool wildcard_leaf = false);

// One visible entry of a host folder.
struct HostEntry {
    std::string key;              // its DOS name
    std::filesystem::path host;   // full host path
    bool directory = false;
};

// The visible entries of the host folder `dir` under the drive folder
// `root`, sorted by key; the first of several that share a key wins.
std::vector<HostEntry> list_entries(const std::filesystem::path &root, const std::filesystem::path &dir);
// The entry `key` of `dir`, found case-insensitively.
std::optional<HostEntry> find_entry(const std::filesystem::path &root, const std::filesystem::path &dir,
                                    const DosName &name);
// The host folder of the directories `parts[0..count)`, or nullopt when one
// is missing or not a folder.
std::optional<std::filesystem::path> host_folder(const std::filesystem::path &root, const std::vector<DosName> &parts,
                                                 std::size_t count);
// The host name a new entry gets: the DOS name as written, in UTF-8.
std::optional<std::filesystem::path> new_host_name(const DosName &name);

}  // namespace vm::dosvm
