#include "vm/disk/medium.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vm::disk {

HostFile::HostFile(const std::filesystem::path &path) {
    // A file without write permission is a protected disk, even to a user
    // the host would let write it.
    struct stat before {};
    bool may_write = ::stat(path.c_str(), &before) == 0 && (before.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
    fd_ = may_write ? ::open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
    writable_ = fd_ >= 0;
    // Also reached when the mode bits allow writing but the open fails, as on a read-only file
    // system.
    if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(path.string() + ": " + std::strerror(errno));
    struct stat st {};
    // A throwing constructor runs no destructor, so the descriptor is closed here.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw std::runtime_error(path.string() + ": not a regular file");
    }
    size_ = uint64_t(st.st_size);
}

HostFile::~HostFile() { ::close(fd_); }

bool HostFile::read(uint64_t offset, uint8_t *data, std::size_t n) const {
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::pread(fd_, data + done, n - done, off_t(offset + done));
        // Zero means the file ended early, for instance when it shrank after size_ was taken.
        if (got <= 0) return false;
        done += std::size_t(got);
    }
    return true;
}

bool HostFile::write(uint64_t offset, const uint8_t *data, std::size_t n) const {
    if (!writable_) return false;
    // A file removed under the run takes every write with it; one cut short
    // would be extended by this write into holes that are no longer a disk.
    // Either is a write fault, never a write reported as made.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_nlink == 0 || uint64_t(st.st_size) < size_) return false;
    std::size_t done = 0;
    while (done < n) {
        ssize_t put = ::pwrite(fd_, data + done, n - done, off_t(offset + done));
        if (put <= 0) return false;
        done += std::size_t(put);
    }
    return true;
}

bool MemoryMedium::read(uint64_t offset, uint8_t *data, std::size_t n) {
    if (!within(offset, n)) return false;
    // memcpy must not get a null pointer, even for zero bytes.
    if (n) std::memcpy(data, bytes_.data() + offset, n);
    return true;
}

bool MemoryMedium::write(uint64_t offset, const uint8_t *data, std::size_t n) {
    if (!within(offset, n)) return false;
    if (n) std::memcpy(bytes_.data() + offset, data, n);
    return true;
}

}  // namespace vm::disk
