// Raw floppy images (HDM and its kin): the sectors only, cylinder by
// cylinder, head by head; the geometry follows from the size alone.
#include "vm/disk/image.h"

namespace vm::disk {

std::optional<FlatLayout> probe_raw(uint64_t file_size) {
    // 655,360 bytes is also the N88-BASIC 2DD layout; as a DOS disk it is
    // the 640 KB one, and its boot sector says which it is.
    for (const DiskGeometry &g : floppy_formats)
        if (g.bytes() == file_size) return FlatLayout{g, 0};
    return std::nullopt;
}

}  // namespace vm::disk
