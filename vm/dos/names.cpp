#include "vm/dos/names.h"

#include <array>

#include "platform/sjis.h"
#include "vm/view/kanji.h"

namespace vm::dosvm {

namespace {

// Bytes DOS refuses in a name besides control bytes: the separators, the
// redirection and list characters, and the wildcards (allowed only where a
// pattern is asked for).
constexpr std::string_view refused_bytes = "\"+,/:;<=>[\\]| ";

constexpr std::array<bool, 256> refused_table = [] {
    std::array<bool, 256> t{};
    for (int b = 0; b < 0x20; ++b) t[std::size_t(b)] = true;
    t[0x7F] = true;
    for (char c : refused_bytes) t[uint8_t(c)] = true;
    return t;
}();

bool refused(uint8_t b) { return refused_table[b]; }

// One part (base or extension) of a name: how many of its bytes are kept,
// at most `limit` whole units (the rest cut when `cut`, but checked all the
// same); npos when the part is refused.
std::size_t part_length(std::string_view text, std::size_t limit, bool cut, bool wildcards) {
    std::size_t i = 0, kept = std::string_view::npos;
    while (i < text.size()) {
        uint8_t b = uint8_t(text[i]);
        std::size_t unit = 1;
        if (sjis::iskanji(b)) {
            if (i + 1 >= text.size() || !sjis::iskanji2(uint8_t(text[i + 1]))) return std::string_view::npos;
            unit = 2;
        } else if (b == '*' || b == '?') {
            if (!wildcards) return std::string_view::npos;
        } else if (refused(b) || b == '.') {
            return std::string_view::npos;
        }
        if (kept == std::string_view::npos && i + unit > limit) {
            if (!cut) return std::string_view::npos;
            kept = i;
        }
        i += unit;
    }
    return kept == std::string_view::npos ? i : kept;
}

// The dot that splits a name into base and extension: the first one outside
// a two-byte character; npos when there is none.
std::size_t split_dot(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint8_t b = uint8_t(text[i]);
        if (sjis::iskanji(b)) {
            ++i;
        } else if (b == '.') {
            return i;
        }
    }
    return std::string_view::npos;
}

// A part without its trailing blanks: DOS pads the name's fields with
// blanks, so "NAME  .TX " is NAME.TX.
std::string_view without_padding(std::string_view part) {
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    return part;
}

std::optional<DosName> parse(std::string_view text, bool cut, bool wildcards) {
    std::size_t dot = split_dot(text);
    std::string_view base_text = text.substr(0, dot);
    std::string_view ext_text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // A name a program gives may carry the padding; a host name may not.
    if (cut) {
        base_text = without_padding(base_text);
        ext_text = without_padding(ext_text);
    }
    if (base_text.empty()) return std::nullopt;
    std::size_t base = part_length(base_text, name_base_bytes, cut, wildcards);
    if (base == std::string_view::npos) return std::nullopt;
    std::size_t ext = part_length(ext_text, name_ext_bytes, cut, wildcards);
    if (ext == std::string_view::npos) return std::nullopt;
    DosName n;
    n.given.append(base_text.substr(0, base));
    if (ext > 0) {
        n.given += '.';
        n.given.append(ext_text.substr(0, ext));
    }
    n.key = dos_upper(n.given);
    return n;
}

}  // namespace

std::string dos_upper(std::string_view sjis) {
    std::string out(sjis);
    for (std::size_t i = 0; i < out.size(); ++i) {
        uint8_t b = uint8_t(out[i]);
        if (sjis::iskanji(b) && i + 1 < out.size()) {
            ++i;  // the trail byte is part of the character, never a letter
        } else if (b >= 'a' && b <= 'z') {
            out[i] = char(b - 'a' + 'A');
        }
    }
    return out;
}

std::optional<DosName> parse_component(std::string_view text, bool wildcards) { return parse(text, true, wildcards); }

std::optional<std::string> visible_key(std::string_view sjis) {
    auto n = parse(sjis, false, false);
    if (!n) return std::nullopt;
    // "name." is not how a directory entry is written.
    if (!sjis.empty() && sjis.back() == '.') return std::nullopt;
    return n->key;
}

Device device_of(const std::string &key) {
    std::string base = key.substr(0, key.find('.'));
    struct Entry {
        std::string_view name;
        Device device;
    };
    static constexpr std::array<Entry, 12> devices{{
        {"CON", Device::con},   {"NUL", Device::nul},   {"AUX", Device::aux},   {"PRN", Device::prn},
        {"COM1", Device::aux},  {"COM2", Device::aux},  {"COM3", Device::aux},  {"COM4", Device::aux},
        {"LPT1", Device::prn},  {"LPT2", Device::prn},  {"LPT3", Device::prn},  {"CLOCK$", Device::clock},
    }};
    for (const auto &d : devices)
        if (base == d.name) return d.device;
    return Device::none;
}

const char *device_name(Device d) {
    switch (d) {
    case Device::con: return "CON";
    case Device::nul: return "NUL";
    case Device::aux: return "AUX";
    case Device::prn: return "PRN";
    case Device::clock: return "CLOCK$";
    case Device::none: break;
    }
    return "";
}

bool has_wildcards(std::string_view key) {
    for (std::size_t i = 0; i < key.size(); ++i) {
        uint8_t b = uint8_t(key[i]);
        if (sjis::iskanji(b)) {
            ++i;
        } else if (b == '*' || b == '?') {
            return true;
        }
    }
    return false;
}

std::string fcb_form(const std::string &key) {
    std::string out(fcb_name_bytes, ' ');
    auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
        std::size_t o = 0;
        for (std::size_t i = 0; i < part.size() && o < width; ++i) {
            uint8_t b = uint8_t(part[i]);
            if (b == '*') {
                while (o < width) out[at + o++] = '?';
                return;
            }
            out[at + o++] = part[i];
            if (sjis::iskanji(b) && i + 1 < part.size() && o < width) out[at + o++] = part[++i];
        }
    };
    std::size_t dot = split_dot(key);
    fill(std::string_view(key).substr(0, dot), 0, name_base_bytes);
    if (dot != std::string::npos) fill(std::string_view(key).substr(dot + 1), name_base_bytes, name_ext_bytes);
    return out;
}

bool fcb_match(const std::string &fcb_pattern, const std::string &key) {
    std::string name = fcb_form(key);
    for (int i = 0; i < fcb_name_bytes; ++i)
        if (fcb_pattern[i] != '?' && fcb_pattern[i] != name[i]) return false;
    return true;
}

// Printable ASCII is the same in Shift-JIS (code page 932) and UTF-8, and
// most names are nothing else: they skip the conversion, which every lookup
// of a path would otherwise pay for each host entry it looks at.
namespace {
bool printable_ascii(std::string_view s) {
    for (char c : s)
        if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) return false;
    return true;
}
}  // namespace

// The machine's own tables: iconv's CP932 plus the NEC rows 8540h-869Eh.
std::optional<std::string> sjis_to_utf8(std::string_view sjis) {
    if (printable_ascii(sjis)) return std::string(sjis);
    return kanji::sjis_to_utf8(sjis);
}

std::optional<std::string> utf8_to_sjis(std::string_view utf8) {
    if (printable_ascii(utf8)) return std::string(utf8);
    return kanji::utf8_to_sjis(utf8);
}

}  // namespace vm::dosvm
