// The DOS memory arena: a chain of memory control blocks (MCBs) in machine
// memory, from the first MCB above the kernel to the top of conventional
// memory at A000h. Allocation is first fit, as DOS 3.3 does by default.
//
// MCB, one paragraph in front of its block:
//   +0 byte  'M' (4Dh) a block follows, 'Z' (5Ah) the last block
//   +1 word  owner: the PSP segment, 0000h free, 0008h DOS itself
//   +3 word  size of the block in paragraphs (the MCB not counted)
//   +5..+15  reserved (program name from DOS 4.0 on; left zero)
// The next MCB lies at MCB + 1 + size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vm/dos/interface.h"
#include "vm/dos/result.h"
#include "vm/machine.h"

namespace vm::dosvm {

constexpr uint8_t mcb_middle = 0x4D;   // 'M'
constexpr uint8_t mcb_last = 0x5A;     // 'Z'
constexpr uint16_t mcb_owner_free = 0x0000;
constexpr uint16_t mcb_owner_dos = 0x0008;
constexpr uint16_t mcb_off_type = 0;
constexpr uint16_t mcb_off_owner = 1;
constexpr uint16_t mcb_off_size = 3;

constexpr uint16_t seg_conventional_top = 0xA000;   // 640 KB

struct Block {
    uint16_t mcb;      // segment of the MCB
    uint16_t owner;
    uint16_t size;     // paragraphs
    bool last;
    uint16_t seg() const { return uint16_t(mcb + 1); }
};

class Arena {
public:
    explicit Arena(Machine &machine) : machine_(machine) {}

    // One free block from `first_mcb` up to `top` (exclusive).
    void init(uint16_t first_mcb, uint16_t top = seg_conventional_top);
    uint16_t first_mcb() const { return first_; }

    // The chain as it stands; nullopt when it is broken (error 7).
    std::optional<std::vector<Block>> walk() const;
    // Where and how the chain is broken; empty when it is sound.
    std::string damage() const;

    // The block's segment, or on error 8 the largest size there is.
    using Result = dosvm::Result<uint16_t>;
    // 58h's allocation strategies: the first block that fits, the smallest
    // that fits, or the top of the last that fits (any value from 2 up).
    static constexpr uint16_t fit_first = 0, fit_best = 1, fit_last = 2;
    uint16_t strategy() const { return strategy_; }
    void set_strategy(uint16_t strategy) { strategy_ = strategy; }

    // 48h, by the strategy; the block is owned by `owner`.
    Result allocate(uint16_t paragraphs, uint16_t owner);
    // 49h.
    uint16_t free(uint16_t seg);
    // 4Ah: grows into a free successor or shrinks; on error 8 `value` is the
    // largest size the block could have.
    Result resize(uint16_t seg, uint16_t paragraphs);
    uint16_t largest_free() const;
    // Blocks owned by `owner` other than those listed in `except`.
    std::vector<Block> owned_by(uint16_t owner, const std::vector<uint16_t> &except = {}) const;
    // Frees every block that `owner` owns.
    void free_all(uint16_t owner);

private:
    Block read(uint16_t mcb) const;
    void write(const Block &b);
    bool is_block(uint16_t seg) const;
    // Joins each free block with the free blocks that follow it.
    void coalesce();

    Machine &machine_;
    uint16_t first_ = 0;
    uint16_t top_ = seg_conventional_top;
    uint16_t strategy_ = fit_first;
};

}  // namespace vm::dosvm
