// The host folder entries DOS paths name, and the kept listings of host
// folders (`Listings`) through which a folder drive looks them up.
//
// No path leaves its drive's host folder: the components of a DOS path
// (resolved lexically in paths.h) are each looked up among the visible
// entries of their host folder (valid 8.3 names only), and a host link is
// followed only when its target lies inside the drive's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/dos/names.h"

namespace vm::dosvm {

// A full host path, kept as its text: lookups join and compare paths far
// more often than they take them apart.
using HostPath = std::string;
// `dir` and `name` joined by one separator.
HostPath host_join(std::string_view dir, std::string_view name);

// One visible entry of a host folder.
struct HostEntry {
    std::string key;   // its DOS name
    HostPath host;     // full host path
    bool directory = false;
};

// The visible entries of the host folder `dir` under the drive folder
// `root`, sorted by key; the first of several that share a key wins.
std::vector<HostEntry> list_entries(const std::filesystem::path &root, const std::filesystem::path &dir);
// The entry `key` of `dir`, found case-insensitively.
std::optional<HostEntry> find_entry(const std::filesystem::path &root, const std::filesystem::path &dir,
                                    const DosName &name);
// The host folder of the directories `parts[0..count)`, or nullopt when one
// is missing or not a folder.
std::optional<std::filesystem::path> host_folder(const std::filesystem::path &root, const std::vector<DosName> &parts,
                                                 std::size_t count);
// The host name a new entry gets: the DOS name as written, in UTF-8.
std::optional<std::string> new_host_name(const DosName &name);

// The listings of the host folders DOS has looked in, kept between calls so
// that a lookup does not read its folder again each time. A kept listing is
// never stale:
// - DOS's own changes (create, delete, rename, mkdir, rmdir) are applied to
//   the listing of their folder as they are made (added, removed, renamed);
// - any other change of a listed folder's entries (made on the host behind
//   DOS's back) is reported by the host's change notification (inotify) of
//   that folder and drops its listing and those below it before the next
//   DOS call's first lookup (the next lookup, outside DOS calls); so does a listed folder that is moved or removed, and a lost
//   notification drops them all;
// - a folder is kept only when its parent's listing is (the drive's folder
//   excepted), it holds no host link (what a link leads to changes without
//   its folder changing) and the host can watch it; any other folder is read
//   at each lookup, as without the cache.
// What a listing holds is the names and which are folders; sizes, times and
// the read-only attribute are read from the host at each use.
class Listings {
public:
    using List = std::shared_ptr<const std::vector<HostEntry>>;

    Listings();
    ~Listings();
    Listings(const Listings &) = delete;
    Listings &operator=(const Listings &) = delete;

    // list_entries, find_entry and host_folder through the kept listings.
    List entries(const std::filesystem::path &root, const HostPath &dir);
    std::optional<HostEntry> find(const std::filesystem::path &root, const HostPath &dir, const DosName &name);
    std::optional<HostPath> folder(const std::filesystem::path &root, const std::vector<DosName> &parts,
                                   std::size_t count);

    // DOS's own changes, told right after the host call that made them, with
    // the entries' full host paths.
    void added(const HostPath &host, bool directory);
    void removed(const HostPath &host);
    void renamed(const HostPath &from, const HostPath &to, bool directory);
    // Forgets the listings of `folder` and of those below it (media change).
    void forget(const std::filesystem::path &folder);
    void forget_all();

    // Held for the length of one DOS call: the host's notifications are read
    // once in it, at its first lookup, rather than at every lookup it makes.
    // A change on the host while the call runs is seen by the next call.
    class Call {
    public:
        explicit Call(Listings &l) : l_(l) {
            ++l_.calls_;
            l_.drained_ = false;
        }
        ~Call() {
            --l_.calls_;
            l_.drained_ = false;
        }
        Call(const Call &) = delete;
        Call &operator=(const Call &) = delete;

    private:
        Listings &l_;
    };

    // How many listings are kept (for tests).
    std::size_t kept() const { return listings_.size(); }

private:
    struct Listing {
        int watch = -1;
        bool shadowed = false;   // entries were hidden by others of the same DOS name
        std::shared_ptr<std::vector<HostEntry>> entries;
        // Where the entry of that DOS name is or would go; the entry, or null.
        std::vector<HostEntry>::iterator place_of(const std::string &key) const;
        const HostEntry *find(const std::string &key) const;
    };
    struct Change {
        HostPath host;
        uint32_t event;          // the notification it causes
        bool add;
        bool directory;
    };
    // Reads the host's notifications; each not caused by one of DOS's own
    // `changes` drops the listings of its folder and those below it.
    void drain(const std::vector<Change> &changes = {});
    void apply(std::vector<Change> changes);
    // The kept listing of `dir`, made when it can be kept; null otherwise.
    Listing *kept_listing(const std::filesystem::path &root, const HostPath &dir);
    void drop_below(const std::string &key);   // a listing and those below it
    void drop_watch(int watch);

    int notify_fd_ = -1;
    int calls_ = 0;          // DOS calls under way (nested by exec)
    bool drained_ = false;   // notifications read since the innermost call began
    std::map<std::string, Listing, std::less<>> listings_;   // by the folder's host path
    std::map<int, std::vector<std::string>> watched_;    // a watch -> the folders listed through it
};

}  // namespace vm::dosvm
