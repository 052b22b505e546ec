// ginit: the machine probe, GraphInit and GraphPurge.
#include "rvlib/ginit.h"

#include "platform/bios.h"
#include "platform/dgroup.h"
#include "platform/dos.h"
#include "platform/io.h"
#include "rvlib/pallet.h"
#include "rvlib/pc98io.h"

// --- module state -------------------------------------------------------

DGROUP uint8_t sIs16Color = 0;
DGROUP uint8_t sIsGRCG = 0;
DGROUP uint8_t sIsEGC = 0;
DGROUP uint8_t sGDCClock = 0;
DGROUP uint8_t sGDCClockDip = 0;
DGROUP uint8_t sCPUMode = 0;
DGROUP uint8_t sDispMode = 0;
DGROUP uint8_t sCurrentDrive = 0;
DGROUP uint16_t sDosVersion = 0;
DGROUP uint8_t sIsMEGDOS = 0;
DGROUP uint8_t sIsFDD = 0;
DGROUP uint8_t sFDDDrive = 0;
DGROUP uint8_t sNoFDDDrive = 0;
DGROUP int32_t sDriveCapacity = 0;
DGROUP int32_t sDriveFree = 0;
DGROUP uint16_t sFreeMemory = 0;
DGROUP uint8_t AnkCGPattern[ank_chars * ank_rows] = {};
DGROUP cpu::far_ptr Int0ahOld = {};
DGROUP cpu::far_ptr Int24hOld = {};

static constexpr uint16_t megdos_version = 0x0200;        // DOS 2.00 is taken as MEG-DOS
static constexpr int32_t fdd_capacity_limit = 2000000;    // below this a drive is a floppy
static constexpr uint8_t dos_drives_scanned = 15;         // A: to O:
static constexpr uint8_t daua_type_1mb_fdd = 0x9;         // DA/UA 90h-9Fh
static constexpr uint16_t alloc_all_paragraphs = 0xFFFF;  // refused: reports the largest block

static void crt_bios(uint8_t function)
{
    cpu::regs r{};
    r.set_ah(function);
    bios::int18(r, r);
}

// The shift test: SHR of 1 by 32. 80186 and later processors mask the
// count to five bits and shift by 0; an 8086 or V30 shifts all 32 out.
static uint8_t shift_test(void)
{
    return cpu::shr8(1, 32);
}

// Reads the hardware facts, in the order the work area and ports are asked.
// quirk: the 054Ch/054Dh feature bits are taken as clear-when-present, though
// the BIOS sets them when the feature exists; nothing here acts on them and
// applications read them as they are.
static void probe_hardware(void)
{
    uint8_t crt = cpu::peekb(seg_bios_work, off_bios_crt_flags);
    sIs16Color = (crt & bios_crt_16colour) ? 0 : 1;
    sIsGRCG = (crt & bios_crt_grcg) ? 0 : 1;
    uint8_t gdc = cpu::peekb(seg_bios_work, off_bios_gdc_flags);
    sIsEGC = (gdc & bios_gdc_egc) ? 0 : 1;
    sGDCClock = (gdc & bios_gdc_clock_5mhz) ? 1 : 0;
    sGDCClockDip = (io::inp(port_dip_switch_2) & dip_gdc_2_5mhz) ? 0 : 1;
    uint8_t sys = cpu::peekb(seg_bios_work, off_bios_system);
    sCPUMode = (sys & bios_system_v30) ? 0 : 1;
    if (sCPUMode == 0) sCPUMode = shift_test();
    sDispMode = (sys & bios_system_hires) ? 1 : 0;
}

// The size of the current drive. A refused free-space query counts as a
// drive of no capacity, which the probe then takes as a floppy.
static void probe_current_drive(void)
{
    dos::diskfree_t d{};
    if (dos::getdiskfree(0, &d) != 0) d = dos::diskfree_t{};
    uint32_t cluster_bytes = uint32_t(d.bytes_per_sector) * d.sectors_per_cluster;
    sDriveCapacity = int32_t(cluster_bytes * d.total_clusters);
    sDriveFree = int32_t(cluster_bytes * d.avail_clusters);
    sIsFDD = sDriveCapacity < fdd_capacity_limit ? 1 : 0;
}

