// The DOS wrappers: one INT 21h function each.
#include "platform/dos.h"

#include "platform/dos_abi.h"

namespace dos {

namespace {

// Takes `in` by value, so setting AH leaves the caller's registers alone; the function's other
// inputs must be filled in beforehand.
cpu::regs call(uint8_t function, cpu::regs in = {}) {
    in.set_ah(function);
    cpu::regs out;
    intdos(in, out);
    return out;
}

}  // namespace

cpu::far_ptr getvect(uint8_t vector) {
    cpu::regs in;
    in.set_al(vector);
    cpu::regs out = call(fn::get_vector, in);
    return cpu::make_far(out.es, out.bx);
}

void setvect(uint8_t vector, cpu::far_ptr handler) {
    cpu::regs in;
    in.set_al(vector);
    // DOS takes the new handler in DS:DX, though 35h hands the current one back in ES:BX.
    in.ds = handler.seg;
    in.dx = handler.off;
    call(fn::set_vector, in);
}

uint8_t getdrive() { return call(fn::current_disk).al(); }

uint8_t setdrive(uint8_t drive) {
    cpu::regs in;
    in.set_dl(drive);
    return call(fn::select_disk, in).al();
}

// 30h gives the major version in AL and the minor in AH.
uint16_t version() {
    // Swapped so that versions compare as plain numbers: 3.30 arrives as AL=3, AH=30 and gives
    // 031Eh, above 0314h for 3.20.
    cpu::regs out = call(fn::get_version);
    return uint16_t((out.al() << 8) | out.ah());
}

uint16_t getdiskfree(uint8_t drive, diskfree_t *free) {
    cpu::regs in;
    in.set_dl(drive);
    cpu::regs out = call(fn::disk_free, in);
    // AX carries either the refusal mark or the sectors per cluster, so it is tested first; on
    // refusal *free keeps its old contents.
    if (out.ax == free_space_invalid_drive) return error_invalid_drive;
    free->sectors_per_cluster = out.ax;
    free->avail_clusters = out.bx;
    free->bytes_per_sector = out.cx;
    free->total_clusters = out.dx;
    return 0;
}

uint16_t allocmem(uint16_t paragraphs, uint16_t *seg) {
    cpu::regs in;
    in.bx = paragraphs;
    cpu::regs out = call(fn::allocate, in);
    // With carry set, *seg receives a size in paragraphs, so callers must check the result before
    // using it as a segment.
    if (out.carry()) {
        *seg = out.bx;
        return out.ax;
    }
    *seg = out.ax;
    return 0;
}

uint16_t freemem(uint16_t seg) {
    cpu::regs in;
    in.es = seg;
    cpu::regs out = call(fn::free, in);
    return out.carry() ? out.ax : 0;
}

uint16_t setblock(uint16_t seg, uint16_t paragraphs, uint16_t *max_paragraphs) {
    cpu::regs in;
    in.es = seg;
    in.bx = paragraphs;
    cpu::regs out = call(fn::resize, in);
    if (out.carry()) {
        // Written on failure only; a caller with no use for the largest possible size passes null.
        if (max_paragraphs != nullptr) *max_paragraphs = out.bx;
        return out.ax;
    }
    return 0;
}

cpu::far_ptr list_of_lists() {
    cpu::regs out = call(fn::list_of_lists);
    return cpu::make_far(out.es, out.bx);
}

uint16_t getpsp() { return call(fn::get_psp).bx; }

}  // namespace dos
