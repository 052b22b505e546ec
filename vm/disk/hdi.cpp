// HDI hard-disk images: the FDI header (fdi.cpp) over a hard disk's
// sectors, media type 0.
#include "vm/disk/image.h"

namespace vm::disk {

std::string hdi_header(const DiskGeometry &g) { return anex_header(g, 0); }

}  // namespace vm::disk
