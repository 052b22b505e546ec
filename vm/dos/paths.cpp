/*
 * Turns DOS path text into a drive number and a list of components below the root, working on the
 * text alone and taking current directories from the drive table. parse_path seeds the list for a
 * relative path, then applies the split pieces from left to right as pushes and pops.
 * folder_path_bytes bounds the result, and DosPath::text goes the other way, from components back
 * to text.
 */
#include "vm/dos/paths.h"

#include "platform/sjis.h"
#include "vm/dos/drives.h"
#include "vm/dos/interface.h"

namespace vm::dosvm {

// Separators go only between components, so the root comes out as "A:\" and a trailing_separator
// is not reproduced.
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
        // A trail byte can be 5Ch, the code of '\', so it is skipped unread; otherwise such a
        // character would cut a name in two.
        if (sjis::iskanji(b)) {
            ++i;
        } else if (b == '\\' || b == '/') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is pushed even when empty: "DIR\" gives "DIR" and "", which is how parse_path
    // sees a trailing separator.
    out.push_back(text.substr(start));
    return out;
}

bool separator(char c) { return c == '\\' || c == '/'; }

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
    // For "A:\" nothing is left here; split would return one empty piece and set
    // trailing_separator on the root.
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
    // Only the folders count, not the leaf: in A:\DIR\SUB\F.TXT they take 1+3+1+3 = 8 bytes. The
    // resolved list is measured, so components taken from the current directory count too.
    if (!parts.empty() && folder_path_bytes(parts, parts.size() - 1) > folder_path_max_bytes) {
        r.error = error_path_not_found;
        return r;
    }
    if (!parts.empty()) r.path.device = device_of(parts.back().key);
    r.path.parts = std::move(parts);
    return r;
}

std::size_t folder_path_bytes(const std::vector<DosName> &parts, std::size_t count) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) n += 1 + parts[i].key.size();
    return n;
}

}  // namespace vm::dosvm
