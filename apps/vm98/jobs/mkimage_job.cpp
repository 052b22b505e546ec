/*
 * Builds a formatted disk image wholly in memory, then writes it to a new file. The job checks the
 * output path first and takes the container from the file's extension; one branch for each kind
 * then fills both the image bytes and the text describing them. The UsageErrors thrown here all
 * come before the write, and the description is printed only once the write has succeeded.
 */
#include "apps/vm98/jobs/mkimage_job.h"

#include <cctype>
#include <limits>

#include "apps/vm98/options.h"
#include "vm/disk/make_image.h"

namespace vm98 {

namespace fs = std::filesystem;
namespace disk = vm::disk;

namespace {

const char *container_name(disk::Container c) {
    switch (c) {
    case disk::Container::raw: return "HDM";
    case disk::Container::fdi: return "FDI";
    case disk::Container::d88: return "D88";
    case disk::Container::hdi: return "HDI";
    case disk::Container::nhd: return "NHD";
    }
    return "";
}

std::string geometry_text(const disk::DiskGeometry &g) {
    return std::to_string(g.cylinders) + " cylinders x " + std::to_string(g.heads) + " heads x " +
           std::to_string(g.sectors) + " sectors of " + std::to_string(g.sector_bytes) + " bytes";
}

}  // namespace

// The unit is whatever follows the leading digits, so 40M gives 40 x 1048576 = 41943040, while
// 40MB, 1.5M and -1 are refused. A plain 0 passes and is left to the caller.
uint64_t parse_size(const std::string &text, const std::string &what) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    const std::string unit = text.substr(digits);
    uint64_t scale = unit.empty() ? 1 : unit == "K" || unit == "k" ? 1024 : unit == "M" || unit == "m" ? 1024 * 1024 : 0;
    // At most twelve digits keep the product within 64 bits: 999999999999 x 1048576 is about
    // 1.05e18, below the limit of about 1.8e19.
    if (digits == 0 || digits > 12 || scale == 0)
        throw UsageError(what + " " + text + ": not a size (bytes, or a number with K or M)");
    return std::stoull(text.substr(0, digits)) * scale;
}

int mkimage_job(const std::string &kind, const fs::path &file, const std::optional<std::string> &size,
                std::ostream &out) {
    const std::string what = "mkimage " + kind + " " + file.string();
    check_output_file(file, "mkimage " + kind);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symbolic link counts as an existing file
    // too.
    if (fs::exists(fs::symlink_status(file, ec))) throw UsageError(what + ": the file exists; vm98 writes no image over it");
    const auto container = disk::container_of_name(file);
    std::string bytes, made;
    // Any kind other than fd takes the hard disk branch.
    if (kind == "fd") {
        if (size) throw UsageError(what + ": a floppy takes no SIZE (it is a 1.25 MB 2HD disk)");
        if (!container || *container == disk::Container::hdi || *container == disk::Container::nhd)
            throw UsageError(what + ": the extension names the container: .fdi, .hdm or .d88 (.d98, .88d, .98d)");
        bytes = disk::make_floppy(*container);
        made = std::string(*container == disk::Container::d88 ? "a " : "an ") + container_name(*container) + " floppy, 1.25 MB 2HD: " +
               geometry_text(disk::floppy_2hd_1232k) + ", formatted";
    } else {
        if (!size) throw UsageError(what + ": give the disk's SIZE (up to " + std::to_string(disk::hard_disk_max_bytes()) + " bytes)");
        if (!container || (*container != disk::Container::hdi && *container != disk::Container::nhd))
            throw UsageError(what + ": the extension names the container: .hdi or .nhd");
        std::string error;
        auto plan = disk::plan_hard_disk(parse_size(*size, what + ": SIZE"), error);
        if (!plan) throw UsageError(what + ": " + error);
        bytes = disk::hard_disk_file(*container, plan->geometry, disk::hard_disk_sectors(*plan));
        // Cylinders count from 0, so the last one is the geometry's count less one.
        made = std::string("an ") + container_name(*container) + " hard disk of " +
               std::to_string(plan->geometry.bytes()) + " bytes: " + geometry_text(plan->geometry) +
               "; one DOS partition, cylinders " + std::to_string(disk::first_partition_cylinder) + " to " +
               std::to_string(plan->geometry.cylinders - 1) + " (" + std::to_string(plan->partition_bytes) +
               " bytes), formatted";
    }
    std::string error;
    // A failed write is not bad input, so it leaves as a runtime_error with the writer's text.
    if (!disk::write_new_file(file, bytes, error)) throw std::runtime_error(error);
    out << "vm98: " << file.string() << ": " << made << '\n';
    return 0;
}

}  // namespace vm98
