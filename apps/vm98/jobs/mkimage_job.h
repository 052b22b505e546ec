// vm98 mkimage: formatted, empty disk images for the drives.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace vm98 {

// "hdd" FILE SIZE: an HDI or NHD hard disk of SIZE bytes (K and M suffixes
// count 1024 and 1024 x 1024) with one DOS partition; "fd" FILE: a 1.25 MB
// 2HD floppy (FDI, HDM or D88). The container is the one FILE's extension
// names. Throws UsageError; prints what it made.
int mkimage_job(const std::string &kind, const std::filesystem::path &file, const std::optional<std::string> &size,
                std::ostream &out);

// "40M", "640K", "1000000" -> bytes; UsageError for anything else.
uint64_t parse_size(const std::string &text, const std::string &what);

}  // namespace vm98
