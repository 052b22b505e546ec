// poland: the tokenizer. One call reads one token of the expression text
// into the current-token cell.
//
// Tokens: numbers in decimal or "0x" hexadecimal with an optional width
// suffix (c char, i int, l long; none is long), variables (a width letter and
// a decimal byte offset), and operators of one or two bytes. There are no
// names, no literals but numbers, and no negative numbers: a minus sign is
// always an operator.
#include "poland_int.h"

// Module state shared with the parser.
const char *in_p = nullptr;
const char *tok_p = nullptr;
struct op op = {};
uint8_t token_fault = fail_none;

// Operator spellings; a second byte of 0 marks the one-byte form. Each
// first byte lists its two-byte forms before its one-byte form, the order in
// which reading tries them, so that the longest spelling wins.
struct op_spelling {
    char first;
    char second;
    uint8_t token;
};

static constexpr op_spelling op_spellings[] = {
    {'+', '+', code_preinc}, {'+', '=', code_addset}, {'+', 0, code_add},
    {'-', '-', code_predec}, {'-', '=', code_subset}, {'-', 0, code_sub},
    {'*', 0, code_mul},      {'/', 0, code_div},      {'%', 0, code_mod},
    {'<', '=', code_le},     {'<', 0, code_lt},
    {'>', '=', code_ge},     {'>', 0, code_gt},
    {'=', '=', code_eq},     {'=', 0, code_assign},
    {'!', '=', code_ne},     {'!', 0, code_not},
    {'&', '&', code_land},   {'&', 0, code_band},
    {'|', '|', code_lor},    {'|', 0, code_bor},
    {'(', 0, token_lparen},  {')', 0, token_rparen},
};

// The spelling table must give only tokens that the parser knows: the
// operator codes that are also code bytes, and the parentheses; never the
// codes that only the parser makes (negate, postfix increment, decrement).
// Every first byte has its one-byte form, after all its two-byte forms, of
// which there are two at most.
static constexpr bool spellings_agree()
{
    for (const op_spelling &s : op_spellings) {
        bool is_code = s.token >= code_add && s.token <= code_predec && s.token != code_neg;
        bool is_paren = s.token == token_lparen || s.token == token_rparen;
        if (!is_code && !is_paren)
            return false;
        if (is_code && item_size(s.token) != 1)
            return false;
    }
    for (const op_spelling &s : op_spellings) {
        bool single_seen = false;
        int pairs = 0;
        for (const op_spelling &t : op_spellings) {
            if (t.first != s.first)
                continue;
            if (t.second == 0)
                single_seen = true;
            else if (single_seen || ++pairs > 2)
                return false;
        }
        if (!single_seen)
            return false;
    }
    return true;
}
static_assert(spellings_agree());

// The spellings by first byte, for reading: the one-byte token, and the
// two-byte forms with their second bytes.
struct op_start {
    uint8_t single = 0;
    char second[2] = {0, 0};
    uint8_t pair[2] = {0, 0};
};

struct op_start_table {
    op_start by_byte[256];
};

static constexpr op_start_table make_op_starts()
{
    op_start_table t = {};
    for (const op_spelling &s : op_spellings) {
        op_start &o = t.by_byte[static_cast<uint8_t>(s.first)];
        if (s.second == 0) {
            o.single = s.token;
        } else {
            int k = o.second[0] == 0 ? 0 : 1;
            o.second[k] = s.second;
            o.pair[k] = s.token;
        }
    }
    return t;
}

static constexpr op_start_table op_starts = make_op_starts();

// What a byte can start, for the first look at a token.
enum byte_class : uint8_t { starts_nothing, is_white, starts_number, starts_variable, starts_operator };

struct class_table {
    uint8_t of[256];
};

static constexpr class_table make_classes()
{
    class_table t = {};
    // Only these three are white space: a carriage return starts no token.
    t.of[static_cast<uint8_t>('\t')] = is_white;
    t.of[static_cast<uint8_t>('\n')] = is_white;
    t.of[static_cast<uint8_t>(' ')] = is_white;
    for (char d = '0'; d <= '9'; ++d)
        t.of[static_cast<uint8_t>(d)] = starts_number;
    for (const char *v = "cCiIlL"; *v != 0; ++v)
        t.of[static_cast<uint8_t>(*v)] = starts_variable;
    for (const op_spelling &s : op_spellings)
        t.of[static_cast<uint8_t>(s.first)] = starts_operator;
    return t;
}

