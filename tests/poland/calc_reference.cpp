/*
 * Interprets compiled expression code one item at a time on a stack of typed cells. An operator
 * reads its operands through the machine, which follows a variable cell into the data block at
 * that moment, and then puts the result in the cell below or stores it through that cell. The
 * count of cells keeps moving even where no cell is kept, so at the end it still tells whether
 * more was popped than pushed. Messages are built only after the run.
 */
#include "calc_reference.h"

#include "poland.h"

namespace poland_test {

namespace {

// A stack cell: what it stands for, and its value or its variable.
struct cell {
    // The kind decides what a store does: a value changes, a variable passes it on to the block
    // and a constant ignores it, so (5=3)+1 gives 6.
    enum { value, constant, variable } kind;
    int width;      // a variable's, in bytes
    int32_t v;      // a value's or a constant's
    char *at;       // a variable's first byte
};

struct machine {
    cell st[stack_cells];
    // Pushes less pops, in 16 bits. It may leave the range of st on either side, so st is indexed
    // only after kept() has agreed.
    int16_t stp = 0;
    int32_t ret = 0;
    int error1 = 0;

    bool kept(int index) const { return index >= 0 && index < stack_cells; }

    static int32_t read(const cell &c)
    {
        if (c.kind != cell::variable)
            return c.v;
        // Joined from the highest byte down, whatever the alignment or the host's byte order: 70
        // 11 becomes 0x1170, or 4464.
        uint32_t bits = 0;
        for (int k = c.width - 1; k >= 0; --k)
            bits = bits << 8 | static_cast<uint8_t>(c.at[k]);
        if (c.width == 1)
            return static_cast<int8_t>(bits);
        if (c.width == 2)
            return static_cast<int16_t>(bits);
        return static_cast<int32_t>(bits);
    }

    static void store(cell &c, int32_t x)
    {
        if (c.kind == cell::value)
            c.v = x;
        if (c.kind != cell::variable)
            return;
        for (int k = 0; k < c.width; ++k)
            c.at[k] = static_cast<char>(static_cast<uint32_t>(x) >> (8 * k));
    }

    // A cell that is not kept reads as 0.
    int32_t operand(int index) const { return kept(index) ? read(st[index]) : 0; }

    void push(const cell &c)
    {
        if (kept(stp))
            st[stp] = c;
        // Only a push at count 0 sets the result, so code without operators returns that operand
        // and not the last one.
        if (stp == 0)
            ret = read(c);
        stp = static_cast<int16_t>(stp + 1);
    }

    void pop() { stp = static_cast<int16_t>(stp - 1); }
};

int32_t narrow(int64_t x)
{
    // Keeps the low 32 bits. Callers compute in 64 bits, where 0x7FFFFFFF + 1 cannot overflow, and
    // it wraps to INT32_MIN here.
    return static_cast<int32_t>(static_cast<uint32_t>(x));
}

// The operators of two operands that yield a value.
int32_t binary(uint8_t code, int64_t b, int64_t a)
{
    switch (code) {
    case code_add: return narrow(b + a);
    case code_sub: return narrow(b - a);
    case code_mul: return narrow(b * a);
    case code_div: return a == 0 ? 0 : narrow(b / a);
    case code_mod: return a == 0 ? narrow(b) : narrow(b % a);
    case code_eq: return b == a;
    case code_le: return b <= a;
    case code_ge: return b >= a;
    case code_lt: return b < a;
    case code_gt: return b > a;
    case code_ne: return b != a;
    case code_band: return narrow(b & a);
    case code_land: return b != 0 && a != 0;
    case code_bor: return narrow(b | a);
    case code_lor: return b != 0 || a != 0;
    }
    return 0;
}

int32_t little(const uint8_t *p, int bytes)
{
    uint32_t bits = 0;
    for (int k = bytes - 1; k >= 0; --k)
        bits = bits << 8 | p[k];
    if (bytes == 1)
        return static_cast<int8_t>(bits);
    if (bytes == 2)
        return static_cast<int16_t>(bits);
    return static_cast<int32_t>(bits);
}

}  // namespace

int32_t reference_calc(const uint8_t *p, char *dat, std::string &messages)
{
    machine m;
    for (;;) {
        uint8_t code = *p;
        if (code == code_end)
            break;
        if (code >= code_cconst && code <= code_lconst) {
            int bytes = code == code_cconst ? 1 : code == code_iconst ? 2 : 4;
            m.push(cell{cell::constant, bytes, little(p + 1, bytes), nullptr});
            p += 1 + bytes;
        } else if (code >= code_cvar && code <= code_lvar) {
            // little() extends the sign of two bytes; the cast brings the offset back to 0 to
            // 65535.
            int offset = static_cast<uint16_t>(little(p + 1, 2));
            if (offset > offset_quiet_max)
                ++m.error1;
            int width = code == code_cvar ? 1 : code == code_ivar ? 2 : 4;
            m.push(cell{cell::variable, width, 0, dat + offset});
            p += 3;
        } else if (code >= code_add && code <= code_subset) {
            // Both operands are read now, not when pushed: with 5 in c0, c0 + c0++ adds 6 and 6.
            int32_t a = m.operand(m.stp - 1);
            int32_t b = m.operand(m.stp - 2);
            m.pop();
            int32_t x;
            if (code == code_assign)
                x = a;
            else if (code == code_addset)
                x = narrow(int64_t{b} + a);
            else if (code == code_subset)
                x = narrow(int64_t{b} - a);
            else
                x = binary(code, b, a);
            // The result stays uncut: c0=300 returns 300, though the variable keeps only 2C and
            // reads as 44 afterwards.
            m.ret = x;
            if (m.kept(m.stp - 1)) {
                cell &left = m.st[m.stp - 1];
                if (code >= code_assign)
                    machine::store(left, x);
                else
                    left = cell{cell::value, 4, x, nullptr};
            }
            p += 1;
        } else if (code >= code_not && code <= code_postdec) {
            int32_t a = m.operand(m.stp - 1);
            int32_t x;
            if (code == code_not)
                x = a == 0;
            else if (code == code_neg)
                x = narrow(-int64_t{a});
            else if (code == code_preinc || code == code_postinc)
                x = narrow(int64_t{a} + 1);
            else
                x = narrow(int64_t{a} - 1);
            if (m.kept(m.stp - 1)) {
                cell &top = m.st[m.stp - 1];
                if (code == code_not || code == code_neg)
                    top = cell{cell::value, 4, x, nullptr};
                else
                    machine::store(top, x);
            }
            // The old value goes to the result only. The cell still reads the variable, so c0++ +
            // 1 from 5 gives 7.
            m.ret = code == code_postinc || code == code_postdec ? a : x;
            p += 1;
        } else {
            p += 1;  // the end mark, 8, 9 and 34 up do nothing
        }
    }
    for (int k = 0; k < m.error1; ++k)
        messages += kop_error1;
    if (m.stp < 0)
        messages += kop_error2;
    return m.ret;
}

}  // namespace poland_test
