// DOS paths: drive letters, '\' and '/', the current directory of each
// drive, '.' and '..' resolved on the DOS side (clamped at the root, as DOS
// does), and DOS's path limits. Nothing on the host is touched here; the
// host folder entries a path names are found in host_folders.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_abi.h"
#include "vm/dos/names.h"

namespace vm::dosvm {

class Drives;

// DOS 3.3's path limits (platform/dos_abi.h). Beyond either, a call fails
// with 3 (path not found).
using ::dos::abi::folder_path_max_bytes;
using ::dos::abi::path_max_bytes;

// The length of the path from the root of the folders `parts[0..count)`.
std::size_t folder_path_bytes(const std::vector<DosName> &parts, std::size_t count);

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

}  // namespace vm::dosvm
