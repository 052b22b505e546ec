#include "vm/dos/host_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/sjis.h"
#include "vm/dos/interface.h"

namespace vm::dosvm {

namespace fs = std::filesystem;

namespace {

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

std::optional<std::string> key_of_host(std::string_view name) {
    auto sjis = utf8_to_sjis(name);
    if (!sjis) return std::nullopt;
    return visible_key(*sjis);
}

// A folder's visible entries as list_entries gives them, and what a kept
// listing must know of the folder.
struct Scan {
    std::vector<HostEntry> entries;
    bool read = false;       // the folder could be read
    bool links = false;      // a host link has a visible name
    bool shadowed = false;   // some entries share a DOS name
};

// The last component of a host path.
std::string_view leaf_of(std::string_view host) {
    std::size_t slash = host.rfind('/');
    return slash == std::string_view::npos ? host : host.substr(slash + 1);
}

bool by_key(const HostEntry &a, const HostEntry &b) {
    return a.key != b.key ? a.key < b.key : leaf_of(a.host) < leaf_of(b.host);
}

// The folder's own listing tells plain files and folders apart, so only
// links (and entries of unknown type) cost a look of their own.
Scan scan(const fs::path &root, const HostPath &dir) {
    Scan s;
    DIR *d = ::opendir(dir.c_str());
    if (!d) return s;
    s.read = true;
    while (dirent *de = ::readdir(d)) {
        if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0) continue;
        auto key = key_of_host(de->d_name);
        if (!key) continue;
        HostPath host = host_join(dir, de->d_name);
        std::optional<bool> kind;
        if (de->d_type == DT_DIR) {
            kind = true;
        } else if (de->d_type == DT_REG) {
            kind = false;
        } else if (de->d_type == DT_LNK || de->d_type == DT_UNKNOWN) {
            std::error_code ec;
            if (de->d_type == DT_LNK || fs::is_symlink(fs::symlink_status(host, ec))) s.links = true;
            kind = usable(root, host);
        }
        if (!kind) continue;
        s.entries.push_back(HostEntry{std::move(*key), std::move(host), *kind});
    }
    ::closedir(d);
    std::sort(s.entries.begin(), s.entries.end(), by_key);
    auto last = std::unique(s.entries.begin(), s.entries.end(),
                            [](const HostEntry &a, const HostEntry &b) { return a.key == b.key; });
    s.shadowed = last != s.entries.end();
    s.entries.erase(last, s.entries.end());
    return s;
}

// A folder's host path as the listings know it: without a final separator.
std::string_view folder_key(std::string_view k) {
    while (k.size() > 1 && k.back() == '/') k.remove_suffix(1);
    return k;
}

std::string key_of_folder(std::string_view p) { return std::string(folder_key(p)); }

// key_of_folder(p.parent_path()) of an entry's full host path.
std::string_view key_of_parent(std::string_view p) {
    std::string_view k = folder_key(p);
    std::size_t slash = k.rfind('/');
    if (slash == std::string_view::npos) return {};
    k = folder_key(k.substr(0, slash));
    return k.empty() ? std::string_view("/") : k;
}

constexpr uint32_t watch_events =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::size_t max_listings = 512;   // limit: more are forgotten all at once

}  // namespace

HostPath host_join(std::string_view dir, std::string_view name) {
    HostPath p;
    p.reserve(dir.size() + 1 + name.size());
    p.append(dir);
    if (p.empty() || p.back() != '/') p += '/';
    p.append(name);
    return p;
}

std::vector<HostEntry> list_entries(const fs::path &root, const fs::path &dir) { return scan(root, dir.native()).entries; }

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
        if (kind && key_of_host(p.filename().native()) == name.key) return HostEntry{name.key, p.native(), *kind};
    }
    // Names are compared first; only a match is looked at on the host.
    std::optional<HostEntry> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        fs::path fname = it->path().filename();
        if (key_of_host(fname.native()) != name.key) continue;
        if (found && !(fname.native() < leaf_of(found->host))) continue;
        if (auto kind = usable(root, it->path())) found = HostEntry{name.key, it->path().native(), *kind};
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

