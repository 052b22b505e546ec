/*
 * Turns single option values into checked ones and throws UsageError, with the text at fault in
 * the message, when a value cannot be used. Both drive options go through split_drive and then
 * parse_drive_letter, so the range of letters is held in one place. Text bound for DOS is
 * converted by dos_text, which the key and environment parsers share. The last checks look at the
 * host's file system. Apart from a hard disk's own two sizes, no value is compared with another
 * here.
 */
#include "apps/vm98/options.h"

#include "vm/dos/image_drives.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "vm/view/kanji.h"


namespace vm98 {

namespace fs = std::filesystem;

namespace {

constexpr char first_drive = 'A', last_drive = 'O';

// The cast matters: toupper is undefined for negative values, which bytes beyond ASCII become
// where char is signed.
std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Splits "A:=REST" into the drive letter and REST ("" when there is no '=').
std::pair<char, std::string> split_drive(const std::string &text, const std::string &option) {
    // Without '=', eq is npos and substr takes the whole text, so "A:" still passes as a drive.
    const auto eq = text.find('=');
    const std::string drive = text.substr(0, eq);
    // Checked here because parse_drive_letter would also take a bare "A".
    if (drive.size() != 2 || drive[1] != ':')
        throw UsageError(option + " " + text + ": give the drive with its colon, as in A:=DIR");
    char letter = parse_drive_letter(drive, option + " " + text);
    // Only the first '=' splits, so REST may hold more of them.
    return {letter, eq == std::string::npos ? std::string() : text.substr(eq + 1)};
}


}  // namespace

uint64_t parse_bytes(const std::string &text, const std::string &what) {
    uint64_t v = 0;
    // from_chars stops at the first character it cannot use: for "12k" end points at the 'k' and
    // the text is refused. A number beyond 64 bits sets ec instead.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty())
        throw UsageError(what + ": \"" + text + "\" is not a number of bytes");
    return v;
}

double parse_seconds(const std::string &text, const std::string &what) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars reads "inf" and "nan" as numbers, and nan passes both comparisons, so isfinite
    // has to refuse it.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || !std::isfinite(v) || v <= 0 ||
        v > max_timeout_seconds)
        throw UsageError(what + ": \"" + text + "\" is not a time limit (give a number of seconds above 0, at most " +
                         std::to_string(uint64_t(max_timeout_seconds)) + ")");
    return v;
}

std::string keys_text(const std::string &notation, const std::string &what) {
    // Each character beyond ASCII becomes \xHH escapes of its Shift-JIS
    // bytes, so that a trail byte of 5Ch or 3Ch is no backslash or '<' of
    // the notation.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < notation.size();) {
        const auto lead = static_cast<unsigned char>(notation[i]);
        if (lead < 0x80) {
            out += notation[i++];
            continue;
        }
        // Counts the lead byte and the UTF-8 continuation bytes (10xxxxxx) after it, so dos_text
        // gets one whole character.
        std::size_t n = 1;
        while (i + n < notation.size() && (static_cast<unsigned char>(notation[i + n]) & 0xC0) == 0x80) ++n;
        for (unsigned char b : dos_text(notation.substr(i, n), what)) {
            // The katakana "ソ", 83h 5Ch in Shift-JIS, comes out as "\x83\x5C".
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
        i += n;
    }
    return out;
}

// Names are compared as they are, so they must come in upper case, as parse_env gives them.
void set_env(RunOptions &o, std::pair<std::string, std::string> variable) {
    if (variable.first == "COMSPEC") {
        o.comspec = variable.second;
        return;
    }
    if (variable.first == "PATH") {
        o.path = variable.second;
        return;
    }
    // The erase reads variable.first, so it has to come before the move.
    std::erase_if(o.env, [&](const auto &v) { return v.first == variable.first; });
    o.env.push_back(std::move(variable));
}

char parse_drive_letter(const std::string &text, const std::string &what) {
    const bool colon = text.size() == 2 && text[1] == ':';
    // Refuses empty text too, so text[0] below exists.
    if (text.size() != 1 && !colon) throw UsageError(what + ": \"" + text + "\" is not a drive (A: to O:)");
    const char letter = char(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < first_drive || letter > last_drive)
        throw UsageError(what + ": \"" + text + "\" is not a drive (A: to O:)");
    return letter;
}

DriveSpec parse_floppy(const std::string &text) {
    auto [letter, rest] = split_drive(text, "--fd");
    DriveSpec d;
    d.letter = letter;
    d.floppy = true;
    // An empty drive leaves folder unset; later checks take that as no disk.
    if (!rest.empty()) d.folder = fs::path(rest);
    return d;
}

