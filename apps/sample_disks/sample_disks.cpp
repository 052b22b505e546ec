/*
 * Makes nine folders of invented files from fixed seeds, and recognises or finds such folders
 * again. plan_disk turns a disk's index into places, names, kinds and sizes; make_disks writes
 * that plan with bytes from content. disk_files and foreign_entry work the plan out anew instead
 * of reading a record from the disk, so they agree with make_disks only as long as all of them go
 * through plan_disk. Letters, subfolders and markers come from the installer's disk_rows.
 */
#include "apps/sample_disks/sample_disks.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <stdexcept>

#if SAMPLE_DISKS_REAL_INSTALL
// The real-mode build's INSTALL.EXE (install_exe_image.cpp, generated).
extern const unsigned char sample_disks_install_exe[];
// The array is declared without its bound, so sizeof cannot give its length and it has to come
// along separately.
extern const std::size_t sample_disks_install_exe_bytes;
#endif

namespace sample_disks {

namespace {

namespace fs = std::filesystem;

// Changing it changes the sizes and contents of the files but not their names, which depend on
// place, number and kind alone.
constexpr uint32_t seed = 0x98'1993u;

// What goes into a file.
enum class Kind { text, binary, eof_text, empty };

struct Plan {
    DiskFile file;
    Kind kind;
    uint32_t bytes;
};

// The subfolders of disk `index`: those the installer copies from, in its
// order.
std::string subdirs_of(int index) { return disk_rows[index].copied; }

// mt19937 is fully specified by the standard, so its raw outputs are the
// same everywhere; distributions are not, so none is used.
struct Rng {
    std::mt19937 gen;
    explicit Rng(uint32_t s) : gen(s) {}
    // Gives 0 to n - 1; n must not be 0.
    uint32_t below(uint32_t n) { return uint32_t(gen() % n); }
};

// The number runs through the whole disk and the letter differs from disk to disk, which keeps
// names unique over all nine. The first file in A's subfolder g is AG000.DAT, the fourth, a text
// file, AG003.TXT, and the first in A's root AR008.SND.
std::string name_for(char letter, const std::string &subdir, int n, Kind kind) {
    static const char *const exts[] = {"DAT", "BIN", "CG", "SND", "SCN"};
    std::string stem(1, letter);
    stem += subdir.empty() ? "R" : std::string(1, char(std::toupper(static_cast<unsigned char>(subdir[0]))));
    char num[8];
    std::snprintf(num, sizeof num, "%03d", n);
    stem += num;
    if (kind == Kind::text || kind == Kind::eof_text) return stem + ".TXT";
    return stem + "." + exts[n % 5];
}

// The files of one disk with their kinds and sizes, the sizes adding up to
// about disk_bytes.
std::vector<Plan> plan_disk(int index) {
    Rng rng(seed + uint32_t(index) * 7919u);
    const char letter = disk_rows[index].letter;
    std::vector<std::string> places;
    for (char c : subdirs_of(index)) {
        // Disk B has three subfolders, so it gets 4 files in each, 12 and 8 in the root. A disk
        // with one subfolder has 8 and 8, and the last disk, which has none, 16 in the root.
        int n = index == 1 ? 4 : 8;
        for (int i = 0; i < n; ++i) places.emplace_back(1, c);
    }
    int root_files = index == disk_count - 1 ? 16 : 8;
    for (int i = 0; i < root_files; ++i) places.emplace_back("");

    std::vector<Plan> plans;
    std::vector<uint32_t> weights;
    uint64_t weight_sum = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        // The kind has to be settled before name_for is called, since the extension depends on it.
        // The last file of disk C has number 15 and would be text, but as the empty one it is
        // named CR015.DAT.
        Kind kind = (i % 4 == 3) ? Kind::text : Kind::binary;
        if (i == 2) kind = Kind::eof_text;
        if (index == 2 && i == places.size() - 1) kind = Kind::empty;   // disk C's last root file
        plans.push_back({{places[i], name_for(letter, places[i], int(i), kind)}, kind, 0});
        // A weight is 1 to 100 and so never 0, which keeps the division below defined. The empty
        // file draws one too and its share is not handed out, so disk C ends up smaller.
        uint32_t w = 1 + rng.below(100);
        weights.push_back(w);
        weight_sum += w;
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        // The product is formed in 64 bits and rounded down, so the sizes together never exceed
        // disk_bytes. A weight of 50 in a sum of 800 gives 1100000 * 50 / 800 = 68750 bytes.
        if (plans[i].kind != Kind::empty) plans[i].bytes = uint32_t(disk_bytes * weights[i] / weight_sum);
    }
    return plans;
}

std::string content(const Plan &plan, uint32_t file_seed) {
    Rng rng(file_seed);
    std::string out;
    out.reserve(plan.bytes);
    static const char *const words[] = {"mimosa", "link", "disk", "scene", "graph", "pallet",
                                        "cursor", "event", "star", "fade", "tamsy", "kop"};
    switch (plan.kind) {
    case Kind::empty:
        break;
    case Kind::binary:
        while (out.size() < plan.bytes) out.push_back(char(rng.gen() & 0xFF));
        // Make sure every binary file holds 1Ah, the text end-of-file byte.
        if (!out.empty()) out[out.size() / 2] = '\x1a';
        break;
    case Kind::text:
    case Kind::eof_text:
        while (out.size() < plan.bytes) {
            // A line has 3 to 11 words.
            int n = 3 + int(rng.below(9));
            for (int i = 0; i < n; ++i) {
                if (i) out += ' ';
                out += words[rng.below(12)];
            }
            out += "\r\n";
        }
        // The loop stops only after a whole line, past the planned size, so the text is cut back
        // to it and may end in the middle of a word.
        out.resize(plan.bytes);
        // A reader that takes 1Ah as the end of the text sees only the first third of this file.
        if (plan.kind == Kind::eof_text && out.size() > 2) out[out.size() / 3] = '\x1a';
        break;
    }
    return out;
}

void write_file(const fs::path &p, const std::string &bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    // A failed open leaves the stream failed, so the single test after the write covers both.
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string lower(std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string install_exe() {
#if SAMPLE_DISKS_REAL_INSTALL
    // The length is passed because a program image may hold zero bytes, at which a conversion from
    // a plain C string would stop.
    return std::string(reinterpret_cast<const char *>(sample_disks_install_exe), sample_disks_install_exe_bytes);
#else
    return "INSTALL.EXE stand-in: this build has no real-mode INSTALL.EXE\r\n";
#endif
}

std::string marker_name(int index) { return disk_rows[index].marker; }

std::vector<DiskFile> disk_files(int index) {
    std::vector<DiskFile> files;
    for (const Plan &p : plan_disk(index)) files.push_back(p.file);
    files.push_back({"", marker_name(index)});
    if (index == 0) files.push_back({"", "INSTALL.EXE"});
    return files;
}

fs::path foreign_entry(const fs::path &dir) {
    for (int d = 0; d < disk_count; ++d) {
        const fs::path disk = dir / std::string(1, disk_rows[d].letter);
        std::error_code ec;
        // A disk folder that does not exist yet has nothing foreign in it. A link or a plain file
        // in its place is returned as foreign, because symlink_status does not follow links.
        if (!fs::exists(fs::symlink_status(disk, ec))) continue;
        if (!fs::is_directory(fs::symlink_status(disk, ec))) return disk;
        std::vector<std::string> ours;
        // The walk below also comes upon the subfolders themselves, so their names have to be in
        // the list beside those of the files.
        for (char c : subdirs_of(d)) ours.push_back(lower(std::string(1, c)));
        for (const DiskFile &f : disk_files(d)) ours.push_back(lower(f.subdir.empty() ? f.name : f.subdir + "/" + f.name));
        for (auto it = fs::recursive_directory_iterator(disk, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string rel = lower(fs::relative(it->path(), disk, ec).generic_string());
            // fs::relative resolves links, so a link could come out under its target's name and
            // pass for one of ours. It is therefore reported whatever its name.
            if (it->is_symlink(ec) || std::find(ours.begin(), ours.end(), rel) == ours.end()) return it->path();
        }
    }
    return {};
}

std::array<fs::path, disk_count> make_disks(const fs::path &dir) {
    std::array<fs::path, disk_count> folders;
    for (int d = 0; d < disk_count; ++d) {
        fs::path disk = dir / std::string(1, disk_rows[d].letter);
        // Everything in the folder goes, so a caller who wants to keep other files asks
        // foreign_entry first.
        fs::remove_all(disk);
        fs::create_directories(disk);
        for (char c : subdirs_of(d)) fs::create_directories(disk / std::string(1, c));
        // Each file gets its own seed. The disk number changes only bits from 20 up, while the
        // count rises in the bits below by at most 20 a disk and does not carry into them.
        uint32_t file_seed = seed ^ (uint32_t(d) << 20);
        for (const Plan &p : plan_disk(d)) {
            write_file(disk / p.file.subdir / p.file.name, content(p, file_seed++));
        }
        write_file(disk / marker_name(d), marker_name(d) + "\r\n");
        if (d == 0) write_file(disk / "INSTALL.EXE", install_exe());
        folders[std::size_t(d)] = disk;
    }
    return folders;
}

std::array<fs::path, disk_count> find_disks(const fs::path &dir) {
    std::array<fs::path, disk_count> found;
    std::vector<fs::path> folders;
    for (const auto &e : fs::directory_iterator(dir)) {
        if (e.is_directory()) folders.push_back(e.path());
    }
    // A directory is listed in no fixed order. Sorting makes the first folder by path win each
    // time when two hold the same marker.
    std::sort(folders.begin(), folders.end());
    for (const fs::path &folder : folders) {
        for (const auto &e : fs::directory_iterator(folder)) {
            if (!e.is_regular_file()) continue;
            std::string name = lower(e.path().filename().string());
            for (int d = 0; d < disk_count; ++d) {
                // Only the found name is lowered, so the markers in disk_rows have to be lower
                // case. A folder holding two markers stands for both disks.
                if (name == marker_name(d) && found[std::size_t(d)].empty()) found[std::size_t(d)] = folder;
            }
        }
    }
    // Goes through the disks in their own order, so the error names the first one missing, however
    // many are.
    for (int d = 0; d < disk_count; ++d) {
        if (found[std::size_t(d)].empty())
            throw std::runtime_error("no folder in " + dir.string() + " holds disk " + std::string(1, disk_rows[d].letter) +
                                     ", whose marker is " + marker_name(d));
    }
    return found;
}

}  // namespace sample_disks
