// poland: the postfix calculator. Runs code against the caller's data block
// on a value stack of 16 cells that lives in the call.
//
// Cells on the stack are constants as loaded from the code, variables that
// point into the data block (every read gives the variable's content at that
// moment), or computed values. Arithmetic is on 32-bit signed values and
// wraps; char and int values widen on reading and are cut on writing.
#include <cstdio>

#include "poland_int.h"

const char kop_error1[] = "error1 このメッセージが出たら開発担当に連絡下さい\n";
const char kop_error2[] = "error2 このメッセージが出たら開発担当に連絡下さい\n";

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
struct calc_stack {
    struct op st[stack_cells];
    int16_t stp;
    int32_t ret;
};

// The cell k places from the top (1 is the top), or null when it is not kept.
static inline struct op *cell_at(calc_stack &s, int k)
{
    unsigned index = static_cast<unsigned>(s.stp - k);
    return index < stack_cells ? &s.st[index] : nullptr;
}

static inline int32_t value_at(calc_stack &s, int k)
{
    const struct op *cell = cell_at(s, k);
    return cell != nullptr ? cell_get(cell) : 0;
}

static inline void push(calc_stack &s, const struct op &cell)
{
    if (s.stp == 0)
        s.ret = cell_get(&cell);
    if (static_cast<unsigned>(s.stp) < stack_cells)
        s.st[s.stp] = cell;
    s.stp = static_cast<int16_t>(s.stp + 1);
}

static inline void pop(calc_stack &s)
{
    s.stp = static_cast<int16_t>(s.stp - 1);
}

// The top cell becomes the value x, and so does the result.
static inline void become(calc_stack &s, int32_t x)
{
    struct op *cell = cell_at(s, 1);
    if (cell != nullptr) {
        cell->mode = mode_value;
        cell->d.l = x;
    }
    s.ret = x;
}

// Stores x into the top cell, which keeps its mode: a variable is written,
// cut to its width; a constant is left alone.
static inline void store(calc_stack &s, int32_t x)
{
    struct op *cell = cell_at(s, 1);
    if (cell != nullptr)
        cell_set(cell, x);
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
static inline int32_t div32(int32_t b, int32_t a)
{
    if (a == 0)
        return 0;
    if (a == -1)
        return sub32(0, b);
    return b / a;
}

static inline int32_t mod32(int32_t b, int32_t a)
{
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

// The cell for a constant item: its mode and the value bytes behind it.
static inline struct op constant_cell(const uint8_t *item, size_t value_bytes)
{
    struct op cell;
    cell.mode = item[0];
    std::memcpy(&cell.d, item + 1, value_bytes);
    return cell;
}

// The cell for a variable item: a pointer to the variable at the item's
// offset in the data block.
static inline struct op variable_cell(const uint8_t *item, char *dat)
{
    uint16_t offset = load16(item + 1);
    if (offset > offset_quiet_max)
        kop_calcmsg(kop_error1);  // and the operand is used all the same
    char *at = dat + offset;
    struct op cell;
    cell.mode = item[0];
    switch (item[0]) {
    case code_cvar: cell.d.C = reinterpret_cast<int8_t *>(at); break;
    case code_ivar: cell.d.I = reinterpret_cast<int16_t *>(at); break;
    default: cell.d.L = reinterpret_cast<int32_t *>(at); break;
    }
    return cell;
}

// A binary operator that yields a value: pop, and the left cell becomes it.
#define BINARY_VALUE(expr)                                                    \
    {                                                                         \
        int32_t a = value_at(s, 1);                                           \
        int32_t b = value_at(s, 2);                                           \
        pop(s);                                                               \
        become(s, (expr));                                                    \
        break;                                                                \
    }

// A binary operator that stores: pop, and the left cell takes x by its mode.
#define BINARY_STORE(expr)                                                    \
    {                                                                         \
        int32_t a = value_at(s, 1);                                           \
        int32_t b = value_at(s, 2);                                           \
        (void)b;                                                              \
        pop(s);                                                               \
        int32_t x = (expr);                                                   \
        store(s, x);                                                          \
        s.ret = x;                                                            \
        break;                                                                \
    }

int32_t kop_calc(const char *pdat, char *dat)
{
    calc_stack s;
    s.stp = 0;
    s.ret = 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(pdat);
    for (uint8_t code; (code = *p) != code_end; p += item_size(code)) {
        switch (code) {
        case code_cconst: push(s, constant_cell(p, sizeof(int8_t))); break;
        case code_iconst: push(s, constant_cell(p, sizeof(int16_t))); break;
        case code_lconst: push(s, constant_cell(p, sizeof(int32_t))); break;
        case code_cvar:
        case code_ivar:
        case code_lvar: push(s, variable_cell(p, dat)); break;
        case code_add: BINARY_VALUE(add32(b, a))
        case code_sub: BINARY_VALUE(sub32(b, a))
        case code_mul: BINARY_VALUE(mul32(b, a))
        case code_div: BINARY_VALUE(div32(b, a))
        case code_mod: BINARY_VALUE(mod32(b, a))
        case code_eq: BINARY_VALUE(b == a)
        case code_le: BINARY_VALUE(b <= a)
        case code_ge: BINARY_VALUE(b >= a)
        case code_lt: BINARY_VALUE(b < a)
        case code_gt: BINARY_VALUE(b > a)
        case code_ne: BINARY_VALUE(b != a)
        case code_band: BINARY_VALUE(b & a)
        case code_land: BINARY_VALUE(b != 0 && a != 0)  // both sides already ran
        case code_bor: BINARY_VALUE(b | a)
        case code_lor: BINARY_VALUE(b != 0 || a != 0)
        case code_assign: BINARY_STORE(a)
        case code_addset: BINARY_STORE(add32(b, a))
        case code_subset: BINARY_STORE(sub32(b, a))
        case code_not: become(s, value_at(s, 1) == 0); break;
        case code_neg: become(s, sub32(0, value_at(s, 1))); break;
        case code_preinc: {
            int32_t x = add32(value_at(s, 1), 1);
            store(s, x);
            s.ret = x;
            break;
        }
        case code_predec: {
            int32_t x = sub32(value_at(s, 1), 1);
            store(s, x);
            s.ret = x;
            break;
        }
        case code_postinc: {
            int32_t a = value_at(s, 1);
            store(s, add32(a, 1));
            s.ret = a;
            break;
        }
        case code_postdec: {
            int32_t a = value_at(s, 1);
            store(s, sub32(a, 1));
            s.ret = a;
            break;
        }
        default: break;  // the end mark, 8, 9 and 34 up: no effect
        }
    }
    if (s.stp < 0)
        kop_calcmsg(kop_error2);
    return s.ret;
}

#undef BINARY_VALUE
#undef BINARY_STORE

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
