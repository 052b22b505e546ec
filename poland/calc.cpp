// poland: the postfix calculator. Runs code against the caller's data block
// on a value stack of 16 cells that lives in the call.
//
// Cells on the stack are constants as loaded from the code, variables that
// point into the data block (every read gives the variable's content at that
// moment), or computed values. Arithmetic is on 32-bit signed values and
// wraps; char and int values widen on reading and are cut on writing.
#include <bit>
#include <cstdio>

#include "poland_int.h"

// The messages are stored in Shift-JIS. The system's code is compiled with
// CP932 as its execution character set (POLAND_CP932_LITERALS), so the text
// reads as written; a compiler that cannot convert literals (clang, which
// builds the fuzz targets) gets the same bytes spelt out, and where both are
// at hand they are checked against each other.
#define MESSAGE_SJIS                                                          \
    "\x82\xb1\x82\xcc\x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57\x82\xaa\x8f\x6f"         \
    "\x82\xbd\x82\xe7\x8a\x4a\x94\xad\x92\x53\x93\x96\x82\xc9\x98\x41\x97\x8d"         \
    "\x89\xba\x82\xb3\x82\xa2\n"
#if POLAND_CP932_LITERALS
#define MESSAGE_TEXT "このメッセージが出たら開発担当に連絡下さい\n"

static constexpr bool same_bytes(const char *a, const char *b)
{
    for (; *a != 0 || *b != 0; ++a, ++b)
        if (*a != *b)
            return false;
    return true;
}
static_assert(same_bytes(MESSAGE_TEXT, MESSAGE_SJIS), "the messages must be Shift-JIS");
#else
#define MESSAGE_TEXT MESSAGE_SJIS
#endif

const char kop_error1[] = "error1 " MESSAGE_TEXT;
const char kop_error2[] = "error2 " MESSAGE_TEXT;

static void write_stdout(const char *msg)
{
    std::fputs(msg, stdout);
    std::fflush(stdout);
}

void (*kop_calcmsg)(const char *msg) = write_stdout;

// The longest item: code byte and a long constant.
static constexpr int item_max_bytes = item_size(code_lconst);

// kop_calcs ends its copy of an entry with this many 0 bytes: an item cut
// short by the entry's end then reads zeros, and the next code byte, at most
// this far past the end, is a 0 that stops the run inside the work buffer.
static constexpr int entry_pad_bytes = item_max_bytes;
static_assert(entry_code_max_bytes + entry_pad_bytes <= work_buffer_bytes);

// fault fixed: the stack holds 16 cells and nothing outside them is ever
// touched. The count stp still follows every push and pop, so error2 and the
// result register behave as the code asks; but a push beyond the sixteenth
// cell, or while the count is below 0, is not kept, and a cell that is not
// kept reads as the value 0 and takes no store.

#if defined(__GNUC__)
#define LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define LIKELY(x) (x)
#endif

static inline bool kept(int index)
{
    return LIKELY(static_cast<unsigned>(index) < stack_cells);
}

// A cell of the stack: an op cell laid out for the host, aligned rather
// than packed, as the item image does not matter here. A value or constant
// cell holds its value in l, a constant widened to 32 bits; a variable cell
// holds the variable's address.
struct calc_cell {
    uint8_t mode;
    union {
        int32_t l;
        char *at;
    } d;
};

// Both cells of a binary operator are kept.
static inline bool pair_kept(int stp)
{
    return LIKELY(static_cast<unsigned>(stp - 2) < stack_cells - 1);
}

static inline int32_t value_of(const calc_cell *c)
{
    if (LIKELY(c->mode < code_cvar))
        return c->d.l;
    return variable_value(c->mode, c->d.at);
}

// The value of the cell at index.
static inline int32_t operand(const calc_cell *st, int index)
{
    if (!kept(index))
        return 0;
    return value_of(&st[index]);
}

// The cell at index becomes the value x.
static inline void set_value(calc_cell *st, int index, int32_t x)
{
    if (kept(index)) {
        st[index].mode = mode_value;
        st[index].d.l = x;
    }
}

