// The MCB chain in machine memory: its shape after boot, 48h/49h/4Ah with
// their errors, the allocation strategies, and the list of lists.
#include "tests/vm/dos/dos_fixture.h"

namespace {

using namespace dostest;
using vm::dosvm::Block;

// These tests drive the DOS memory calls through registers and check the result by walking the MCB
// chain in machine memory, so the reported answer and the stored chain must agree. The walk starts
// afresh on each call to chain(), so a vector taken before an allocation does not show it. The
// last tests cover the list of lists, version, drive selection and interrupt vectors.
struct MemoryTest : DosTest {
    void SetUp() override {
        DosTest::SetUp();
        // Tests address blocks by position, with c[2] the first one after the shell's two; a
        // scratch block left in place would shift them.
        dos->arena().free(scratch);   // the chain as DOS leaves it
    }
    // The chain read straight from memory, as a program walks it.
    std::vector<Block> chain() {
        cpu::regs r = call(0x52);
        // The word just below the list of lists holds the segment of the first MCB.
        uint16_t mcb = cpu::peekw(r.es, uint16_t(r.bx - 2));
        std::vector<Block> out;
        // The EXPECT below does not stop the walk, so the bound ends it when a damaged chain
        // loops.
        for (int guard = 0; guard < 1000; ++guard) {
            uint8_t type = cpu::peekb(mcb, 0);
            EXPECT_TRUE(type == 'M' || type == 'Z');
            Block b{mcb, cpu::peekw(mcb, 1), cpu::peekw(mcb, 3), type == 'Z'};
            out.push_back(b);
            if (b.last) break;
            // An MCB takes one paragraph before its data: at 1000h with size 5, the data starts at
            // 1001h and the next MCB is at 1006h.
            mcb = uint16_t(mcb + 1 + b.size);
        }
        return out;
    }
    // On success AX is the data segment; on failure carry is set, AX is the error and BX the
    // largest free size.
    cpu::regs alloc(uint16_t paras) {
        cpu::regs r{};
        r.set_ah(0x48);
        r.bx = paras;
        return call(r);
    }
    cpu::regs freeb(uint16_t seg) {
        cpu::regs r{};
        r.set_ah(0x49);
        r.es = seg;
        return call(r);
    }
    cpu::regs resize(uint16_t seg, uint16_t paras) {
        cpu::regs r{};
        r.set_ah(0x4A);
        r.es = seg;
        r.bx = paras;
        return call(r);
    }
};

TEST_F(MemoryTest, ChainAfterBootHoldsTheShellThenFreeMemoryTo640K) {
    auto c = chain();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].owner, dos->shell_psp()) << "the shell's PSP block";
    EXPECT_EQ(c[0].seg(), dos->shell_psp());
    EXPECT_EQ(c[1].owner, dos->shell_psp()) << "its environment";
    EXPECT_EQ(c[1].seg(), cpu::peekw(dos->shell_psp(), 0x2C));
    EXPECT_EQ(c[2].owner, 0);
    EXPECT_TRUE(c[2].last);
    EXPECT_EQ(c[2].seg() + c[2].size, 0xA000) << "the arena ends at 640 KB";
    EXPECT_GE(uint32_t(c[2].size) * 16, 520u * 1024) << "room for the installer's 520 KB";
}

TEST_F(MemoryTest, AllocateFreeAndLargestBlock) {
    // FFFFh paragraphs can never fit below 640 KB, so this call fails by design and serves as a
    // query for the largest block.
    auto big = alloc(0xFFFF);
    EXPECT_TRUE(big.carry());
    EXPECT_EQ(big.ax, 8);
    uint16_t largest = big.bx;
    EXPECT_EQ(largest, chain().back().size);
    auto a = alloc(5);
    ASSERT_FALSE(a.carry());
    auto c = chain();
    EXPECT_EQ(c[2].seg(), a.ax);
    EXPECT_EQ(c[2].owner, dos->current_psp());
    EXPECT_EQ(c[2].size, 5);
    EXPECT_EQ(alloc(0xFFFF).bx, largest - 6) << "the block and its MCB";
    EXPECT_FALSE(freeb(a.ax).carry());
    EXPECT_EQ(alloc(0xFFFF).bx, largest) << "free blocks join again";
    EXPECT_EQ(chain().size(), 3u);
}

TEST_F(MemoryTest, FirstFitTakesTheLowestHoleThatFits) {
    // b and d stay allocated to keep the holes apart; without d, c would join the free memory
    // above it.
    uint16_t a = alloc(10).ax, b = alloc(20).ax, c = alloc(30).ax, d = alloc(40).ax;
    (void)d;
    freeb(a);
    freeb(c);
    auto e = alloc(25);
    EXPECT_EQ(e.ax, c) << "a's hole is too small, c's is the first that fits";
    auto f = alloc(10);
    EXPECT_EQ(f.ax, a) << "an exact fit";
    (void)b;
}