static constexpr class_table classes = make_classes();

static uint8_t class_of(char ch)
{
    return classes.of[static_cast<uint8_t>(ch)];
}

static bool is_digit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// Value of a hexadecimal digit, or -1.
static int hex_value(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// Width of a suffix or variable letter as an offset from the char form:
// 0 for c, 1 for i, 2 for l (either case); -1 for any other byte.
static int width_step(char ch)
{
    switch (ch) {
    case 'c': case 'C': return 0;
    case 'i': case 'I': return 1;
    case 'l': case 'L': return 2;
    default: return -1;
    }
}

// fault fixed: digits are converted as they are read instead of being
// collected in a 16-byte buffer, so a digit run of any length is read whole,
// with nothing to overrun. The token keeps the low 32 bits of the value;
// a value beyond the constant's width (255 for c, 65535 for i, 2^32 - 1
// for l) marks the token out of range, and the parser refuses it (fault
// fixed: it was cut silently). "0x" with no digit is 0.
static void read_number()
{
    uint32_t value = 0;
    bool beyond = false;   // past 32 bits
    auto take = [&](uint32_t base, uint32_t digit) {
        uint64_t next = uint64_t(value) * base + digit;
        beyond |= next > UINT32_MAX;
        value = static_cast<uint32_t>(next);
    };
    if (in_p[0] == '0' && (in_p[1] == 'x' || in_p[1] == 'X')) {
        in_p += 2;
        for (int digit; (digit = hex_value(*in_p)) >= 0; ++in_p)
            take(16, static_cast<uint32_t>(digit));
    } else {
        for (; is_digit(*in_p); ++in_p)
            take(10, static_cast<uint32_t>(*in_p - '0'));
    }
    // After a hexadecimal number c and C were digits, so a hexadecimal
    // constant is never a char constant.
    int step = width_step(*in_p);
    if (step >= 0) {
        op.mode = static_cast<uint8_t>(code_cconst + step);
        ++in_p;
    } else {
        op.mode = code_lconst;
    }
    static constexpr uint32_t width_max[] = {UINT8_MAX, UINT16_MAX, UINT32_MAX};
    if (beyond || value > width_max[op.mode - code_cconst])
        token_fault = fail_constant_range;
    op.d.l = static_cast<int32_t>(value);
}

// A variable's offset keeps the low 16 bits of its digits' value in the
// token; an offset past 65535 marks it out of range, and the parser refuses
// it (fault fixed: i65536 was i0). No digits at all is offset 0.
static void read_variable()
{
    op.mode = static_cast<uint8_t>(code_cvar + width_step(*in_p));
    ++in_p;
    uint16_t offset = 0;
    bool beyond = false;
    for (; is_digit(*in_p); ++in_p) {
        uint32_t next = uint32_t(offset) * 10 + uint32_t(*in_p - '0');
        beyond |= next > UINT16_MAX;
        offset = static_cast<uint16_t>(next);
    }
    if (beyond)
        token_fault = fail_offset_range;
    op.d.i = static_cast<int16_t>(offset);
}

// The longest spelling wins.
static void read_operator()
{
    const op_start &o = op_starts.by_byte[static_cast<uint8_t>(in_p[0])];
    for (int k = 0; k < 2; ++k) {
        if (o.second[k] != 0 && o.second[k] == in_p[1]) {
            op.mode = o.pair[k];
            in_p += 2;
            return;
        }
    }
    op.mode = o.single;
    in_p += 1;
}

int16_t gchar(void)
{
    while (class_of(*in_p) == is_white)
        ++in_p;
    tok_p = in_p;
    token_fault = fail_none;
    switch (class_of(*in_p)) {
    case starts_number: read_number(); break;
    case starts_variable: read_variable(); break;
    case starts_operator: read_operator(); break;
    default:
        // Any other byte ends the text for the parser: the end token, and
        // the byte stays where it is.
        op.mode = code_end;
        break;
    }
    return 0;
}
