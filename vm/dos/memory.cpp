/*
 * Hands out, resizes and frees DOS memory by editing a chain of headers that lives in the
 * machine's own memory, where a running program can overwrite it. No copy is kept between calls:
 * each operation on an existing chain follows it afresh from the first MCB and changes nothing if
 * it is broken. The chain must tile the range from first_ to top_ exactly, so every split or join
 * has to account for the one paragraph an MCB takes. init must run first, since it writes the MCB
 * that all later walks start from.
 */
#include "vm/dos/memory.h"

#include <algorithm>

#include "vm/hex.h"

namespace vm::dosvm {

// The type is not validated here: anything but 'Z' reads as a block with a successor. Callers
// check the type or walk the chain first.
Block Arena::read(uint16_t mcb) const {
    uint32_t a = uint32_t(mcb) << 4;
    return Block{mcb, machine_.read16(a + mcb_off_owner), machine_.read16(a + mcb_off_size),
                 machine_.read8(a + mcb_off_type) == mcb_last};
}

void Arena::write(const Block &b) {
    uint32_t a = uint32_t(b.mcb) << 4;
    machine_.write8(a + mcb_off_type, b.last ? mcb_last : mcb_middle);
    machine_.write16(a + mcb_off_owner, b.owner);
    machine_.write16(a + mcb_off_size, b.size);
    for (uint32_t i = 5; i < 16; ++i) machine_.write8(a + i, 0);
}

void Arena::init(uint16_t first_mcb, uint16_t top) {
    strategy_ = fit_first;
    first_ = first_mcb;
    top_ = top;
    // The MCB takes one paragraph: from 1000h to A000h the block has 8FFFh, and 1000h + 1 + 8FFFh
    // is the top again.
    write(Block{first_mcb, mcb_owner_free, uint16_t(top - first_mcb - 1), true});
}

std::optional<std::vector<Block>> Arena::walk() const {
    std::vector<Block> chain;
    // Held in 32 bits so that a corrupt size cannot wrap past FFFFh back into the chain. Each step
    // advances by at least 1, so the loop ends.
    uint32_t mcb = first_;
    for (;;) {
        if (mcb >= top_) return std::nullopt;
        uint8_t type = machine_.read8(mcb << 4);
        if (type != mcb_middle && type != mcb_last) return std::nullopt;
        Block b = read(uint16_t(mcb));
        chain.push_back(b);
        uint32_t next = mcb + 1 + b.size;
        if (b.last) return next == top_ ? std::optional(chain) : std::nullopt;
        mcb = next;
    }
}

// Makes the same tests in the same order as walk; a change to one belongs in both.
std::string Arena::damage() const {
    uint32_t mcb = first_;
    for (;;) {
        if (mcb >= top_)
            return "the chain runs to " + hex4(uint16_t(mcb)) + "h, past the end of memory at " + hex4(top_) + "h";
        uint8_t type = machine_.read8(mcb << 4);
        if (type != mcb_middle && type != mcb_last)
            return "the MCB at " + hex4(mcb) + "h has type " + hex2(type) + "h, neither 'M' nor 'Z'";
        Block b = read(uint16_t(mcb));
        uint32_t next = mcb + 1 + b.size;
        if (b.last)
            return next == top_ ? std::string()
                                : "the last MCB, at " + hex4(uint16_t(mcb)) + "h, ends at " + hex4(uint16_t(next)) +
                                      "h, not at " + hex4(top_) + "h";
        mcb = next;
    }
}

void Arena::coalesce() {
    auto chain = walk();
    if (!chain) return;
    for (std::size_t i = 0; i < chain->size();) {
        // The index stays put after a join, so a whole run of free blocks folds into its first.
        // Sizes 10h and 20h give 31h, the absorbed MCB becoming usable memory.
        Block &b = (*chain)[i];
        if (b.owner == mcb_owner_free && i + 1 < chain->size() && (*chain)[i + 1].owner == mcb_owner_free) {
            Block &n = (*chain)[i + 1];
            b.size = uint16_t(b.size + 1 + n.size);
            b.last = n.last;
            write(b);
            chain->erase(chain->begin() + std::ptrdiff_t(i) + 1);
        } else {
            ++i;
        }
    }
}

Arena::Result Arena::allocate(uint16_t paragraphs, uint16_t owner) {
    coalesce();
    auto chain = walk();
    if (!chain) return {error_arena_trashed, 0};
    uint16_t largest = 0;
    std::optional<Block> chosen;
    for (const Block &b : *chain) {
        if (b.owner != mcb_owner_free) continue;
        largest = std::max(largest, b.size);
        if (b.size < paragraphs) continue;
        // On a tie best fit keeps the lower block; from fit_last up, each later fit replaces the
        // one before.
        bool better = !chosen || (strategy_ == fit_best && b.size < chosen->size) || strategy_ >= fit_last;
        if (better) chosen = b;
        if (strategy_ == fit_first) break;
    }
    // The search stops early only after a fit, so here every free block has been counted in
    // `largest`.
    if (!chosen) return {error_not_enough_memory, largest};
    Block b = *chosen;
    if (b.size > paragraphs && strategy_ >= fit_last) {
        // Last fit takes the block's top: the rest stays free below it.
        uint16_t rest = uint16_t(b.size - paragraphs - 1);
        // For 10h paragraphs from a block of 100h with its MCB at 2000h, EFh stay free and the new
        // MCB is at 20F0h. With just one paragraph to spare, the free block left has size 0, which
        // is valid.
        Block top{uint16_t(b.mcb + 1 + rest), owner, paragraphs, b.last};
        write(Block{b.mcb, mcb_owner_free, rest, false});
        write(top);
        return {0, top.seg()};
    }
    if (b.size > paragraphs) {
        // Split: the rest becomes a free block after this one.
        Block rest{uint16_t(b.mcb + 1 + paragraphs), mcb_owner_free, uint16_t(b.size - paragraphs - 1), b.last};
        write(rest);
        b.last = false;
    }
    b.size = paragraphs;
    b.owner = owner;
    write(b);
    return {0, b.seg()};
}

bool Arena::is_block(uint16_t seg) const {
    auto chain = walk();
    if (!chain) return false;
    return std::any_of(chain->begin(), chain->end(), [&](const Block &b) { return b.seg() == seg; });
}

// The owner is not checked, and freeing a block that is already free succeeds.
uint16_t Arena::free(uint16_t seg) {
    if (!walk()) return error_arena_trashed;
    if (!is_block(seg)) return error_invalid_block;
    Block b = read(uint16_t(seg - 1));
    b.owner = mcb_owner_free;
    write(b);
    coalesce();
    return 0;
}

Arena::Result Arena::resize(uint16_t seg, uint16_t paragraphs) {
    if (!walk()) return {error_arena_trashed, 0};
    if (!is_block(seg)) return {error_invalid_block, 0};
    // Joined first, so that a single look at the successor finds all the free room behind the
    // block.
    coalesce();
    Block b = read(uint16_t(seg - 1));
    if (paragraphs <= b.size) {
        if (paragraphs < b.size) {
            Block rest{uint16_t(b.mcb + 1 + paragraphs), mcb_owner_free, uint16_t(b.size - paragraphs - 1), b.last};
            write(rest);
            b.last = false;
            b.size = paragraphs;
            write(b);
            // The cut-off tail did not exist at the first join; this one merges it with a free
            // block behind it.
            coalesce();
        }
        return {0, seg};
    }
    uint32_t room = b.size;
    bool next_free = false;
    Block next{};
    if (!b.last) {
        next = read(uint16_t(b.mcb + 1 + b.size));
        if (next.owner == mcb_owner_free) {
            next_free = true;
            // The successor's MCB is gained too: 10h followed by a free 20h can grow to 31h.
            // Growing to 18h leaves a free block of 18h.
            room += 1u + next.size;
        }
    }
    if (room < paragraphs) return {error_not_enough_memory, uint16_t(room)};
    if (next_free) {
        // Take the free successor, leaving what is not needed free behind.
        if (room > paragraphs) {
            Block rest{uint16_t(b.mcb + 1 + paragraphs), mcb_owner_free, uint16_t(room - paragraphs - 1), next.last};
            write(rest);
            b.last = false;
        } else {
            // The successor is swallowed whole, so its place at the end of the chain, if it had
            // it, passes to this block.
            b.last = next.last;
        }
        b.size = paragraphs;
        write(b);
    }
    return {0, seg};
}

uint16_t Arena::largest_free() const {
    auto chain = walk();
    // A broken chain gives 0, the same as full memory.
    if (!chain) return 0;
    // Adjacent free blocks count as one, as they will be once joined.
    uint32_t largest = 0, run = 0;
    bool in_run = false;
    for (const Block &b : *chain) {
        if (b.owner == mcb_owner_free) {
            run = in_run ? run + 1 + b.size : b.size;
            in_run = true;
            largest = std::max(largest, run);
        } else {
            in_run = false;
        }
    }
    return uint16_t(std::min<uint32_t>(largest, 0xFFFF));
}

std::vector<Block> Arena::owned_by(uint16_t owner, const std::vector<uint16_t> &except) const {
    std::vector<Block> out;
    auto chain = walk();
    if (!chain) return out;
    for (const Block &b : *chain)
        if (b.owner == owner && std::find(except.begin(), except.end(), b.seg()) == except.end()) out.push_back(b);
    return out;
}

void Arena::free_all(uint16_t owner) {
    auto chain = walk();
    if (!chain) return;
    for (Block b : *chain) {
        if (b.owner != owner) continue;
        b.owner = mcb_owner_free;
        write(b);
    }
    // Joined only once all are marked: a join inside the loop would leave the copied list stale,
    // and writing from it would put old headers back inside merged blocks.
    coalesce();
}

}  // namespace vm::dosvm
