#include "vm/dos/host_volume.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <system_error>


namespace vm::dosvm {

namespace fs = std::filesystem;

namespace {

// DOS time and date words from a host time (UTC, so runs agree everywhere).
void dos_time(std::time_t t, uint16_t &time, uint16_t &date) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    if (year > 2107) {   // past the last a date word holds: its last second
        time = uint16_t((23 << 11) | (59 << 5) | (58 / 2));
        date = uint16_t((127 << 9) | (12 << 5) | 31);
        return;
    }
    time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    date = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// The host time of DOS words. A host file keeps only real times: a field
// out of its range (a date of 0, month and day 0, or FFFFh, month 15) is
// taken as the nearest in range, as the time the host can keep.
std::time_t host_time(uint16_t time, uint16_t date) {
    static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::tm tm{};
    int year = (date >> 9) + 1980;
    int month = std::clamp((date >> 5) & 0x0F, 1, 12);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int last_day = month == 2 && !leap ? 28 : month_days[month - 1];
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = std::clamp(date & 0x1F, 1, last_day);
    tm.tm_hour = std::min(time >> 11, 23);
    tm.tm_min = std::min((time >> 5) & 0x3F, 59);
    tm.tm_sec = std::min((time & 0x1F) * 2, 58);
    return timegm(&tm);
}

bool host_read_only(const HostPath &p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

uint8_t attributes_of(const HostEntry &e) {
    if (e.directory) return attr_directory;
    return uint8_t(attr_archive | (host_read_only(e.host) ? attr_read_only : 0));
}

// An open host file; its growth and shrinking move the volume's free space.
class HostFile final : public VolumeFile {
public:
    HostFile(int fd, uint32_t size, std::shared_ptr<HostVolume::Space> space)
        : fd_(fd), size_(size), space_(std::move(space)) {}
    ~HostFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    HostFile(const HostFile &) = delete;
    HostFile &operator=(const HostFile &) = delete;

    uint32_t size() const override { return size_; }

    Result<uint32_t> read(uint32_t position, uint8_t *data, std::size_t n) override {
        // A file's read comes short only at its end: no second call to find that out.
        std::size_t done = 0;
        while (done < n) {
            std::size_t want = n - done;
            ssize_t got = ::pread(fd_, data + done, want, off_t(position) + off_t(done));
            if (got <= 0) break;
            done += std::size_t(got);
            if (std::size_t(got) < want) break;
        }
        return success(uint32_t(done));
    }

    Result<uint32_t> write(uint32_t position, const uint8_t *data, std::size_t n) override {
        HostVolume::Space &s = *space_;
        // Disk full: only what fits in the clusters left is written, and the
        // count says so (DOS reports no error for it).
        uint32_t have = s.clusters_for(size_);
        uint64_t end = uint64_t(position) + n;
        if (end > size_) {
            uint64_t room_end = uint64_t(have + s.free()) * s.geometry.cluster_bytes();
            if (end > room_end) n = room_end > position ? std::size_t(room_end - position) : 0;
        }
        std::size_t done = 0;
        while (done < n) {
            ssize_t put = ::pwrite(fd_, data + done, n - done, off_t(position) + off_t(done));
            // The host refusing a write DOS had room for is a write fault.
            if (put < 0) return Result<uint32_t>::failed(error_write_fault);
            if (put == 0) break;
            done += std::size_t(put);
        }
        if (n > 0) written_ = true;
        uint64_t reached = uint64_t(position) + done;
        if (reached > size_) {
            uint32_t now = s.clusters_for(reached);
            s.free() -= std::min(s.free(), now - have);
            size_ = uint32_t(reached);
        }
        return success(uint32_t(done));
    }

    uint16_t resize(uint32_t size) override {
        HostVolume::Space &s = *space_;
        uint32_t old_clusters = s.clusters_for(size_);
        uint32_t new_clusters = s.clusters_for(size);
        if (new_clusters > old_clusters && new_clusters - old_clusters > s.free()) return 0;
        if (::ftruncate(fd_, off_t(size)) != 0) return error_access_denied;
        s.free() = s.free() + old_clusters - new_clusters;
        size_ = size;
        written_ = true;
        return 0;
    }

    void time(uint16_t &time, uint16_t &date) override {
        struct stat st {};
        ::fstat(fd_, &st);
        dos_time(st.st_mtime, time, date);
    }

    void set_time(uint16_t time, uint16_t date) override {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = host_time(time, date);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ::futimens(fd_, times);
    }

    // What was written is kept only while the file has a name on the host:
    // a file (or its folder) removed on the host behind DOS's back took the
    // data with it. So does a close the host refuses.
    uint16_t close() override {
        struct stat st {};
        bool lost = written_ && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
        bool refused = ::close(fd_) != 0;
        fd_ = -1;
        return lost || refused ? error_write_fault : 0;
    }

private:
    int fd_;
    uint32_t size_;
    std::shared_ptr<HostVolume::Space> space_;
    bool written_ = false;   // since it was opened
};

// A search's entries: the folder's kept listing; sizes, times and
// attributes are read from the host as each entry is reported.
// A DOS file's size is 32 bits: a host file of 4 GB or more is hidden from
// DOS (not found, not listed, never written over) rather than shown with a
// size it does not have.
constexpr uint64_t dos_file_size_limit = uint64_t(1) << 32;

bool beyond_dos(const struct stat &st) { return S_ISREG(st.st_mode) && uint64_t(st.st_size) >= dos_file_size_limit; }

bool beyond_dos(const HostEntry &e) {
    struct stat st {};
    return !e.directory && ::stat(e.host.c_str(), &st) == 0 && beyond_dos(st);
}

class HostListing final : public FolderListing {
public:
    explicit HostListing(Listings::List entries) : entries_(std::move(entries)) {}
    std::size_t size() const override { return entries_->size(); }
    const std::string &key(std::size_t i) const override { return (*entries_)[i].key; }
    bool directory(std::size_t i) const override { return (*entries_)[i].directory; }
    EntryInfo info(std::size_t i) const override {
        const HostEntry &e = (*entries_)[i];
        // One look at the host gives the attributes, the size and the time.
        struct stat st {};
        bool known = ::stat(e.host.c_str(), &st) == 0;
        EntryInfo info;
        info.attributes = e.directory ? attr_directory
                                      : uint8_t(attr_archive | (known && !(st.st_mode & S_IWUSR) ? attr_read_only : 0));
        info.size = e.directory ? 0 : uint32_t(st.st_size);
        info.hidden = known && !e.directory && beyond_dos(st);
        dos_time(st.st_mtime, info.time, info.date);
        return info;
    }

private:
    Listings::List entries_;
};

}  // namespace

uint32_t used_clusters(const fs::path &folder, uint32_t cluster_bytes) {
    uint32_t used = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = utf8_to_sjis(it->path().filename().string());
        if (!name || !visible_key(*name) || it->is_symlink(ec)) {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory(ec)) {
            ++used;  // a subdirectory takes a cluster for its entries
        } else if (it->is_regular_file(ec)) {
            uint64_t size = it->file_size(ec);
            used += uint32_t((size + cluster_bytes - 1) / cluster_bytes);
        }
    }
    return used;
}

uint32_t &HostVolume::Space::free() {
    if (!counted) {
        uint32_t used = used_clusters(root, geometry.cluster_bytes());
        free_count = used >= geometry.total_clusters ? 0 : geometry.total_clusters - used;
        counted = true;
    }
    return free_count;
}

HostVolume::HostVolume(Listings &listings, fs::path root, Geometry geometry, std::optional<uint32_t> free_clusters,
                       bool removable)
    : listings_(listings), space_(std::make_shared<Space>()) {
    space_->counts_again = removable;
    space_->root = std::move(root);
    space_->geometry = geometry;
    space_->free_count = free_clusters.value_or(0);
    space_->counted = free_clusters.has_value();
}

void HostVolume::recount() {
    if (space_->counts_again) space_->counted = false;
}

std::optional<HostPath> HostVolume::folder(const Parts &parts, std::size_t count) {
    return listings_.folder(space_->root, parts, count);
}

Result<HostEntry> HostVolume::entry(const Parts &parts) {
    auto dir = folder(parts, parts.size() - 1);
    if (!dir) return Result<HostEntry>::failed(error_path_not_found);
    auto e = listings_.find(space_->root, *dir, parts.back());
    if (!e || beyond_dos(*e)) return Result<HostEntry>::failed(error_file_not_found);
    return success(std::move(*e));
}

bool HostVolume::is_folder(const Parts &parts) { return folder(parts, parts.size()).has_value(); }

Result<uint8_t> HostVolume::attributes(const Parts &parts) {
    auto e = entry(parts);
    if (!e.ok()) return Result<uint8_t>::failed(e.error);
    return success(attributes_of(e.value));
}

uint16_t HostVolume::set_attributes(const Parts &parts, uint8_t attributes) {
    auto found = entry(parts);
    if (!found.ok()) return found.error;
    const HostEntry *e = &found.value;
    // Of the attributes only read-only has a host counterpart; hidden,
    // system and archive are taken and not kept.
    if (!e->directory) {
        std::error_code ec;
        fs::permissions(e->host, fs::perms::owner_write,
                        (attributes & attr_read_only) ? fs::perm_options::remove : fs::perm_options::add, ec);
    }
    return 0;
}

Result<OpenedFile> HostVolume::open(const Parts &parts, uint8_t access) {
    auto e = entry(parts);
    if (!e.ok()) return Result<OpenedFile>::failed(e.error);
    if (e.value.directory || (access != 0 && host_read_only(e.value.host)))
        return Result<OpenedFile>::failed(error_access_denied);
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    int fd = ::open(e.value.host.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return Result<OpenedFile>::failed(error_access_denied);
    struct stat st {};
    ::fstat(fd, &st);
    return success(OpenedFile{std::make_unique<HostFile>(fd, uint32_t(st.st_size), space_), e.value.key});
}

Result<OpenedFile> HostVolume::create(const Parts &parts, bool must_not_exist) {
    auto dir = folder(parts, parts.size() - 1);
    if (!dir) return Result<OpenedFile>::failed(error_path_not_found);
    const DosName &leaf = parts.back();
    auto existing = listings_.find(space_->root, *dir, leaf);
    uint32_t old_size = 0;
    HostPath host;
    if (existing) {
        // A file that is there, read-only or not, exists for 5Bh.
        if (must_not_exist && !existing->directory && !beyond_dos(*existing))
            return Result<OpenedFile>::failed(error_file_exists);
        if (existing->directory || host_read_only(existing->host) || beyond_dos(*existing))
            return Result<OpenedFile>::failed(error_access_denied);
        std::error_code ec;
        old_size = uint32_t(fs::file_size(existing->host, ec));
        host = existing->host;
    } else {
        auto name = new_host_name(leaf);
        if (!name) return Result<OpenedFile>::failed(error_path_not_found);
        host = host_join(*dir, *name);
    }
    // A new name must be new on the host too: an entry DOS does not see
    // (a link leading out of the drive, a name that is no 8.3 name in
    // another spelling) is never written through.
    int fd = existing ? ::open(host.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC)
                      : ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return Result<OpenedFile>::failed(error_access_denied);
    if (!existing) listings_.added(host, false);
    space_->free() += space_->clusters_for(old_size);
    return success(OpenedFile{std::make_unique<HostFile>(fd, 0, space_), leaf.key});
}

uint16_t HostVolume::remove(const Parts &parts) {
    auto found = entry(parts);
    if (!found.ok()) return found.error;
    const HostEntry *e = &found.value;
    if (e->directory || host_read_only(e->host)) return error_access_denied;
    std::error_code ec;
    uint64_t size = fs::file_size(e->host, ec);
    if (!fs::remove(e->host, ec) || ec) return error_access_denied;
    listings_.removed(e->host);
    space_->release(space_->clusters_for(size));
    return 0;
}

uint16_t HostVolume::rename(const Parts &from, const Parts &to) {
    auto found = entry(from);
    if (!found.ok()) return found.error;
    const HostEntry *e = &found.value;
    auto to_dir = folder(to, to.size() - 1);
    if (!to_dir) return error_path_not_found;
    auto from_dir = folder(from, from.size() - 1);
    if (e->directory && *to_dir != *from_dir) return error_access_denied;
    auto clash = listings_.find(space_->root, *to_dir, to.back());
    if (clash && clash->host != e->host) return error_access_denied;
    auto name = new_host_name(to.back());
    if (!name) return error_access_denied;
    std::error_code ec;
    HostPath target = host_join(*to_dir, *name);
    // An entry DOS does not see is not replaced either.
    if (!clash && fs::exists(fs::symlink_status(target, ec))) return error_access_denied;
    fs::rename(e->host, target, ec);
    if (ec) return error_access_denied;
    listings_.renamed(e->host, target, e->directory);
    return 0;
}

uint16_t HostVolume::make_directory(const Parts &parts) {
    auto dir = folder(parts, parts.size() - 1);
    if (!dir) return error_path_not_found;
    if (listings_.find(space_->root, *dir, parts.back())) return error_access_denied;
    if (space_->free() == 0) return error_access_denied;
    auto name = new_host_name(parts.back());
    if (!name) return error_path_not_found;
    std::error_code ec;
    HostPath made = host_join(*dir, *name);
    if (!fs::create_directory(made, ec) || ec) return error_access_denied;
    listings_.added(made, true);
    --space_->free();
    return 0;
}

uint16_t HostVolume::remove_directory(const Parts &parts) {
    auto found = entry(parts);
    if (!found.ok() || !found.value.directory) return error_path_not_found;
    const HostEntry *e = &found.value;
    std::error_code ec;
    if (!fs::is_empty(e->host, ec) || ec) return error_access_denied;
    if (fs::is_symlink(e->host, ec) || !fs::remove(e->host, ec) || ec) return error_access_denied;
    listings_.removed(e->host);
    space_->release(1);
    return 0;
}

Result<std::shared_ptr<const FolderListing>> HostVolume::list(const Parts &parts) {
    using Listed = Result<std::shared_ptr<const FolderListing>>;
    auto dir = folder(parts, parts.size());
    if (!dir) return Listed::failed(error_path_not_found);
    return Listed{0, std::make_shared<HostListing>(listings_.entries(space_->root, *dir))};
}

std::optional<fs::path> HostVolume::host_path(const Parts &parts) {
    if (parts.empty()) return space_->root;
    auto e = entry(parts);
    if (!e.ok()) return std::nullopt;
    return fs::path(e.value.host);
}

}  // namespace vm::dosvm
