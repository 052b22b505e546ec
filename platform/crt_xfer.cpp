// The run-time's DOS calls, and the moves of its data through the transfer
// buffer (where the buffer is, each build says: transfer.cpp).
#include <cstring>

#include "platform/crt_detail.h"
#include "platform/dos.h"

namespace crt::detail {

// `in` is a by-value copy, so setting AH leaves the caller's registers alone, and an AL
// subfunction already placed there survives.
cpu::regs dos_call(uint8_t ah, cpu::regs in) {
    in.set_ah(ah);
    cpu::regs out;
    dos::intdos(in, out);
    return out;
}

bool put_path(uint16_t off, const char *path) {
    Transfer t = transfer();
    std::size_t n = std::strlen(path);
    // `n` leaves out the terminator: 255 characters plus the NUL fill the 256-byte slot exactly,
    // and one more would run from the first path into the second.
    if (t.bytes < xfer_off_data || n >= xfer_path_bytes) return false;
    cpu::write_far(t.seg, off, path, n + 1);
    return true;
}

int32_t read_handle(int handle, void *buf, std::size_t bytes) {
    Transfer t = transfer();
    if (t.data_bytes() == 0) return -1;
    auto *p = static_cast<uint8_t *>(buf);
    std::size_t done = 0;
    while (done < bytes) {
        // The minimum is taken at full width before narrowing to 16 bits. With 8192 data bytes, a
        // request for 20000 goes as 8192, 8192 and 3616.
        uint16_t chunk = uint16_t(bytes - done < t.data_bytes() ? bytes - done : t.data_bytes());
        cpu::regs in;
        in.bx = uint16_t(handle);
        in.cx = chunk;
        in.ds = t.seg;
        in.dx = xfer_off_data;
        cpu::regs out = dos_call(fn::read, in);
        if (out.carry()) return done > 0 ? int32_t(done) : -1;
        // Capping at `chunk` keeps the copy inside the caller's buffer whatever AX holds.
        uint16_t got = out.ax < chunk ? out.ax : chunk;
        cpu::read_far(t.seg, xfer_off_data, p + done, got);
        done += got;
        // Short: the end of the file, or a console line.
        if (got < chunk) break;
    }
    return int32_t(done);
}

// A count of 0 returns 0 without calling DOS, so 40h's truncation of a file at CX=0 cannot be
// reached from here.
int32_t write_handle(int handle, const void *buf, std::size_t bytes) {
    Transfer t = transfer();
    if (t.data_bytes() == 0) return -1;
    auto *p = static_cast<const uint8_t *>(buf);
    std::size_t done = 0;
    while (done < bytes) {
        uint16_t chunk = uint16_t(bytes - done < t.data_bytes() ? bytes - done : t.data_bytes());
        cpu::write_far(t.seg, xfer_off_data, p + done, chunk);
        cpu::regs in;
        in.bx = uint16_t(handle);
        in.cx = chunk;
        in.ds = t.seg;
        in.dx = xfer_off_data;
        cpu::regs out = dos_call(fn::write, in);
        if (out.carry()) return done > 0 ? int32_t(done) : -1;
        done += out.ax < chunk ? out.ax : chunk;
        if (out.ax < chunk) break;   // the disk is full
    }
    return int32_t(done);
}

bool handle_is_device(int handle) {
    cpu::regs in;
    in.set_al(0x00);   // 4400h: get device information
    in.bx = uint16_t(handle);
    cpu::regs out = dos_call(fn::ioctl, in);
    // Carry is tested first, as DX holds device information only on success; a handle DOS refuses
    // therefore counts as no device.
    return !out.carry() && (out.dx & ioctl_is_device) != 0;
}

}  // namespace crt::detail