std::optional<std::string> new_host_name(const DosName &name) {
    auto utf8 = sjis_to_utf8(name.given);
    if (!utf8 || utf8->empty()) return std::nullopt;
    return utf8;
}

// ---- the kept listings ----------------------------------------------------------

Listings::Listings() { notify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

// Closing a notification instance waits for the host to retire its watches
// (milliseconds); nothing waits for that, so another thread does it.
Listings::~Listings() {
    if (notify_fd_ < 0) return;
    try {
        std::thread([fd = notify_fd_] { ::close(fd); }).detach();
    } catch (const std::system_error &) {
        ::close(notify_fd_);
    }
}

void Listings::drain(const std::vector<Change> &changes) {
    if (notify_fd_ < 0) return;
    if (changes.empty() && calls_ > 0 && drained_) return;
    drained_ = true;
    // The notifications DOS's own changes cause, each taken once.
    struct Own {
        int watch;
        uint32_t event;
        std::string name;
    };
    std::vector<Own> own;
    for (const Change &c : changes) {
        auto it = listings_.find(key_of_parent(c.host));
        if (it != listings_.end()) own.push_back(Own{it->second.watch, c.event, std::string(leaf_of(c.host))});
    }
    // A read gives every queued notification that fits; one that left room
    // for the largest notification left none queued, and needs no other.
    constexpr ssize_t largest_event = ssize_t(sizeof(inotify_event) + NAME_MAX + 1);
    alignas(inotify_event) char buf[4096];
    for (ssize_t n = ssize_t(sizeof buf); n > ssize_t(sizeof buf) - largest_event;) {
        n = ::read(notify_fd_, buf, sizeof buf);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto *ev = reinterpret_cast<const inotify_event *>(buf + at);
            at += ssize_t(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                forget_all();
                continue;
            }
            std::string_view name = ev->len ? std::string_view(ev->name, std::strlen(ev->name)) : std::string_view();
            auto mine = std::find_if(own.begin(), own.end(), [&](const Own &o) {
                return o.watch == ev->wd && (ev->mask & o.event) && o.name == name;
            });
            if (mine != own.end()) {
                own.erase(mine);
                continue;
            }
            drop_watch(ev->wd);
        }
    }
}

void Listings::drop_watch(int watch) {
    auto w = watched_.find(watch);
    if (w == watched_.end()) return;
    std::vector<std::string> keys = w->second;
    for (const auto &k : keys) drop_below(k);
}

void Listings::drop_below(const std::string &key) {
    std::string below = key == "/" ? key : key + "/";
    for (auto it = listings_.lower_bound(key); it != listings_.end();) {
        if (it->first != key && it->first.compare(0, below.size(), below) != 0) break;
        auto w = watched_.find(it->second.watch);
        if (w != watched_.end()) {
            std::erase(w->second, it->first);
            if (w->second.empty()) {
                ::inotify_rm_watch(notify_fd_, w->first);
                watched_.erase(w);
            }
        }
        it = listings_.erase(it);
    }
}

void Listings::forget(const fs::path &folder) { drop_below(key_of_folder(folder.native())); }

void Listings::forget_all() {
    for (const auto &w : watched_) ::inotify_rm_watch(notify_fd_, w.first);
    watched_.clear();
    listings_.clear();
}

Listings::Listing *Listings::kept_listing(const fs::path &root, const HostPath &dir) {
    std::string_view key = folder_key(dir);
    if (auto it = listings_.find(key); it != listings_.end()) return &it->second;
    if (notify_fd_ < 0) return nullptr;
    std::string_view root_key = folder_key(root.native());
    if (key != root_key && !listings_.contains(key_of_parent(dir))) return nullptr;
    if (listings_.size() >= max_listings) {
        forget_all();
        if (key != root_key) return nullptr;
    }
    // Watched first, then read: a change while it is read is reported.
    int watch = ::inotify_add_watch(notify_fd_, dir.c_str(), watch_events);
    if (watch < 0) return nullptr;
    Scan s = scan(root, dir);
    auto &keys = watched_[watch];
    if (!s.read || s.links) {
        if (keys.empty()) {
            ::inotify_rm_watch(notify_fd_, watch);
            watched_.erase(watch);
        }
        return nullptr;
    }
    keys.emplace_back(key);
    Listing &l = listings_[std::string(key)];
    l.watch = watch;
    l.shadowed = s.shadowed;
    l.entries = std::make_shared<std::vector<HostEntry>>(std::move(s.entries));
    return &l;
}

