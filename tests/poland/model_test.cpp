// Compiling and running against a reference model: random expressions are
// drawn from the grammar, printed with only the parentheses their levels
// need, and evaluated by a tree interpreter written apart from the
// evaluator; result and data block must agree.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "poland.h"
#include "poland_test_util.h"

using namespace poland_test;

namespace {

// Draws random expression trees, prints each as text, and checks a run of the compiled text
// against a direct walk of the tree. The loop in mismatches drives this: drawer builds a tree,
// print spells it, and model::eval works on a random block that is copied beforehand for the run.
// One generator serves the tree, the spelling and the block, so a change in the number of draws
// shifts everything after it. One test expects full agreement, the other a deliberately wrong
// model that has to be caught.
constexpr int model_block_bytes = 24;

struct expr {
    enum { constant, variable, binary, prefix, postfix, paren } kind;
    int width = 0;       // 1, 2 or 4 bytes, for constants and variables
    uint32_t number = 0; // a constant as written
    int offset = 0;      // a variable's
    std::string op;      // an operator's spelling
    std::unique_ptr<expr> a, b;  // operands; a unary operator's is a
};

// --- drawing -----------------------------------------------------------------

class drawer {
public:
    explicit drawer(uint32_t seed) : rng_(seed) {}

    // An expression of grammar level 1 (assignments) down to 7 (primaries).
    std::unique_ptr<expr> draw(int level, int depth)
    {
        // Indexed by level; entry 0 is empty because levels start at 1.
        static const std::vector<std::string> binary_ops[5] = {
            {}, {"=", "+=", "-=", "&&", "||"}, {"==", "!=", "<=", "<", ">=", ">", "&", "|"},
            {"+", "-"}, {"*", "/", "%"}};
        if (level <= 4) {
            if (depth > 0 && chance(35)) {
                auto e = node(expr::binary, pick(binary_ops[level]));
                e->a = draw(level, depth - 1);
                // The right operand comes from the next level and the left from the same one, so
                // the tree groups to the left just as the unparenthesized text does: 10 - 4 - 3 is
                // (10 - 4) - 3.
                e->b = draw(level + 1, depth - 1);
                return e;
            }
            return draw(level + 1, depth);
        }
        if (level == 5) {
            if (depth > 0 && chance(15)) {
                auto e = node(expr::postfix, pick({"++", "--"}));
                // Postfix sits outside prefix in this grammar, so -c0++ increments the value of
                // -c0, not c0.
                e->a = draw(5, depth - 1);
                return e;
            }
            return draw(6, depth);
        }
        if (level == 6) {
            if (depth > 0 && chance(20)) {
                auto e = node(expr::prefix, pick({"-", "!", "++", "--"}));
                // Only a primary may follow a prefix operator, so two of them never stand side by
                // side, as in - -5, which does not compile.
                e->a = draw(7, depth - 1);
                return e;
            }
            return draw(7, depth);
        }
        if (depth > 0 && chance(15)) {
            auto e = node(expr::paren, "");
            e->a = draw(1, depth - 1);
            return e;
        }
        if (chance(50)) {
            auto e = node(expr::variable, "");
            e->width = pick_width();
            // Offsets run from 0 to 19 at any width, so a four-byte variable ends at byte 22 at
            // the latest. Variables may be unaligned and may overlap: i3 and c4 share byte 4.
            e->offset = static_cast<int>(rng_() % (model_block_bytes - 4));
            return e;
        }
        // Many of these lie at the edges of the widths, where sign and truncation show: at one
        // byte 255 reads back as -1 and 300 is cut to 44.
        static const uint32_t numbers[] = {0, 1, 2, 3, 5, 7, 10, 100, 200, 255, 300,
                                           32767, 32768, 65535, 70000, 0x7FFFFFFF,
                                           0x80000000, 0xFFFFFFFF, 123456789};
        auto e = node(expr::constant, "");
        // Set before the number, whose mask depends on it. Four bytes need a mask of their own,
        // since shifting a 32-bit 1 by 32 is undefined.
        e->width = pick_width();
        // A constant the text can hold: its width's low bits (a wider one
        // does not compile).
        e->number = numbers[rng_() % std::size(numbers)] & (e->width == 4 ? 0xFFFFFFFFu : (1u << (8 * e->width)) - 1);
        return e;
    }

    std::mt19937 &rng() { return rng_; }

private:
    bool chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }
    std::string pick(const std::vector<std::string> &from) { return from[rng_() % from.size()]; }
    int pick_width() { return 1 << (rng_() % 3); }

