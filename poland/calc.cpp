// poland: the postfix calculator. Runs code against the caller's data block
// on a value stack of 16 cells that lives in the call.
//
// Cells on the stack are constants as loaded from the code, variables that
// name a place in the data block by its offset (every read gives the
// variable's content at that moment), or computed values. Arithmetic is on 32-bit signed values and
// wraps; char and int values widen on reading and are cut on writing.
#include <bit>
#include <cstddef>

#include "platform/crt.h"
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

// The program's standard output, written through.
static void write_stdout(const char *msg)
{
    crt::fputs(msg, crt::stdout);
    crt::fflush(crt::stdout);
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

// The count stp is a 16-bit count, as the code expects, kept in a register
// of the host's width: while it lies within the stack it needs no cutting,
// and the steps that take it outside cut it to 16 bits with count16.
typedef std::ptrdiff_t count_t;

static inline count_t count16(count_t n)
{
    return static_cast<int16_t>(n);
}

static inline bool kept(count_t index)
{
    return LIKELY(static_cast<std::size_t>(index) < stack_cells);
}

// Both cells of a binary operator are kept: the count is 2 to 16.
static inline bool pair_kept(count_t stp)
{
    return LIKELY(static_cast<std::size_t>(stp - 2) < stack_cells - 1);
}

// An operand pushed now would be kept and would have a kept cell below it:
// the count is 1 to 15.
static inline bool above_kept(count_t stp)
{
    return LIKELY(static_cast<std::size_t>(stp - 1) < stack_cells - 1);
}

// A cell of the stack, eight bytes: the mode, and in d a value or constant
// widened to 32 bits, or a variable's offset into the data block.
struct calc_cell {
    uint8_t mode;
    int32_t d;
};

static inline int32_t value_of(const calc_cell *c, const char *dat)
{
    if (LIKELY(c->mode < code_cvar))
        return c->d;
    return variable_value(c->mode, dat + c->d);
}

// The value of the cell at index.
static inline int32_t operand(const calc_cell *st, count_t index, const char *dat)
{
    if (!kept(index))
        return 0;
    return value_of(&st[index], dat);
}

// Stores x into the cell, which keeps its mode: a variable is written, cut
// to its width; a value cell takes x; a constant is left alone.
static inline void store_cell(calc_cell *c, int32_t x, char *dat)
{
    if (c->mode == mode_value)
        c->d = x;
    else if (c->mode >= code_cvar)
        store_variable(c->mode, dat + c->d, x);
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
//
// Threaded, an operand also looks at the byte after it. When that is an
// operator of two operands, or ! or unary -, and the cells it works on are
// kept, the operand goes straight to the operator's second half (FUSED),
// with its value in a and the count as it was before the push: the push and
// the pop cancel, and the operand never passes through the stack. Anything
// else after the operand reaches fused_none, which completes the push. The
// switch form pushes.
#ifndef POLAND_THREADED
#if defined(__GNUC__)
#define POLAND_THREADED 1
#else
#define POLAND_THREADED 0
#endif
#endif
#if POLAND_THREADED
#define STEP(code, name) step_##name:
#define FUSED(name) fused_##name:
#define THREADED_ONLY(...) __VA_ARGS__
#define NEXT() goto *steps[*p]
#define FUSE() goto *fused[*p]
#define NOPS_2 &&step_nop, &&step_nop
#define NOPS_4 NOPS_2, NOPS_2
#define NOPS_8 NOPS_4, NOPS_4
#define NOPS_16 NOPS_8, NOPS_8
#define NOPS_64 NOPS_16, NOPS_16, NOPS_16, NOPS_16
#define NOPS_128 NOPS_64, NOPS_64
#define NONE_2 &&fused_none, &&fused_none
#define NONE_4 NONE_2, NONE_2
#define NONE_8 NONE_4, NONE_4
#define NONE_16 NONE_8, NONE_8
#define NONE_64 NONE_16, NONE_16, NONE_16, NONE_16
#define NONE_128 NONE_64, NONE_64
#else
#define STEP(code, name) case code:
#define FUSED(name)
#define THREADED_ONLY(...)
#define NEXT() continue
#define FUSE()                                                                \
    {                                                                         \
        PUSHED();                                                             \
        NEXT();                                                               \
    }
#endif

// GCC merges the identical dispatch jumps that end many steps into one, and
// one shared jump predicts as badly as a switch: each step keeps its own.
#if defined(__GNUC__) && !defined(__clang__)
#define CALC_ATTRIBUTES __attribute__((optimize("no-crossjumping")))
#else
#define CALC_ATTRIBUTES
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
// stp, the result register ret, the code pointer p at the item, and a, the
// right operand of a binary operator. Each ends by moving p past its item
// and going on with the next.
//
// The top cell lives in the locals tm and td, its mode and content, rather
// than in st: whenever the cell below the count, stp - 1, is kept, tm and
// td are that cell and st[stp - 1] is stale. A push writes the old top to
// st; an operator reads its right operand from tm and td and leaves its
// result there. The steps that take the count outside the stack (SLOW) first
// write the top back to st, work on st with every check, then take the new
// top from st again.
#define SPILL()                                                               \
    {                                                                         \
        st[stp - 1].mode = static_cast<uint8_t>(tm);                          \
        st[stp - 1].d = td;                                                   \
    }
#define SLOW(...)                                                             \
    {                                                                         \
        if (kept(stp - 1))                                                    \
            SPILL();                                                          \
        __VA_ARGS__;                                                          \
        if (kept(stp - 1)) {                                                  \
            tm = st[stp - 1].mode;                                            \
            td = st[stp - 1].d;                                               \
        }                                                                     \
    }

// The top cell's value.
#define TOP_VALUE() (LIKELY(tm < code_cvar) ? td : variable_value(static_cast<uint8_t>(tm), dat + td))

// Pushes an operand of the given mode and cell content, whose value is
// value; size is the item's. Above a kept cell the operand is written to
// its cell, st[stp], its value goes to a, and the next byte decides (FUSE);
// on an empty stack it becomes the top and the result register takes its
// value.
#define PUSH(mode_, d_, value, size)                                          \
    {                                                                         \
        if (above_kept(stp)) {                                                \
            st[stp].mode = (mode_);                                           \
            st[stp].d = (d_);                                                 \
            a = (value);                                                      \
            p += (size);                                                      \
            FUSE();                                                           \
        }                                                                     \
        if (stp == 0) {                                                       \
            tm = (mode_);                                                     \
            td = (d_);                                                        \
            ret = (value);                                                    \
            stp = 1;                                                          \
            p += (size);                                                      \
            NEXT();                                                           \
        }                                                                     \
        SLOW(if (kept(stp)) {                                                 \
                 st[stp].mode = (mode_);                                      \
                 st[stp].d = (d_);                                            \
             } stp = count16(stp + 1));                                       \
        p += (size);                                                          \
        NEXT();                                                               \
    }

// Completes the push of the operand written to st[stp], above a kept top.
#define PUSHED()                                                              \
    {                                                                         \
        SPILL();                                                              \
        tm = st[stp].mode;                                                    \
        td = st[stp].d;                                                       \
        ++stp;                                                                \
    }

// A constant: its value is the cell's.
#define PUSH_CONSTANT(x, size)                                                \
    {                                                                         \
        int32_t x_ = (x);                                                     \
        PUSH(p[0], x_, x_, size)                                              \
    }

// A variable of the given mode: its offset into the data block; it is read
// only where the value is used.
#define PUSH_VARIABLE(mode_)                                                  \
    {                                                                         \
        uint16_t offset = load16(p + 1);                                      \
        if (offset > offset_quiet_max)                                        \
            ++error1_pushes;  /* and the operand is used all the same */      \
        PUSH(mode_, offset, variable_value(mode_, dat + offset), item_size(mode_)) \
    }

// A binary operator: the right operand, the top, goes to a and the left
// cell becomes the top; then, where a fused operand comes in with the left
// cell as the top already, the result goes to the top through finish. When
// a cell is missing, the slow way on st, with cell_finish.
#define BINARY(code, name, expr, finish, cell_finish)                         \
    STEP(code, name)                                                          \
        if (!pair_kept(stp)) {                                                \
            SLOW(a = operand(st, stp - 1, dat);                               \
                 int32_t b = operand(st, stp - 2, dat);                       \
                 (void)b;                                                     \
                 stp = count16(stp - 1);                                      \
                 ret = (expr);                                                \
                 if (kept(stp - 1))                                           \
                     cell_finish(&st[stp - 1]));                              \
            p += 1;                                                           \
            NEXT();                                                           \
        }                                                                     \
        a = TOP_VALUE();                                                      \
        --stp;                                                                \
        tm = st[stp - 1].mode;                                                \
        td = st[stp - 1].d;                                                   \
    FUSED(name) {                                                             \
        int32_t b = TOP_VALUE();                                              \
        (void)b;                                                              \
        ret = (expr);                                                         \
        finish();                                                             \
        p += 1;                                                               \
        NEXT();                                                               \
    }

// The top, or a cell of st, becomes the value ret, or takes it as a store.
#define TOP_BECOMES_VALUE()                                                   \
    {                                                                         \
        tm = mode_value;                                                      \
        td = ret;                                                             \
    }
#define TOP_TAKES(x)                                                          \
    {                                                                         \
        if (tm == mode_value)                                                 \
            td = (x);                                                         \
        else if (tm >= code_cvar)                                             \
            store_variable(static_cast<uint8_t>(tm), dat + td, (x));          \
    }
#define TOP_TAKES_STORE() TOP_TAKES(ret)
#define CELL_BECOMES_VALUE(c)                                                 \
    {                                                                         \
        (c)->mode = mode_value;                                               \
        (c)->d = ret;                                                         \
    }
#define CELL_TAKES_STORE(c) store_cell((c), ret, dat)

#define BINARY_VALUE(code, name, expr) BINARY(code, name, expr, TOP_BECOMES_VALUE, CELL_BECOMES_VALUE)
#define BINARY_STORE(code, name, expr) BINARY(code, name, expr, TOP_TAKES_STORE, CELL_TAKES_STORE)

// A unary operator that yields a value: the top becomes it; with no kept
// top the operand reads 0 and nothing changes but ret. Fused, the operand's
// value is in a and it is pushed as the value.
#define UNARY_VALUE(code, name, expr)                                         \
    STEP(code, name) {                                                        \
        if (LIKELY(kept(stp - 1))) {                                          \
            a = TOP_VALUE();                                                  \
            ret = (expr);                                                     \
            TOP_BECOMES_VALUE();                                              \
        } else {                                                              \
            a = 0;                                                            \
            ret = (expr);                                                     \
        }                                                                     \
        p += 1;                                                               \
        NEXT();                                                               \
    }                                                                         \
    THREADED_ONLY(FUSED(name) {                                               \
        ret = (expr);                                                         \
        SPILL();                                                              \
        TOP_BECOMES_VALUE();                                                  \
        ++stp;                                                                \
        p += 1;                                                               \
        NEXT();                                                               \
    })

// A unary operator that stores new_value into the top and gives result.
#define UNARY_STORE(code, name, new_value, result)                            \
    STEP(code, name) {                                                        \
        if (LIKELY(kept(stp - 1))) {                                          \
            a = TOP_VALUE();                                                  \
            TOP_TAKES(new_value);                                             \
        } else {                                                              \
            a = 0;                                                            \
        }                                                                     \
        ret = (result);                                                       \
        p += 1;                                                               \
        NEXT();                                                               \
    }

CALC_ATTRIBUTES int32_t kop_calc(const char *pdat, char *dat)
{
    calc_cell st[stack_cells];
    count_t stp = 0;
    int32_t ret = 0;
    unsigned tm = mode_value;  // the top's mode
    int32_t td = 0;            // and content
    int32_t a = 0;
    uint32_t error1_pushes = 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(pdat);
#if POLAND_THREADED
    // One label a code byte: 0 to 33 in order, then no-ops up to 255.
    static void *const steps[] = {
        &&step_end, &&step_nop, &&step_cconst, &&step_iconst, &&step_lconst,
        &&step_cvar, &&step_ivar, &&step_lvar, &&step_nop, &&step_nop,
        &&step_add, &&step_sub, &&step_mul, &&step_div, &&step_mod,
        &&step_eq, &&step_le, &&step_ge, &&step_lt, &&step_gt, &&step_ne,
        &&step_band, &&step_land, &&step_bor, &&step_lor,
        &&step_assign, &&step_addset, &&step_subset,
        &&step_not, &&step_neg, &&step_preinc, &&step_predec, &&step_postinc, &&step_postdec,
        NOPS_128, NOPS_64, NOPS_16, NOPS_8, NOPS_4, NOPS_2
    };
    static_assert(sizeof steps / sizeof steps[0] == 256, "a step for every code byte");
    // What follows an operand pushed above a kept cell: the second half of
    // the operators that can take it, fused_none for every other byte.
    static void *const fused[] = {
        NONE_8, NONE_2,
        &&fused_add, &&fused_sub, &&fused_mul, &&fused_div, &&fused_mod,
        &&fused_eq, &&fused_le, &&fused_ge, &&fused_lt, &&fused_gt, &&fused_ne,
        &&fused_band, &&fused_land, &&fused_bor, &&fused_lor,
        &&fused_assign, &&fused_addset, &&fused_subset,
        &&fused_not, &&fused_neg, NONE_4,
        NONE_128, NONE_64, NONE_16, NONE_8, NONE_4, NONE_2
    };
    static_assert(sizeof fused / sizeof fused[0] == 256, "a second half for every code byte");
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
        STEP(code_cvar, cvar) PUSH_VARIABLE(code_cvar)
        STEP(code_ivar, ivar) PUSH_VARIABLE(code_ivar)
        STEP(code_lvar, lvar) PUSH_VARIABLE(code_lvar)
        BINARY_VALUE(code_add, add, add32(b, a))
        BINARY_VALUE(code_sub, sub, sub32(b, a))
        BINARY_VALUE(code_mul, mul, mul32(b, a))
        BINARY_VALUE(code_div, div, div32(b, a))
        BINARY_VALUE(code_mod, mod, mod32(b, a))
        BINARY_VALUE(code_eq, eq, b == a)
        BINARY_VALUE(code_le, le, b <= a)
        BINARY_VALUE(code_ge, ge, b >= a)
        BINARY_VALUE(code_lt, lt, b < a)
        BINARY_VALUE(code_gt, gt, b > a)
        BINARY_VALUE(code_ne, ne, b != a)
        BINARY_VALUE(code_band, band, b & a)
        BINARY_VALUE(code_land, land, (b != 0) & (a != 0))  // both sides already ran
        BINARY_VALUE(code_bor, bor, b | a)
        BINARY_VALUE(code_lor, lor, (b != 0) | (a != 0))
        BINARY_STORE(code_assign, assign, a)
        BINARY_STORE(code_addset, addset, add32(b, a))
        BINARY_STORE(code_subset, subset, sub32(b, a))
        UNARY_VALUE(code_not, not, a == 0)
        UNARY_VALUE(code_neg, neg, sub32(0, a))
        UNARY_STORE(code_preinc, preinc, add32(a, 1), add32(a, 1))
        UNARY_STORE(code_predec, predec, sub32(a, 1), sub32(a, 1))
        UNARY_STORE(code_postinc, postinc, add32(a, 1), a)
        UNARY_STORE(code_postdec, postdec, sub32(a, 1), a)
#if POLAND_THREADED
        fused_none:
            PUSHED();  // the operand's push, which no operator takes
            NEXT();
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

#undef SPILL
#undef SLOW
#undef TOP_VALUE
#undef PUSH
#undef PUSHED
#undef PUSH_CONSTANT
#undef PUSH_VARIABLE
#undef BINARY
#undef TOP_BECOMES_VALUE
#undef TOP_TAKES
#undef TOP_TAKES_STORE
#undef CELL_BECOMES_VALUE
#undef CELL_TAKES_STORE
#undef BINARY_VALUE
#undef BINARY_STORE
#undef UNARY_VALUE
#undef UNARY_STORE
#undef CALC_ATTRIBUTES
#undef STEP
#undef FUSED
#undef THREADED_ONLY
#undef NEXT
#undef FUSE
#undef NOPS_2
#undef NOPS_4
#undef NOPS_8
#undef NOPS_16
#undef NOPS_64
#undef NOPS_128
#undef NONE_2
#undef NONE_4
#undef NONE_8
#undef NONE_16
#undef NONE_64
#undef NONE_128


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