Listings::List Listings::entries(const fs::path &root, const HostPath &dir) {
    drain();
    if (Listing *l = kept_listing(root, dir)) return l->entries;
    return std::make_shared<const std::vector<HostEntry>>(list_entries(root, dir));
}

std::vector<HostEntry>::iterator Listings::Listing::place_of(const std::string &key) const {
    return std::lower_bound(entries->begin(), entries->end(), key,
                            [](const HostEntry &e, const std::string &k) { return e.key < k; });
}

const HostEntry *Listings::Listing::find(const std::string &key) const {
    auto it = place_of(key);
    return it == entries->end() || it->key != key ? nullptr : &*it;
}

std::optional<HostEntry> Listings::find(const fs::path &root, const HostPath &dir, const DosName &name) {
    drain();
    Listing *l = kept_listing(root, dir);
    if (!l) return find_entry(root, dir, name);
    if (const HostEntry *e = l->find(name.key)) return *e;
    return std::nullopt;
}

std::optional<HostPath> Listings::folder(const fs::path &root, const std::vector<DosName> &parts, std::size_t count) {
    drain();
    // The walk points into the listings (held, in case one is dropped on
    // the way) and copies the path it ends at only.
    const HostPath *dir = &root.native();
    List held;
    std::optional<HostEntry> found;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
        if (Listing *l = kept_listing(root, *dir)) {
            const HostEntry *e = l->find(parts[i].key);
            if (!e || !e->directory) return std::nullopt;
            held = l->entries;
            dir = &e->host;
        } else {
            auto e = find_entry(root, *dir, parts[i]);
            if (!e || !e->directory) return std::nullopt;
            found = std::move(e);
            dir = &found->host;
        }
    }
    return *dir;
}

void Listings::apply(std::vector<Change> changes) {
    // A folder removed or moved away takes its listings along.
    for (const Change &c : changes)
        if (!c.add) drop_below(key_of_folder(c.host));
    drain(changes);
    for (Change &c : changes) {
        std::string key(key_of_parent(c.host));
        auto it = listings_.find(key);
        if (it == listings_.end()) continue;
        Listing &l = it->second;
        // Another path to the same folder would now differ from this one.
        if (const auto &paths = watched_[l.watch]; paths.size() > 1)
            for (const auto &other : std::vector<std::string>(paths))
                if (other != key) drop_below(other);
        auto hkey = key_of_host(leaf_of(c.host));
        if (!hkey) continue;   // a name DOS does not see
        if (l.entries.use_count() > 1) l.entries = std::make_shared<std::vector<HostEntry>>(*l.entries);
        auto &v = *l.entries;
        auto at = l.place_of(*hkey);
        bool there = at != v.end() && at->key == *hkey;
        if (c.add && !there) {
            v.insert(at, HostEntry{*hkey, std::move(c.host), c.directory});
        } else if (!c.add && there && at->host == c.host && !l.shadowed) {
            v.erase(at);
        } else {
            // Not what the listing expects, or an entry it hid may show now: read again.
            drop_below(key);
        }
    }
}

// The changes are built in place: a list from braces would copy each path again.
void Listings::added(const HostPath &host, bool directory) {
    std::vector<Change> changes;
    changes.push_back(Change{host, IN_CREATE, true, directory});
    apply(std::move(changes));
}

void Listings::removed(const HostPath &host) {
    std::vector<Change> changes;
    changes.push_back(Change{host, IN_DELETE, false, false});
    apply(std::move(changes));
}

void Listings::renamed(const HostPath &from, const HostPath &to, bool directory) {
    apply({Change{from, IN_MOVED_FROM, false, directory}, Change{to, IN_MOVED_TO, true, directory}});
}

}  // namespace vm::dosvm
