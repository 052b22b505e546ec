// The checks of a volume at mount, before anything is read from it.
#include "vm/dos/fat_state.h"

namespace vm::dosvm {

using namespace fat;   // the directory entry's layout

namespace {

using State = FatVolume::State;

// An entry's 11 name bytes as text, those outside printable ASCII in hex.
std::string shown(const uint8_t *e) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < fcb_name_bytes; ++i) {
        uint8_t b = e[de_name + i];
        if (b >= 0x20 && b < 0x7F) out += char(b);
        else out += std::string("<") + hex[b >> 4] + hex[b & 15] + ">";
    }
    return "\"" + out + "\"";
}

// The checks of a whole volume at mount: every chain sound and every
// cluster in at most one of them.
struct Checker {
    // Checking fills this State as it goes: each folder visited stays in its cache of directories,
    // and the label is stored there too.
    State &s;
    // One flag per cluster number, set once a chain has claimed that cluster.
    std::vector<uint8_t> used;
    std::string error;

    // Claims a chain's clusters; the first one already claimed stops it. The numbers can index
    // `used` directly because chain() has already kept them within the volume.
    bool take(const std::vector<uint32_t> &chain) {
        for (uint32_t c : chain) {
            if (used[c]) {
                error = "cluster " + std::to_string(c) + " is cross-linked (two entries share it)";
                return false;
            }
            used[c] = 1;
        }
        return true;
    }

    bool walk() {
        std::vector<uint32_t> todo{root_dir};
        while (!todo.empty()) {
            uint32_t at = todo.back();
            todo.pop_back();
            if (at != root_dir) {
                auto c = s.fat_table.chain_from(at, &error);
                if (!c || !take(*c)) return false;
            }
            State::Dir *d = s.dir(at);
            if (!d) {
                error = "a directory cannot be read";
                return false;
            }
            for (std::size_t i = 0; i < s.entries(*d); ++i) {
                const uint8_t *e = s.entry(*d, i);
                if (e[0] == name_end) break;
                if (at == root_dir && e[0] != name_deleted && e[de_attr] != attr_long_name && (e[de_attr] & attr_volume) &&
                    s.label.empty())
                    s.label.assign(reinterpret_cast<const char *>(e + de_name), fcb_name_bytes);
                if (!visible(e)) continue;
                uint32_t first = le16(e + de_cluster);
                uint32_t size = le32(e + de_size);
                std::string name = key_of(e);
                // A name is read back as a path component: a separator, a
                // dot, a control byte in it would name another file.
                if (!visible_key(name)) {
                    error = "a directory entry's name (" + shown(e) + ") holds bytes no DOS name can";
                    return false;
                }
                if (e[de_attr] & attr_directory) {
                    if (first == 0) {
                        error = "the folder " + name + " has no cluster";
                        return false;
                    }
                    todo.push_back(first);
                    continue;
                }
                if (first == 0) {
                    if (size != 0) {
                        error = "the size of " + name + " is beyond its clusters";
                        return false;
                    }
                    continue;
                }
                auto c = s.fat_table.chain_from(first, &error);
                if (!c || !take(*c)) return false;
                if (uint64_t(size) > uint64_t(c->size()) * s.layout.cluster_bytes) {
                    error = "the size of " + name + " is beyond its clusters";
                    return false;
                }
            }
        }
        return true;
    }
};

}  // namespace

bool check_volume(State &s, std::string &error) {
    Checker check{s, std::vector<uint8_t>(std::size_t(s.layout.clusters) + disk::first_cluster, 0), {}};
    if (check.walk()) return true;
    error = check.error;
    return false;
}

}  // namespace vm::dosvm
