// The host build's transfer buffer: machine memory the DOS loader gives each
// program in its block, recorded in the PSP. The program's own data is host
// memory, which DOS cannot address, so everything DOS reads or writes for
// the run-time passes through this buffer.
#include "platform/crt_detail.h"
#include "platform/dgroup.h"
#include "platform/dos.h"

namespace crt::detail {

namespace {

// Found once per load from the PSP (the loader reloads this group, so a new
// program looks again).
DGROUP uint16_t s_xfer_seg = 0;
DGROUP uint16_t s_xfer_bytes = 0;
DGROUP bool s_xfer_known = false;

constexpr uint32_t xfer_max_bytes = 0xFFF0;

}  // namespace

Transfer transfer() {
    if (!s_xfer_known) {
        uint16_t psp = dos::getpsp();
        s_xfer_seg = cpu::peekw(psp, psp_off_transfer_seg);
        uint32_t bytes = uint32_t(cpu::peekw(psp, psp_off_transfer_paras)) * 16;
        s_xfer_bytes = uint16_t(bytes < xfer_max_bytes ? bytes : xfer_max_bytes);
        if (s_xfer_seg == 0) s_xfer_bytes = 0;
        s_xfer_known = true;
    }
    return Transfer{s_xfer_seg, s_xfer_bytes};
}

void transfer_changed() { s_xfer_known = false; }

}  // namespace crt::detail