TEST_F(MemoryTest, TheAllocationStrategyPicksTheBlock) {
    // For 15 paragraphs, first fit takes a (30), best fit the tighter c (20), and last fit the top
    // end of the highest free block.
    uint16_t a = alloc(30).ax, b = alloc(5).ax, c = alloc(20).ax, d = alloc(5).ax;
    freeb(a);
    freeb(c);   // free: 30 paragraphs at a, 20 at c, and the rest above d
    struct Case {
        uint16_t strategy;
        const char *what;
    } cases[] = {{0, "first fit"}, {1, "best fit"}, {2, "last fit"}, {7, "above 2: last fit"}};
    for (const Case &k : cases) {
        cpu::regs set{};
        set.ax = 0x5801;
        set.bx = k.strategy;
        ASSERT_FALSE(call(set).carry()) << k.what;
        // The value reads back as it was set, so 7 stays 7 although it acts as 2.
        EXPECT_EQ(call(0x58, 0x00).ax, k.strategy) << k.what;
        uint16_t got = alloc(15).ax;
        uint16_t want = k.strategy == 0 ? a : k.strategy == 1 ? c : uint16_t(vm::dosvm::seg_conventional_top - 15);
        EXPECT_EQ(got, want) << k.what;
        // Each strategy must meet the same holes, so the block goes back before the next round.
        freeb(got);
    }
    EXPECT_EQ(call(0x58, 0x02).ax, 1) << "no such subfunction";
    (void)b;
    (void)d;
}

TEST_F(MemoryTest, ErrorsOfFreeAndResize) {
    uint16_t a = alloc(10).ax;
    uint16_t b = alloc(10).ax;
    // One paragraph into a's data, where no MCB lies directly below.
    auto f = freeb(uint16_t(a + 1));
    EXPECT_TRUE(f.carry());
    EXPECT_EQ(f.ax, 9) << "not a block";
    auto g = resize(a, 20);
    EXPECT_TRUE(g.carry());
    EXPECT_EQ(g.ax, 8) << "b is in the way";
    EXPECT_EQ(g.bx, 10) << "the most it can have";
    // Shrinking from 10 to 4 leaves 6 paragraphs: one MCB and 5 free. Growing back to 10 takes
    // exactly those.
    EXPECT_FALSE(resize(a, 4).carry());
    EXPECT_EQ(chain()[2].size, 4);
    EXPECT_EQ(chain()[3].owner, 0) << "what it gave back is free";
    EXPECT_FALSE(resize(a, 10).carry()) << "grows into its free successor";
    freeb(b);
    EXPECT_FALSE(resize(a, 1000).carry());
    EXPECT_EQ(chain()[2].size, 1000);
    // A trashed chain: error 7.
    uint8_t saved = cpu::peekb(uint16_t(a - 1), 0);
    // The block's MCB lies one paragraph below its data; 'X' is neither 'M' nor 'Z'.
    cpu::pokeb(uint16_t(a - 1), 0, 'X');
    EXPECT_EQ(alloc(1).ax, 7);
    EXPECT_EQ(freeb(a).ax, 7);
    cpu::pokeb(uint16_t(a - 1), 0, saved);
}

TEST_F(MemoryTest, ListOfListsAndVersionAndDrives) {
    auto lol = call(0x52);
    EXPECT_EQ(lol.es, vm::dosvm::seg_dos_data);
    EXPECT_EQ(cpu::peekw(lol.es, uint16_t(lol.bx - 2)), vm::dosvm::seg_first_mcb);
    auto v = call(0x30);
    EXPECT_EQ(v.al(), 3);
    EXPECT_EQ(v.ah(), 30);
    // The major version is in the high byte here, but function 30h returns it in AL, the low one.
    dos->set_version(0x0200);
    v = call(0x30);
    EXPECT_EQ(v.al(), 2);
    EXPECT_EQ(v.ah(), 0);
    cpu::regs sel{};
    sel.set_ah(0x0E);
    sel.set_dl(9);   // no such drive: the selection stays
    EXPECT_EQ(call(sel).al(), 15);
    EXPECT_EQ(call(0x19).al(), 0);
}

TEST_F(MemoryTest, VectorsThroughDos) {
    cpu::regs s{};
    s.ax = 0x2560;
    s.ds = 0x1234;
    s.dx = 0x5678;
    call(s);
    auto g = call(0x35, 0x60);
    EXPECT_EQ(g.es, 0x1234);
    EXPECT_EQ(g.bx, 0x5678);
    // Reading the machine's own table proves that 25h changed the real vector, not just a copy
    // that 35h reads back.
    EXPECT_EQ(m.vector(0x60), cpu::make_far(0x1234, 0x5678));
    // DOS's own entries lie in its code segment.
    EXPECT_EQ(m.vector(0x21).seg, vm::dosvm::seg_dos_code);
    EXPECT_EQ(m.vector(0x24).seg, vm::dosvm::seg_dos_code);
}

}  // namespace