// Stores x into the cell at index, which keeps its mode: a variable is
// written, cut to its width; a value cell takes x; a constant is left alone.
static inline void store_cell(calc_cell *c, int32_t x)
{
    if (c->mode == mode_value)
        c->d.l = x;
    else if (c->mode >= code_cvar)
        store_variable(c->mode, c->d.at, x);
}

static inline void store_into(calc_cell *st, int index, int32_t x)
{
    if (kept(index))
        store_cell(&st[index], x);
}

static inline int32_t wrap(uint32_t x)
{
    return static_cast<int32_t>(x);
}

static inline int32_t add32(int32_t b, int32_t a)
{
    return wrap(static_cast<uint32_t>(b) + static_cast<uint32_t>(a));
}

static inline int32_t sub32(int32_t b, int32_t a)
{
    return wrap(static_cast<uint32_t>(b) - static_cast<uint32_t>(a));
}

static inline int32_t mul32(int32_t b, int32_t a)
{
    return wrap(static_cast<uint32_t>(b) * static_cast<uint32_t>(a));
}

// fault fixed: b / 0 is 0 and b % 0 is b; -2147483648 / -1 wraps to
// -2147483648 and its remainder is 0. Nothing traps, and
// b == (b / a) * a + b % a holds, modulo 2^32, in every case.
//
// A division by a positive power of two is a shift, with the bias that
// rounds a negative dividend toward zero as the division does: it takes a
// few cycles where the divide instruction takes tens.
static inline bool power_of_two(int32_t a)
{
    return a > 0 && (a & (a - 1)) == 0;
}

static inline int32_t shift_divide(int32_t b, int32_t a)
{
    int32_t bias = (b >> 31) & (a - 1);
    return (b + bias) >> std::countr_zero(static_cast<uint32_t>(a));
}

static inline int32_t div32(int32_t b, int32_t a)
{
    if (power_of_two(a))
        return shift_divide(b, a);
    if (a == 0)
        return 0;
    if (a == -1)
        return sub32(0, b);
    return b / a;
}

static inline int32_t mod32(int32_t b, int32_t a)
{
    if (power_of_two(a))
        return sub32(b, mul32(shift_divide(b, a), a));
    if (a == 0)
        return b;
    if (a == -1)
        return 0;
    return b % a;
}

static inline uint16_t load16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

