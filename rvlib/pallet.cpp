// pallet: the analog palette through the resident palette block.
#include "rvlib/pallet.h"

#include <cstring>

#include "platform/dgroup.h"
#include "platform/dos.h"
#include "platform/io.h"
#include "rvlib/pc98io.h"

// --- module state -------------------------------------------------------

DGROUP static cpu::far_ptr sResPallet = {};   // the block; null while there is none
DGROUP static uint8_t sResPalletOwner = 0;     // 1 when this program made it

// Memory control blocks: one paragraph in front of the memory they describe.
static constexpr uint16_t mcb_off_type = 0;    // 'M' more follow, 'Z' the last
static constexpr uint16_t mcb_off_owner = 1;   // owner's PSP, 0 when free
static constexpr uint16_t mcb_off_size = 3;    // paragraphs
static constexpr uint8_t mcb_type_more = 'M';
static constexpr uint8_t mcb_type_last = 'Z';
static constexpr uint16_t mcb_memory_off = 0x10;

static constexpr uint8_t level_as_stored = 100;

static const char respal_signature[respal_signature_bytes] = "pal98 grb";

cpu::far_ptr GetMCBStartAddress(void)
{
    // The segment of the first MCB is the word just before the list of lists.
    cpu::far_ptr lol = dos::list_of_lists();
    uint16_t seg = cpu::peekw(lol.seg, uint16_t(lol.off - 2));
    return cpu::make_far(seg, 0);
}

void MakeResidentPallet(void)
{
    uint16_t seg = 0;
    if (dos::allocmem(respal_paragraphs, &seg) != 0) return;
    sResPalletOwner = 1;
    sResPallet = cpu::make_far(seg, 0);
    cpu::write_far(seg, respal_off_signature, respal_signature, respal_signature_bytes);
    cpu::pokeb(seg, respal_off_level, 0);
}

void PurgeResidentPallet(void)
{
    if (sResPalletOwner == 0 || sResPallet.is_null()) return;
    dos::freemem(sResPallet.seg);
    sResPalletOwner = 0;
    sResPallet = cpu::far_ptr{};
}

static bool is_resident_pallet(uint16_t mcb)
{
    if (cpu::peekw(mcb, mcb_off_owner) == 0) return false;
    char head[respal_signature_match];
    cpu::read_far(mcb, mcb_memory_off, head, sizeof head);
    return std::memcmp(head, respal_signature, respal_signature_match) == 0;
}

void SetupResidentPallet(void)
{
    uint16_t mcb = GetMCBStartAddress().seg;
    for (;;) {
        uint8_t type = cpu::peekb(mcb, mcb_off_type);
        // The last block is not examined: the new block goes in its place.
        if (type == mcb_type_last) break;
        // fault fixed: a type byte other than 'M' or 'Z' is a damaged chain;
        // the walk ends there and no block is taken or made.
        if (type != mcb_type_more) return;
        if (is_resident_pallet(mcb)) {
            sResPallet = cpu::make_far(mcb, mcb_memory_off);
            return;
        }
        uint32_t next = uint32_t(mcb) + cpu::peekw(mcb, mcb_off_size) + 1;
        // A chain running past the top of memory is damaged too.
        if (next > 0xFFFF) return;
        mcb = uint16_t(next);
    }
    MakeResidentPallet();
}

static uint16_t pallet_entry_off(uint8_t num)
{
    return uint16_t(sResPallet.off + respal_off_pallet + num * pallet_entry_bytes);
}

static void set_level(uint8_t level)
{
    cpu::pokeb(sResPallet.seg, uint16_t(sResPallet.off + respal_off_level), level);
}

static uint8_t scaled(uint8_t stored, uint8_t level)
{
    uint16_t v = uint16_t(uint16_t(stored) * level / 100);
    return v > pallet_component_max ? pallet_component_max : uint8_t(v);
}

uint8_t PalletControl(uint8_t level)
{
    if (sResPallet.is_null()) return 0;
    uint8_t old = cpu::peekb(sResPallet.seg, uint16_t(sResPallet.off + respal_off_level));
    if (old == level) return old;
    for (uint8_t num = 0; num < pallet_colors; num++) {
        uint8_t grb[pallet_entry_bytes];
        cpu::read_far(sResPallet.seg, pallet_entry_off(num), grb, sizeof grb);
        pallet_out(num, scaled(grb[0], level), scaled(grb[1], level), scaled(grb[2], level));
    }
    set_level(level);
    return old;
}

void pallet_store_out(uint8_t num, const uint8_t *grb)
{
    cpu::write_far(sResPallet.seg, pallet_entry_off(num), grb, pallet_entry_bytes);
    pallet_out(num, grb[0], grb[1], grb[2]);
}

void SetPallet(const uint8_t *grb, int16_t num)
{
    if (sResPallet.is_null()) return;
    uint8_t n = uint8_t(num);
    // fault fixed: only registers 0-15 exist; a higher number changes nothing,
    // so the block is never written past its stored palette.
    if (n >= pallet_colors) return;
    pallet_store_out(n, grb);
    set_level(level_as_stored);
}

void SetPalletAll(const uint8_t *record)
{
    if (sResPallet.is_null()) return;
    for (uint8_t num = 0; num < pallet_colors; num++) {
        const uint8_t *grb = record + num * pallet_entry_bytes;
        if (grb[0] >= pallet_skip_mark) continue;
        pallet_store_out(num, grb);
    }
    set_level(level_as_stored);
}

void SetBlack(void)
{
    uint8_t record[pallet_record_bytes];
    std::memset(record, 0, sizeof record);
    SetPalletAll(record);
}

void SetWhite(void)
{
    uint8_t record[pallet_record_bytes];
    std::memset(record, pallet_component_max, sizeof record);
    SetPalletAll(record);
}

void GetPalletAll(uint8_t *record)
{
    if (sResPallet.is_null()) return;
    cpu::read_far(sResPallet.seg, uint16_t(sResPallet.off + respal_off_pallet), record, pallet_record_bytes);
}

cpu::far_ptr ResidentPalletAddress(void)
{
    return sResPallet;
}
