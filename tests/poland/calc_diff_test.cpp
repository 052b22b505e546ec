// The calculator against the plain reference of calc_reference.cpp on
// random code: items of every kind, runs of pushes that reach the stack's
// edges, more pops than pushes, variables above offset 512 and variables
// that overlap, so that every path of the calculator meets its like in the
// reference. Result, data block and messages must agree.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "calc_reference.h"
#include "poland.h"
#include "poland_test_util.h"

using namespace poland_test;

namespace {

constexpr int diff_block_bytes = 600;

class code_drawer {
public:
    explicit code_drawer(uint32_t seed) : rng_(seed) {}

    // Code of a few dozen items; the share of operands differs from one
    // code to the next, so that some stay shallow, some go deep and some
    // pop more than they push.
    bytes draw()
    {
        bytes code;
        int operand_percent = 25 + static_cast<int>(rng_() % 55);
        if (chance(30)) {
            // Straight to the edge of the stack: 13 to 18 pushes first.
            int pushes = 13 + static_cast<int>(rng_() % 6);
            for (int k = 0; k < pushes; ++k)
                operand(code);
        }
        int items = 1 + static_cast<int>(rng_() % 40);
        for (int k = 0; k < items; ++k) {
            if (chance(operand_percent))
                operand(code);
            else
                operator_byte(code);
        }
        return code;
    }

    std::mt19937 &rng() { return rng_; }

private:
    bool chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }

    void operand(bytes &code)
    {
        uint32_t bits = rng_();
        switch (rng_() % 6) {
        case 0: code.insert(code.end(), {code_cconst, static_cast<uint8_t>(bits)}); break;
        case 1: code.insert(code.end(), {code_iconst, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)}); break;
        case 2:
            if (chance(50))
                bits = small_value();
            code.insert(code.end(), {code_lconst, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                     static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)});
            break;
        default: {
            // Mostly a few overlapping variables; now and then one above 512.
            int offset = chance(8) ? 508 + static_cast<int>(rng_() % 12) : static_cast<int>(rng_() % 12);
            uint8_t mode = static_cast<uint8_t>(code_cvar + rng_() % 3);
            code.insert(code.end(), {mode, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)});
            break;
        }
        }
    }

    uint32_t small_value()
    {
        static const uint32_t values[] = {0, 1, 2, 3, 4, 7, 8, 16, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFF8,
                                          0x80000000, 0x7FFFFFFF, 0x40000000, 100, 255, 256};
        return values[rng_() % std::size(values)];
    }

    void operator_byte(bytes &code)
    {
        if (chance(5)) {
            // An end mark, a byte that is no code, or one past the operators.
            static const uint8_t others[] = {code_endmark, 8, 9, 34, 35, 0x80, 0xFF};
            code.push_back(others[rng_() % std::size(others)]);
            return;
        }
        code.push_back(static_cast<uint8_t>(code_add + rng_() % (code_postdec - code_add + 1)));
    }

    std::mt19937 rng_;
};

TEST(CalcDiff, AgreesWithThePlainReference)
{
    code_drawer d(20250317);
    int wrong = 0;
    for (int n = 0; n < 30000 && wrong < 5; ++n) {
        bytes code = d.draw();
        bytes init(diff_block_bytes);
        for (uint8_t &b : init)
            b = static_cast<uint8_t>(d.rng()() % 4 == 0 ? 0 : d.rng()());

        ran got = run_code(code, init, diff_block_bytes);

        bytes terminated = code;
        terminated.push_back(code_end);
        bytes block = init;
        std::string messages;
        int32_t expected = reference_calc(terminated.data(), reinterpret_cast<char *>(block.data()), messages);

        bool same = got.result == expected && got.data == block && got.messages == messages && got.guard_ok;
        if (!same) {
            ++wrong;
            ADD_FAILURE() << "code " << to_hex(code) << "\n result " << got.result << ", reference " << expected
                          << "\n messages " << got.messages.size() << " bytes, reference " << messages.size()
                          << "\n block the same: " << (got.data == block) << ", guards intact: " << got.guard_ok;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
