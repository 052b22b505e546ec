// The real-mode build's transfer buffer: a paragraph-aligned block of
// DGROUP, presented as a segment of its own with the buffer at offset 0, as
// the run-time's layout of the buffer wants it (crt_detail.h). DOS could reach
// the program's data directly here; going through the buffer keeps one
// run-time for both builds, at the cost of a copy within DGROUP.
#include "platform/crt_detail.h"
#include "platform/realmode/realmode.h"

namespace crt::detail {

namespace {

// The fixed areas, and 4 KB of file and console data at a time.
constexpr uint16_t xfer_bytes = xfer_off_data + 0x1000;
constexpr uint16_t paragraph_bytes = 16;

alignas(paragraph_bytes) uint8_t s_xfer[xfer_bytes];

}  // namespace

Transfer transfer() {
    uint16_t seg = uint16_t(realmode::dgroup_seg() + uintptr_t(s_xfer) / paragraph_bytes);
    return Transfer{seg, xfer_bytes};
}

}  // namespace crt::detail
