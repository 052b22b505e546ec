#include "vm/dos/paths.h"

#include <algorithm>
#include <system_error>

#include "vm/dos/drives.h"

namespace vm::dosvm {

namespace fs = std::filesystem;

constexpr uint16_t error_file_not_found = 2;
constexpr uint16_t error_path_not_found = 3;
constexpr uint16_t error_invalid_drive = 15;

std::string DosPath::text() const {
    std::string s(1, char('A' + drive));
    s += ":\\";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) s += '\\';
        s += parts[i].key;
    }
    return s;
}

namespace {

// Splits at '\' and '/' outside two-byte characters.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint8_t b = uint8_t(text[i]);
        if (sjis_lead(b)) {
            ++i;
        } else if (b == '\\' || b == '/') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(text.substr(start));
    return out;
}

bool separator(char c) { return c == '\\' || c == '/'; }

// Whether `p` lies inside `root` (both canonical).
bool inside(const fs::path &root, const fs::path &p) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *r != *q) return false;
    return true;
}

// A host entry is visible when it is a plain file or folder, or a link whose
// target lies inside the drive's folder.
std::optional<bool> usable(const fs::path &root, const fs::path &p) {
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    if (ec) return std::nullopt;
    if (fs::is_symlink(st)) {
        auto target = fs::canonical(p, ec);
        if (ec) return std::nullopt;
        auto croot = fs::canonical(root, ec);
        if (ec || !inside(croot, target)) return std::nullopt;
        st = fs::status(target, ec);
        if (ec) return std::nullopt;
    }
    if (fs::is_directory(st)) return true;
    if (fs::is_regular_file(st)) return false;
    return std::nullopt;
}

std::optional<std::string> key_of_host(const fs::path &name) {
    auto sjis = utf8_to_sjis(name.string());
    if (!sjis) return std::nullopt;
    return visible_key(*sjis);
}

}  // namespace

PathResult parse_path(std::string_view text, const Drives &drives, bool wildcard_leaf) {
    PathResult r;
    if (text.empty() || text.size() >= path_max_bytes) {
        r.error = error_path_not_found;
        return r;
    }
    int drive = drives.current();
    if (text.size() >= 2 && text[1] == ':') {
        char c = text[0];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') {
            r.error = error_invalid_drive;
            return r;
        }
        drive = c - 'A';
        text.remove_prefix(2);
    }
    if (!drives.valid(drive)) {
        r.error = error_invalid_drive;
        return r;
    }
    r.path.drive = drive;
    std::vector<DosName> parts;
    if (text.empty() || !separator(text[0])) {
        const Drive &d = drives[drive];
        for (std::size_t i = 0; i < d.cwd.size(); ++i)
            parts.push_back(DosName{i < d.cwd_given.size() ? d.cwd_given[i] : d.cwd[i], d.cwd[i]});
        if (text.empty()) {
            r.path.parts = std::move(parts);
            return r;
        }
    } else {
        text.remove_prefix(1);
    }
    auto pieces = text.empty() ? std::vector<std::string_view>{} : split(text);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        bool last = i + 1 == pieces.size();
        std::string_view piece = pieces[i];
        if (piece.empty()) {
            // "A:\DIR\" names the folder; an empty piece inside is refused.
            if (last) {
                r.path.trailing_separator = true;
                break;
            }
            r.error = error_path_not_found;
            return r;
        }
        if (piece == ".") continue;
        if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        auto name = parse_component(piece, last && wildcard_leaf);
        if (!name) {
            r.error = last ? error_file_not_found : error_path_not_found;
            return r;
        }
        parts.push_back(*name);
    }
    if (!parts.empty()) r.path.device = device_of(parts.back().key);
    r.path.parts = std::move(parts);
    return r;
}

std::vector<HostEntry> list_entries(const fs::path &root, const fs::path &dir) {
    std::vector<HostEntry> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto key = key_of_host(it->path().filename());
        if (!key) continue;
        auto kind = usable(root, it->path());
        if (!kind) continue;
        out.push_back(HostEntry{*key, it->path(), *kind});
    }
    std::sort(out.begin(), out.end(), [](const HostEntry &a, const HostEntry &b) {
        return a.key != b.key ? a.key < b.key : a.host.filename() < b.host.filename();
    });
    out.erase(std::unique(out.begin(), out.end(), [](const HostEntry &a, const HostEntry &b) { return a.key == b.key; }),
              out.end());
    return out;
}

std::optional<HostEntry> find_entry(const fs::path &root, const fs::path &dir, const DosName &name) {
    // The host names a DOS name most likely has are tried directly; the full
    // scan finds any other spelling of it.
    for (int i = 0; i < 2; ++i) {
        const std::string &guess = i == 0 ? name.given : name.key;
        if (i == 1 && guess == name.given) break;
        auto utf8 = sjis_to_utf8(guess);
        if (!utf8) continue;
        fs::path p = dir / fs::path(*utf8);
        auto kind = usable(root, p);
        if (kind && key_of_host(p.filename()) == name.key) return HostEntry{name.key, p, *kind};
    }
    // Names are compared first; only a match is looked at on the host.
    std::optional<HostEntry> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        fs::path fname = it->path().filename();
        if (key_of_host(fname) != name.key) continue;
        if (found && !(fname < found->host.filename())) continue;
        if (auto kind = usable(root, it->path())) found = HostEntry{name.key, it->path(), *kind};
    }
    return found;
}

std::optional<fs::path> host_folder(const fs::path &root, const std::vector<DosName> &parts, std::size_t count) {
    fs::path dir = root;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
        auto e = find_entry(root, dir, parts[i]);
        if (!e || !e->directory) return std::nullopt;
        dir = e->host;
    }
    return dir;
}

std::optional<fs::path> new_host_name(const DosName &name) {
    auto utf8 = sjis_to_utf8(name.given);
    if (!utf8 || utf8->empty()) return std::nullopt;
    return fs::path(*utf8);
}

}  // namespace vm::dosvm