DriveSpec parse_hard_disk(const std::string &text) {
    auto [letter, rest] = split_drive(text, "--hd");
    DriveSpec d;
    d.letter = letter;
    d.floppy = false;
    std::vector<std::string> parts;
    // Splits at each comma, so the folder's name ends at the first one. For the last part comma is
    // npos, and substr cuts the huge count down to the end of the text. A trailing comma gives an
    // empty part, refused below as an unknown setting.
    for (std::size_t start = 0;;) {
        const auto comma = rest.find(',', start);
        parts.push_back(rest.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts[0].empty()) throw UsageError("--hd " + text + ": a hard disk needs a folder (C:=DIR)");
    d.folder = fs::path(parts[0]);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string &p = parts[i];
        // rfind at position 0 tests for a prefix; 6 and 5 are the prefixes' lengths. A setting
        // given twice keeps its last value.
        if (p.rfind("total=", 0) == 0) d.total_bytes = parse_bytes(p.substr(6), "--hd " + text);
        else if (p.rfind("free=", 0) == 0) d.free_bytes = parse_bytes(p.substr(5), "--hd " + text);
        else throw UsageError("--hd " + text + ": unknown setting \"" + p + "\" (total=BYTES or free=BYTES)");
    }
    // Compared only when both are given; a wholly free disk, with equal numbers, passes.
    if (d.total_bytes && d.free_bytes && *d.free_bytes > *d.total_bytes)
        throw UsageError("--hd " + text + ": free space above the total");
    return d;
}

uint16_t parse_dos_version(const std::string &text) {
    const auto dot = text.find('.');
    unsigned major = 0, minor = 0;
    const char *b = text.data(), *e = text.data() + text.size();
    // Exactly two digits must follow the dot: "3.30" has it at 1, and 4 - 1 - 1 is 2. So "3.3" is
    // refused rather than read as minor version 3.
    bool ok = dot != std::string::npos && dot > 0 && text.size() - dot - 1 == 2;
    if (ok) {
        auto r1 = std::from_chars(b, b + dot, major);
        auto r2 = std::from_chars(b + dot + 1, e, minor);
        ok = r1.ec == std::errc{} && r1.ptr == b + dot && r2.ec == std::errc{} && r2.ptr == e && major >= 2 &&
             major <= 9;
    }
    if (!ok) throw UsageError("--dos-version " + text + ": give the version as X.YY, e.g. 3.30");
    // The minor part is at most 99 and fits the low byte: 3 << 8 is 300h, and 30 is 1Eh.
    return uint16_t((major << 8) | minor);
}

std::pair<std::string, std::string> parse_env(const std::string &text) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError("--env " + text + ": give NAME=VALUE");
    // Upper-casing comes before the conversion: a Shift-JIS trail byte can equal a lower-case
    // ASCII letter, and toupper would then change the character.
    return {dos_text(upper(text.substr(0, eq)), "--env " + text),
            dos_text(text.substr(eq + 1), "--env " + text)};
}

std::string dos_text(const std::string &utf8, const std::string &what) {
    auto sjis = vm::kanji::host_text_to_sjis(utf8);
    if (!sjis) throw UsageError(what + ": \"" + utf8 + "\" has a character DOS cannot take (no Shift-JIS form)");
    return *sjis;
}

CurrentSpec parse_current(const std::string &text) {
    if (text.size() <= 2) return {parse_drive_letter(text, "--current"), {}};
    if (text[1] != ':') throw UsageError("--current " + text + ": give a drive (A:) or a drive and folder (C:\\DIR)");
    // The directory keeps its drive prefix: "C:\DIR" gives 'C' and the whole "C:\DIR".
    return {parse_drive_letter(text.substr(0, 2), "--current"), dos_text(text, "--current")};
}

int check_disk(const fs::path &path, const std::string &what, DiskUse use) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (fs::is_directory(st)) return 1;
    if (!fs::exists(st)) throw UsageError(what + " " + path.string() + ": the folder does not exist");
    if (use == DiskUse::folder || !fs::is_regular_file(st))
        throw UsageError(what + " " + path.string() + ": a file that is no disk image the machine knows (give a folder)");
    const auto kind = use == DiskUse::floppy ? vm::disk::MediaKind::floppy : vm::disk::MediaKind::hard_disk;
    try {
        // Mounting is the test itself; only the number of volumes is kept from it.
        return int(vm::dosvm::mount_image(path, kind, nullptr).volumes.size());
    } catch (const std::invalid_argument &e) {
        throw UsageError(what + " " + e.what());
    }
}

void check_output_file(const fs::path &file, const std::string &what) {
    std::error_code ec;
    if (fs::is_directory(file, ec)) throw UsageError(what + " " + file.string() + ": a folder, not a file");
    // A bare name such as "shot.png" has an empty parent path, meaning the working directory, so
    // there is no folder to check. A file that already exists is accepted.
    const fs::path folder = file.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec))
        throw UsageError(what + " " + file.string() + ": the folder " + folder.string() + " does not exist");
}

vm::Time virtual_time_of_seconds(double seconds) { return vm::Time(seconds * double(vm::ns_per_s)); }

}  // namespace vm98