// Counts the drives on the 1 MB floppy interface in DOS's DA/UA table.
static void probe_floppy_drives(void)
{
    for (uint8_t i = 0; i < dos_drives_scanned; i++) {
        uint8_t daua = cpu::peekb(dos::seg_daua_table, uint16_t(dos::off_daua_table + i));
        if ((daua >> 4) == daua_type_1mb_fdd) {
            if (sFDDDrive == 0) sFDDDrive = uint8_t(i + 1);
            sNoFDDDrive++;
        }
    }
}

static void hook_interrupts(void)
{
    cpu::disable();
    Int0ahOld = dos::getvect(vector_vsync);
    dos::setvect(vector_vsync, cpu::code_address(Int0ahHandler));
    uint8_t mask = uint8_t(io::inp(port_pic_master_mask) & ~pic_mask_vsync);
    io::outp(port_pic_master_mask, mask);
    io::outp(port_vsync_rearm, mask);
    Int24hOld = dos::getvect(dos::vector_critical);
    dos::setvect(dos::vector_critical, cpu::code_address(Int24hHandler));
    cpu::enable();
}

// Copies the ANK font out of the character generator, one character per
// vertical retrace: in code-access mode the generator answers only then.
static void LoadAnkCGPattern(void)
{
    io::outp(port_mode_ff1, mode_ff1_kcg_dot_access);
    for (int16_t k = 0; k < ank_chars; k++) {
        uint16_t flags = cpu::save_disable();
        while (io::inp(port_gdc_graphics_status) & gdc_status_vsync) cpu::wait();
        while (!(io::inp(port_gdc_graphics_status) & gdc_status_vsync)) cpu::wait();
        io::outp(port_cg_code_second, cg_ank);
        io::outp(port_cg_code_first, uint8_t(k));
        for (int16_t r = 0; r < ank_rows; r++) {
            io::outp(port_cg_line, uint8_t(r));
            AnkCGPattern[k * ank_rows + r] = io::inp(port_cg_pattern);
        }
        cpu::restore(flags);
    }
    io::outp(port_mode_ff1, mode_ff1_kcg_code_access);
}

void GraphInit(int16_t ank)
{
    crt_bios(crt_bios_graphics_off);
    cpu::regs r{};
    r.set_ah(crt_bios_graphics_mode);
    r.set_ch(graphics_mode_640x400_colour);
    bios::int18(r, r);
    io::outp(port_mode_ff2, mode_ff2_41);
    io::outp(port_mode_ff2, mode_ff2_analog);

    probe_hardware();
    sCurrentDrive = dos::getdrive();
    sDosVersion = dos::version();
    if (sDosVersion == megdos_version) {
        sIsMEGDOS = 1;
        sIsFDD = 1;
        sFDDDrive = uint8_t(sCurrentDrive + 1);
        sNoFDDDrive = dos::setdrive(sCurrentDrive);
    } else {
        probe_current_drive();
        probe_floppy_drives();
    }
    uint16_t largest = 0;
    (void)dos::allocmem(alloc_all_paragraphs, &largest);
    sFreeMemory = largest;

    crt_bios(crt_bios_graphics_on);
    if (ank != 0) LoadAnkCGPattern();
    hook_interrupts();
    io::outp(port_drawing_page, 0);
    io::outp(port_display_page, 0);
    SetupResidentPallet();
}

void GraphPurge(void)
{
    cpu::disable();
    dos::setvect(vector_vsync, Int0ahOld);
    dos::setvect(dos::vector_critical, Int24hOld);
    io::outp(port_vsync_rearm, 0);
    PurgeResidentPallet();
    cpu::enable();
}