    // The kind enum has no name, hence the decltype.
    static std::unique_ptr<expr> node(decltype(expr::kind) kind, std::string op)
    {
        auto e = std::make_unique<expr>();
        e->kind = kind;
        e->op = std::move(op);
        return e;
    }

    std::mt19937 rng_;
};

// --- printing ----------------------------------------------------------------

std::string print(const expr &e, std::mt19937 &rng)
{
    switch (e.kind) {
    case expr::constant: {
        const char *suffix = e.width == 1 ? "c" : e.width == 2 ? (rng() % 2 ? "i" : "I") : (rng() % 2 ? "" : "L");
        char text[32];
        if (e.width != 1 && rng() % 2)  // c would be a hexadecimal digit
            std::snprintf(text, sizeof text, "0x%X%s", e.number, suffix);
        else
            std::snprintf(text, sizeof text, "%u%s", e.number, suffix);
        return text;
    }
    case expr::variable: {
        const char *letter = e.width == 1 ? "c" : e.width == 2 ? "i" : "l";
        return letter + std::to_string(e.offset);
    }
    // The blanks keep neighbouring operators apart: c0 - -c1 would otherwise print as c0--c1.
    case expr::binary: return print(*e.a, rng) + " " + e.op + " " + print(*e.b, rng);
    case expr::prefix: return e.op + print(*e.a, rng);
    case expr::postfix: return print(*e.a, rng) + e.op;
    case expr::paren: return "(" + print(*e.a, rng) + ")";
    }
    return "";
}

// --- the model ---------------------------------------------------------------

struct model {
    // Variables reach byte 22 at most, so the bytes after it must come through a run unchanged;
    // they are compared too.
    uint8_t data[model_block_bytes + 4] = {};
    bool mutant = false;  // computes binary "-" as "+", to show that mismatches are seen

    // What an operand stands for: a value, a constant, or a variable.
    struct ref {
        enum { value, constant, variable } kind;
        int width;
        int offset;
        // Holds a value or constant only. A variable's content is fetched from data at each read,
        // so a ref sees later stores.
        int32_t v;
    };

    // Keeps the low bits and sign-extends them: 200 at width 1 gives -56, and 2147483648 at width
    // 4 wraps to -2147483648.
    static int32_t narrow(int64_t x, int width)
    {
        uint32_t bits = static_cast<uint32_t>(x);
        if (width == 1) return static_cast<int8_t>(bits & 0xFF);
        if (width == 2) return static_cast<int16_t>(bits & 0xFFFF);
        return static_cast<int32_t>(bits);
    }

    int32_t read(const ref &r) const
    {
        if (r.kind != ref::variable)
            return r.v;
        uint32_t bits = 0;
        for (int k = r.width - 1; k >= 0; --k)
            bits = bits << 8 | data[r.offset + k];
        return narrow(bits, r.width);
    }

    // A value takes x in the ref itself, a constant ignores it, and a variable takes only its low
    // bytes, lowest first: 300 in one byte leaves 2C.
    void store(ref &r, int32_t x)
    {
        if (r.kind == ref::value)
            r.v = x;
        if (r.kind != ref::variable)
            return;
        uint32_t bits = static_cast<uint32_t>(x);
        for (int k = 0; k < r.width; ++k)
            data[r.offset + k] = static_cast<uint8_t>(bits >> (8 * k));
    }

    // b is the left operand and a the right. Being 64 bits wide, they let sums, products and
    // -2147483648 / -1 be formed without overflow before narrowing.
    int32_t value_op(const std::string &op, int64_t b, int64_t a) const
    {
        if (op == "+" || (op == "-" && mutant)) return narrow(b + a, 4);
        if (op == "-") return narrow(b - a, 4);
        if (op == "*") return narrow(b * a, 4);
        if (op == "/") return a == 0 ? 0 : narrow(b / a, 4);
        if (op == "%") return a == 0 ? static_cast<int32_t>(b) : narrow(b % a, 4);
        if (op == "==") return b == a;
        if (op == "!=") return b != a;
        if (op == "<=") return b <= a;
        if (op == "<") return b < a;
        if (op == ">=") return b >= a;
        if (op == ">") return b > a;
        if (op == "&") return narrow(b & a, 4);
        if (op == "|") return narrow(b | a, 4);
        // There is no short circuit: eval has already worked out both sides, so 0 && ++c0 still
        // increments c0.
        if (op == "&&") return b != 0 && a != 0;
        if (op == "||") return b != 0 || a != 0;
        ADD_FAILURE() << "no such operator " << op;
        return 0;
    }

