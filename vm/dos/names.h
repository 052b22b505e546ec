// DOS file names: one path component as DOS takes it from a program, the
// 8.3 form a directory holds, device names, wildcard matching, and the
// Shift-JIS (DOS) <-> UTF-8 (host) conversion of names.
//
// Names are Shift-JIS byte strings on the DOS side. A two-byte character
// (lead 81h-9Fh or E0h-FCh, then a trail 40h-7Eh or 80h-FCh) is one unit:
// its trail byte is never a separator, a wildcard or a letter to fold, even
// when it is 5Ch ('\') or 61h-7Ah ('a'-'z').
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vm::dosvm {

constexpr int name_base_bytes = 8;   // limit: the name before the dot
constexpr int name_ext_bytes = 3;    // limit: the extension
constexpr int fcb_name_bytes = name_base_bytes + name_ext_bytes;

// A component of a path as a program wrote it.
struct DosName {
    std::string given;   // as written, cut to 8.3: the case new host files get
    std::string key;     // upper-cased "BASE.EXT" (no dot without extension): what lookups compare
};

// ASCII a-z upper-cased; two-byte characters pass unchanged.
std::string dos_upper(std::string_view sjis);

// Parses one component (no separators in it) as DOS does for a handle call:
// a base of up to 8 bytes and an extension of up to 3; longer parts are cut
// (quirk: DOS truncates rather than refuses, "LONGFILENAME.TXT" is
// LONGFILE.TXT), never inside a two-byte character. Refused (nullopt): an
// empty base, a second dot, a space, a control byte, one of "+,/:;<=>[\]|,
// a broken two-byte character, and * or ? unless `wildcards`.
std::optional<DosName> parse_component(std::string_view text, bool wildcards = false);

// The key under which a host directory entry is visible: its Shift-JIS name
// must already be a valid 8.3 name (no cutting, no wildcards); nullopt hides it.
std::optional<std::string> visible_key(std::string_view sjis);

// The devices DOS finds by name in any directory, whatever the extension.
enum class Device : uint8_t { none, con, nul, aux, prn, clock };
Device device_of(const std::string &key);
// The device's own name ("CON", "CLOCK$").
const char *device_name(Device d);

bool has_wildcards(std::string_view key);
// The 11-byte blank-padded directory form of a key; * fills its part with ?.
std::string fcb_form(const std::string &key);
// Whether `key` matches the pattern `fcb_pattern` (fcb_form of a wildcard key).
bool fcb_match(const std::string &fcb_pattern, const std::string &key);

// Host names are UTF-8. Conversion fails (nullopt) for bytes that have no
// counterpart; such host entries are invisible, such DOS names refused.
std::optional<std::string> sjis_to_utf8(std::string_view sjis);
std::optional<std::string> utf8_to_sjis(std::string_view utf8);

}  // namespace vm::dosvm
