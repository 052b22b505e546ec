// The bytes of a disk, addressed from its first sector, whatever container
// keeps them on the host, and windows onto parts of it (a partition).
// Every access is checked against the medium's size: a request outside it
// fails, and nothing is read or written past a container's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vm::disk {

class Medium {
public:
    virtual ~Medium() = default;
    virtual uint64_t size() const = 0;
    // False: outside the medium, a sector the container lacks or marks bad,
    // or a host error.
    virtual bool read(uint64_t offset, uint8_t *data, std::size_t n) = 0;
    virtual bool write(uint64_t offset, const uint8_t *data, std::size_t n) = 0;
    virtual bool writable() const = 0;

protected:
    bool within(uint64_t offset, std::size_t n) const { return offset <= size() && n <= size() - offset; }
};

// A host file opened for the image's life; read-only when the host allows no
// writes. A write fails once the file has lost its name (removed) or been
// cut shorter than it was when opened.
class HostFile {
public:
    // Opens for reading and writing, or for reading only when writing is
    // not allowed. Throws std::runtime_error when it cannot be opened.
    explicit HostFile(const std::filesystem::path &path);
    ~HostFile();
    HostFile(const HostFile &) = delete;
    HostFile &operator=(const HostFile &) = delete;

    uint64_t size() const { return size_; }
    bool writable() const { return writable_; }
    bool read(uint64_t offset, uint8_t *data, std::size_t n) const;
    bool write(uint64_t offset, const uint8_t *data, std::size_t n) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    bool writable_ = false;
};

// A whole host file.
class FileMedium final : public Medium {
public:
    explicit FileMedium(std::shared_ptr<HostFile> file) : file_(std::move(file)) {}
    uint64_t size() const override { return file_->size(); }
    bool read(uint64_t offset, uint8_t *data, std::size_t n) override {
        return within(offset, n) && file_->read(offset, data, n);
    }
    bool write(uint64_t offset, const uint8_t *data, std::size_t n) override {
        return within(offset, n) && file_->write(offset, data, n);
    }
    bool writable() const override { return file_->writable(); }

private:
    std::shared_ptr<HostFile> file_;
};

// `size` bytes of another medium from `offset`.
class Window final : public Medium {
public:
    Window(std::shared_ptr<Medium> whole, uint64_t offset, uint64_t size)
        : whole_(std::move(whole)), offset_(offset), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, uint8_t *data, std::size_t n) override {
        return within(offset, n) && whole_->read(offset_ + offset, data, n);
    }
    bool write(uint64_t offset, const uint8_t *data, std::size_t n) override {
        return within(offset, n) && whole_->write(offset_ + offset, data, n);
    }
    bool writable() const override { return whole_->writable(); }

private:
    std::shared_ptr<Medium> whole_;
    uint64_t offset_;
    uint64_t size_;
};

// Bytes in memory (tests, the fuzz target, an image being made).
class MemoryMedium final : public Medium {
public:
    explicit MemoryMedium(std::string bytes) : bytes_(std::move(bytes)) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, uint8_t *data, std::size_t n) override;
    bool write(uint64_t offset, const uint8_t *data, std::size_t n) override;
    bool writable() const override { return true; }
    const std::string &bytes() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace vm::disk