static inline int32_t load32(const uint8_t *p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Dispatch. With GCC and Clang each step jumps straight to the step of the
// next item through a table of labels, so that every step has a jump of its
// own, which the processor predicts far better than the one jump of a
// switch; other compilers run the same steps as the cases of a switch.
#ifndef POLAND_THREADED
#if defined(__GNUC__)
#define POLAND_THREADED 1
#else
#define POLAND_THREADED 0
#endif
#endif
#if POLAND_THREADED
#define STEP(code, name) step_##name:
#define NEXT() goto *steps[*p]
#define NOPS_2 &&step_nop, &&step_nop
#define NOPS_4 NOPS_2, NOPS_2
#define NOPS_8 NOPS_4, NOPS_4
#define NOPS_16 NOPS_8, NOPS_8
#define NOPS_64 NOPS_16, NOPS_16, NOPS_16, NOPS_16
#define NOPS_128 NOPS_64, NOPS_64
#else
#define STEP(code, name) case code:
#define NEXT() continue
#endif

// The messages of a run, written when it ends: error1 once for every push
// of a variable above offset 512, then error2 if the count is below 0. Run
// code writes nothing else, so the messages come out as they would have
// one by one, and the steps make no call, which keeps them lean.
// It hands back the result, so that the run can end by jumping to it.
static int32_t report(int32_t ret, uint32_t error1_pushes, bool below_zero)
{
    for (; error1_pushes > 0; --error1_pushes)
        kop_calcmsg(kop_error1);
    if (below_zero)
        kop_calcmsg(kop_error2);
    return ret;
}

// The steps below work on the locals of kop_calc: the stack st, the count
// stp, the result register ret and the code pointer p at the item. Each
// ends by moving p past its item and going on with the next.

// Push a constant of value x: the result register takes it on an empty stack.
#define PUSH_CONSTANT(x, size)                                                \
    {                                                                         \
        int32_t x_ = (x);                                                     \
        if (kept(stp)) {                                                      \
            st[stp].mode = p[0];                                              \
            st[stp].d.l = x_;                                                 \
        }                                                                     \
        if (stp == 0)                                                         \
            ret = x_;                                                         \
        ++stp;                                                                \
        p += (size);                                                          \
        NEXT();                                                               \
    }

// A binary operator that yields a value: pop, and the left cell becomes it.
#define BINARY_VALUE(expr)                                                    \
    {                                                                         \
        if (pair_kept(stp)) {                                                 \
            calc_cell *left = &st[stp - 2];                                   \
            int32_t a = value_of(left + 1);                                   \
            int32_t b = value_of(left);                                       \
            --stp;                                                            \
            ret = (expr);                                                     \
            left->mode = mode_value;                                          \
            left->d.l = ret;                                                  \
        } else {                                                              \
            int32_t a = operand(st, stp - 1);                                 \
            int32_t b = operand(st, stp - 2);                                 \
            --stp;                                                            \
            ret = (expr);                                                     \
            set_value(st, stp - 1, ret);                                      \
        }                                                                     \
        p += 1;                                                               \
        NEXT();                                                               \
    }

// A binary operator that stores: pop, and the left cell takes the value.
#define BINARY_STORE(expr)                                                    \
    {                                                                         \
        if (pair_kept(stp)) {                                                 \
            calc_cell *left = &st[stp - 2];                                   \
            int32_t a = value_of(left + 1);                                   \
            int32_t b = value_of(left);                                       \
            (void)b;                                                          \
            --stp;                                                            \
            ret = (expr);                                                     \
            store_cell(left, ret);                                            \
        } else {                                                              \
            int32_t a = operand(st, stp - 1);                                 \
            int32_t b = operand(st, stp - 2);                                 \
            (void)b;                                                          \
            --stp;                                                            \
            ret = (expr);                                                     \
            store_into(st, stp - 1, ret);                                     \
        }                                                                     \
        p += 1;                                                               \
        NEXT();                                                               \
    }

// A unary operator that yields a value: the top cell becomes it.
#define UNARY_VALUE(expr)                                                     \
    {                                                                         \
        int32_t a = operand(st, stp - 1);                                     \
        ret = (expr);                                                         \
        set_value(st, stp - 1, ret);                                          \
        p += 1;                                                               \
        NEXT();                                                               \
    }

// A unary operator that stores new_value into the top cell and gives result.
#define UNARY_STORE(new_value, result)                                        \
    {                                                                         \
        int32_t a = operand(st, stp - 1);                                     \
        store_into(st, stp - 1, (new_value));                                 \
        ret = (result);                                                       \
        p += 1;                                                               \
        NEXT();                                                               \
    }

int32_t kop_calc(const char *pdat, char *dat)
{
    calc_cell st[stack_cells];
    int16_t stp = 0;
    int32_t ret = 0;
    uint32_t error1_pushes = 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(pdat);
#if POLAND_THREADED
    // One label a code byte: 0 to 33 in order, then no-ops up to 255.
    static void *const steps[] = {
        &&step_end, &&step_nop, &&step_cconst, &&step_iconst, &&step_lconst,
        &&step_var, &&step_var, &&step_var, &&step_nop, &&step_nop,
        &&step_add, &&step_sub, &&step_mul, &&step_div, &&step_mod,
        &&step_eq, &&step_le, &&step_ge, &&step_lt, &&step_gt, &&step_ne,
        &&step_band, &&step_land, &&step_bor, &&step_lor,
        &&step_assign, &&step_addset, &&step_subset,
        &&step_not, &&step_neg, &&step_preinc, &&step_predec, &&step_postinc, &&step_postdec,
        NOPS_128, NOPS_64, NOPS_16, NOPS_8, NOPS_4, NOPS_2
    };
    static_assert(sizeof steps / sizeof steps[0] == 256, "a step for every code byte");
    NEXT();
    {
#else
    for (;;) {
        switch (*p) {
#endif
        STEP(code_end, end)
            if (LIKELY(error1_pushes == 0 && stp >= 0))
                return ret;
            return report(ret, error1_pushes, stp < 0);
        STEP(code_cconst, cconst) PUSH_CONSTANT(static_cast<int8_t>(p[1]), item_size(code_cconst))
        STEP(code_iconst, iconst) PUSH_CONSTANT(static_cast<int16_t>(load16(p + 1)), item_size(code_iconst))
        STEP(code_lconst, lconst) PUSH_CONSTANT(load32(p + 1), item_size(code_lconst))
#if !POLAND_THREADED
        case code_cvar:
        case code_ivar:
#endif
        STEP(code_lvar, var) {
            // A variable: its address, the item's offset into the data block.
            uint16_t offset = load16(p + 1);
            if (offset > offset_quiet_max)
                ++error1_pushes;  // and the operand is used all the same
            char *at = dat + offset;
            if (kept(stp)) {
                st[stp].mode = p[0];
                st[stp].d.at = at;
            }
            if (stp == 0)
                ret = variable_value(p[0], at);
            ++stp;
            p += item_size(code_cvar);
            NEXT();
        }
        STEP(code_add, add) BINARY_VALUE(add32(b, a))
        STEP(code_sub, sub) BINARY_VALUE(sub32(b, a))
        STEP(code_mul, mul) BINARY_VALUE(mul32(b, a))
        STEP(code_div, div) BINARY_VALUE(div32(b, a))
        STEP(code_mod, mod) BINARY_VALUE(mod32(b, a))
        STEP(code_eq, eq) BINARY_VALUE(b == a)
        STEP(code_le, le) BINARY_VALUE(b <= a)
        STEP(code_ge, ge) BINARY_VALUE(b >= a)
        STEP(code_lt, lt) BINARY_VALUE(b < a)
        STEP(code_gt, gt) BINARY_VALUE(b > a)
        STEP(code_ne, ne) BINARY_VALUE(b != a)
        STEP(code_band, band) BINARY_VALUE(b & a)
        STEP(code_land, land) BINARY_VALUE((b != 0) & (a != 0))  // both sides already ran
        STEP(code_bor, bor) BINARY_VALUE(b | a)
        STEP(code_lor, lor) BINARY_VALUE((b != 0) | (a != 0))
        STEP(code_assign, assign) BINARY_STORE(a)
        STEP(code_addset, addset) BINARY_STORE(add32(b, a))
        STEP(code_subset, subset) BINARY_STORE(sub32(b, a))
        STEP(code_not, not) UNARY_VALUE(a == 0)
        STEP(code_neg, neg) UNARY_VALUE(sub32(0, a))
        STEP(code_preinc, preinc) UNARY_STORE(add32(a, 1), add32(a, 1))
        STEP(code_predec, predec) UNARY_STORE(sub32(a, 1), sub32(a, 1))
        STEP(code_postinc, postinc) UNARY_STORE(add32(a, 1), a)
        STEP(code_postdec, postdec) UNARY_STORE(sub32(a, 1), a)
#if POLAND_THREADED
        step_nop:
#else
        default:
#endif
            p += 1;  // the end mark, 8, 9 and 34 up: no effect
            NEXT();
#if !POLAND_THREADED
        }
#endif
    }
}

#undef PUSH_CONSTANT
#undef BINARY_VALUE
#undef BINARY_STORE
#undef UNARY_VALUE
#undef UNARY_STORE
#undef STEP
#undef NEXT
#undef NOPS_2
#undef NOPS_4
#undef NOPS_8
#undef NOPS_16
#undef NOPS_64
#undef NOPS_128

int32_t kop_calcs(const char *pdat, int16_t num, char *dat)
{
    char work[work_buffer_bytes];
    int32_t result = 0;
    const char *p = pdat;
    for (int32_t i = 0;; ++i) {
        // The length byte is signed. fault fixed: one from 80h up can be no
        // entry of at most 127 bytes, and ends the list like the 0 byte.
        int length = static_cast<int8_t>(*p);
        if (length <= 0)
            break;
        std::memcpy(work, p + 1, static_cast<size_t>(length));
        std::memset(work + length, code_end, entry_pad_bytes);
        if (num == -1 || i == num)
            result = kop_calc(work, dat);
        if (i == num)
            break;
        p += length + 1;
    }
    return result;
}