    // Evaluates e, leaving in result what the calculator's result register
    // would hold after it; returns what e stands for.
    ref eval(const expr &e, int32_t &result)
    {
        switch (e.kind) {
        case expr::constant: {
            ref r{ref::constant, e.width, 0, narrow(e.number, e.width)};
            result = r.v;
            return r;
        }
        case expr::variable: {
            ref r{ref::variable, e.width, e.offset, 0};
            result = read(r);
            return r;
        }
        // The ref passes through, so (c0) = 5 stores into c0.
        case expr::paren: return eval(*e.a, result);
        case expr::binary: {
            ref left = eval(*e.a, result);
            ref right = eval(*e.b, result);
            // Both operands are read only after both are evaluated. With c0 at 5, c0 + ++c0 is 6 +
            // 6 = 12.
            int64_t b = read(left), a = read(right);
            if (e.op == "=" || e.op == "+=" || e.op == "-=") {
                int32_t x = e.op == "=" ? static_cast<int32_t>(a) : narrow(e.op == "+=" ? b + a : b - a, 4);
                store(left, x);
                // The result keeps all 32 bits while the returned ref reads what was stored: c0 =
                // 300 alone gives 300, but (c0 = 300) + 0 gives 44.
                result = x;
                return left;
            }
            result = value_op(e.op, b, a);
            return ref{ref::value, 4, 0, result};
        }
        case expr::prefix: {
            ref r = eval(*e.a, result);
            int64_t a = read(r);
            if (e.op == "-" || e.op == "!") {
                result = e.op == "-" ? narrow(-a, 4) : a == 0;
                return ref{ref::value, 4, 0, result};
            }
            int32_t x = narrow(e.op == "++" ? a + 1 : a - 1, 4);
            store(r, x);
            result = x;
            return r;
        }
        case expr::postfix: {
            ref r = eval(*e.a, result);
            int32_t a = read(r);
            store(r, narrow(e.op == "++" ? int64_t{a} + 1 : int64_t{a} - 1, 4));
            result = a;
            // The old value goes only to result; an enclosing operator reads the updated operand.
            // With c0 at 5, c0++ gives 5 but c0++ + 1 gives 7.
            return r;
        }
        }
        return ref{ref::value, 4, 0, 0};
    }
};

// Counts the expressions on which compiling and running disagree with the
// model, out of count drawn from seed.
int mismatches(uint32_t seed, int count, bool mutant)
{
    drawer d(seed);
    int wrong = 0;
    for (int n = 0; n < count; ++n) {
        // Depth 5 allows at most five operators nested to the right, hence six stack cells, well
        // below the calculator's sixteen.
        std::unique_ptr<expr> e = d.draw(1, 5);
        std::string text = print(*e, d.rng());
        model m;
        m.mutant = mutant;
        for (uint8_t &b : m.data)
            b = static_cast<uint8_t>(d.rng()());
        // Copied before eval, which changes m.data in place.
        bytes init(m.data, m.data + sizeof m.data);
        int32_t expected = 0;
        m.eval(*e, expected);

        compiled c = compile(text);
        if (c.length <= 0) {
            ADD_FAILURE() << "does not compile: " << text;
            ++wrong;
            continue;
        }
        ran r = run_code(c.written, init);
        bytes expected_data(m.data, m.data + sizeof m.data);
        // The run's block is larger and zero beyond init, so padding with zeros also exposes stray
        // writes past the model's bytes.
        expected_data.resize(r.data.size(), 0);
        bool same = r.result == expected && r.data == expected_data && r.messages.empty();
        if (!same) {
            ++wrong;
            // Mismatches are expected of the mutant and must not fail its test; otherwise details
            // stop after the fifth wrong expression.
            if (!mutant && wrong <= 5)
                ADD_FAILURE() << text << ": got " << r.result << ", model " << expected
                              << "\n got  " << to_hex(bytes(r.data.begin(), r.data.begin() + model_block_bytes))
                              << "\n model " << to_hex(bytes(expected_data.begin(), expected_data.begin() + model_block_bytes));
        }
    }
    return wrong;
}

TEST(Model, CompiledCodeAgreesWithTheModel)
{
    EXPECT_EQ(mismatches(20240601, 5000, false), 0);
}

TEST(Model, TheComparisonSeesAWrongModel)
{
    // One disagreement is enough; zero would mean the comparison cannot tell a wrong "-" from a
    // right one.
    EXPECT_GT(mismatches(20240601, 2000, true), 0);
}

}  // namespace
