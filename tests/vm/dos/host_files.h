// Host files beside a DOS drive, as a test writes and reads them.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace dostest {

inline void write_host_file(const std::filesystem::path &p, const std::string &content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// The file's bytes, or nullopt when there is no such regular file.
inline std::optional<std::string> read_host_file(const std::filesystem::path &p) {
    if (!std::filesystem::is_regular_file(p)) return std::nullopt;
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace dostest
