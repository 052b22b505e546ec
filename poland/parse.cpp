// poland: the parser and the postfix emitter.
//
// Grammar, lowest binding first; every binary level groups left to right:
//
//   e1   := e1_5 { ( "=" | "+=" | "-=" | "&&" | "||" ) e1_5 }
//   e1_5 := e2 { ( "==" | "!=" | "<=" | "<" | ">=" | ">" | "&" | "|" ) e2 }
//   e2   := e3 { ( "+" | "-" ) e3 }
//   e3   := e4 { ( "*" | "/" | "%" ) e4 }
//   e4   := e4_5 { "++" | "--" }                  postfix: codes 32, 33
//   e4_5 := ( "-" | "!" | "++" | "--" ) e5 | e5    prefix: codes 29, 28, 30, 31
//   e5   := constant | variable | "(" e1 ")"
//
// quirk: assignments share the lowest level with && and || and group left
// to right, so c0 = c1 = 5 is (c0 = c1) = 5; a prefix operator takes a
// primary only, so -c0++ is (-c0)++.
//
// The parser builds a tree of nodes, one heap allocation a node; the emitter
// writes it in post-order and releases each node right after its item.
#include <new>

#include "poland_int.h"

// Module state: the emitter's position, shared with kop_polands, and why
// and where the last compilation failed.
char *out_p = nullptr;
uint8_t fail_why = fail_none;
const char *fail_p = nullptr;

// State of one compilation besides the tokenizer's.
static int16_t nesting = 0;   // parentheses open around the current token
// Operands that wait on the calculator's stack, below the value of the
// expression being parsed: one for each binary operator whose right operand
// it is part of. An operand parsed now is pushed onto that many cells.
static int16_t waiting = 0;

// Marks the compilation failed, unless a fault was found before: the first
// one is where the text goes wrong. The current token shows where; when it
// is the end token on a byte that starts no token, that byte is the fault.
static void fail(uint8_t why)
{
    if (fail_why != fail_none)
        return;
    if (op.mode == code_end && *in_p != 0)
        why = fail_no_token;
    fail_why = why;
    fail_p = tok_p;
}

// Binary operators and their levels: 1 for e1 up to 4 for e3.
struct binary_op {
    uint8_t token;
    uint8_t level;
};

static constexpr binary_op binary_ops[] = {
    {code_assign, 1}, {code_addset, 1}, {code_subset, 1}, {code_land, 1}, {code_lor, 1},
    {code_eq, 2}, {code_ne, 2}, {code_le, 2}, {code_lt, 2}, {code_ge, 2}, {code_gt, 2},
    {code_band, 2}, {code_bor, 2},
    {code_add, 3}, {code_sub, 3},
    {code_mul, 4}, {code_div, 4}, {code_mod, 4},
};

// The same, by token code, 0 for a token that is no binary operator.
struct level_table {
    uint8_t level[256];
};

static constexpr level_table make_level_table()
{
    level_table t = {};
    for (const binary_op &b : binary_ops)
        t.level[b.token] = b.level;
    return t;
}

static constexpr level_table binary_levels = make_level_table();

// Every binary operator is emitted as its own token code, a one-byte item.
static constexpr bool binary_ops_are_items()
{
    for (const binary_op &b : binary_ops)
        if (b.token < code_add || b.token > code_subset || item_size(b.token) != 1)
            return false;
    return true;
}
static_assert(binary_ops_are_items());

static int binary_level(uint8_t token)
{
    return binary_levels.level[token];
}

// A new node holding a copy of cell, with no operands. fault fixed: when the
// heap has no room the compilation fails instead of going on without the
// node; the caller leaves the current token unread.
static struct node *new_node(const struct op &cell)
{
    struct node *n = new (std::nothrow) node;
    if (n == nullptr) {
        fail(fail_no_memory);
        return nullptr;
    }
    n->op = cell;
    n->l = nullptr;
    n->r = nullptr;
    return n;
}

// A node for an operator that the parser names itself: only the mode is
// significant.
static struct node *new_operator(uint8_t code)
{
    struct op cell = {};
    cell.mode = code;
    return new_node(cell);
}

// Reads the right operand of an operator node. fault fixed: an operator
// whose operand is missing (1+, - -5, 1+(2) fails the compilation; its code
// would find too few operands when run.
static void read_operand(struct node *n, struct node *(*operand)(void))
{
    n->r = operand();
    if (n->r == nullptr)
        fail(fail_no_operand);
}

// One binary level: operands of the next level joined by this level's
// operators, grouped to the left.
static struct node *binary(int level, struct node *(*operand)(void))
{
    struct node *left = operand();
    if (left == nullptr)
        return nullptr;
    while (binary_level(op.mode) == level) {
        struct node *n = new_node(op);
        if (n == nullptr)
            return left;
        n->l = left;
        gchar();
        // The left operand's value waits on the stack while the right one
        // is worked out.
        ++waiting;
        read_operand(n, operand);
        --waiting;
        left = n;
    }
    return left;
}

// Walks the tree p in post-order, writing each node's item at out_p when
// write is set, and releases every node. It goes down the spine of first
// operands (the left one, or the only one of a unary node) by reversing the
// links and climbs back along them, so a long chain such as 1+1+...+1 or
// c0++++... takes no stack; it recurses only into the right operand of a
// binary node, whose depth the nesting limit of parentheses bounds.
static void walk(struct node *p, bool write)
{
    struct node top;  // the root's parent, so that no reversed link is null
    struct node *parent = &top;
    while (p != nullptr) {
        struct node *child;
        if (p->l != nullptr) {
            child = p->l;
            p->l = parent;
        } else {
            child = p->r;
            p->r = parent;
        }
        parent = p;
        p = child;
    }
    while (parent != &top) {
        struct node *n = parent;
        struct node *second = nullptr;
        if (n->l != nullptr) {
            parent = n->l;
            second = n->r;
        } else {
            parent = n->r;
        }
        if (second != nullptr)
            walk(second, write);
        if (write) {
            // The item is the first bytes of the cell's byte image.
            int size = item_size(n->op.mode);
            std::memcpy(out_p, &n->op, static_cast<size_t>(size));
            out_p += size;
        }
        delete n;
    }
}

struct node *e1(void)
{
    return binary(1, e1_5);
}

struct node *e1_5(void)
{
    return binary(2, e2);
}

struct node *e2(void)
{
    return binary(3, e3);
}

struct node *e3(void)
{
    return binary(4, e4);
}

struct node *e4(void)
{
    struct node *expr = e4_5();
    if (expr == nullptr)
        return nullptr;
    while (op.mode == code_preinc || op.mode == code_predec) {
        struct node *n = new_operator(op.mode == code_preinc ? code_postinc : code_postdec);
        if (n == nullptr)
            return expr;
        gchar();
        n->r = expr;
        expr = n;
    }
    return expr;
}

struct node *e4_5(void)
{
    struct node *n;
    switch (op.mode) {
    case code_sub: n = new_operator(code_neg); break;
    case code_not: n = new_node(op); break;
    case code_preinc:
    case code_predec: n = new_operator(op.mode); break;
    default: return e5();
    }
    if (n == nullptr)
        return nullptr;
    gchar();
    read_operand(n, e5);
    return n;
}

struct node *e5(void)
{
    if (op.mode >= code_cconst && op.mode <= code_lvar) {
        // fault fixed: code that needs more cells than the calculator has
        // does not compile; run, it would give a wrong result unannounced.
        if (waiting + 1 > stack_cells)
            fail(fail_too_deep);
        if (token_fault != fail_none)
            fail(token_fault);
        struct node *n = new_node(op);
        if (n != nullptr)
            gchar();
        return n;
    }
    if (op.mode != token_lparen)
        return nullptr;
    if (nesting == paren_nesting_max) {
        fail(fail_nesting);  // limit: the "(" stays unread
        return nullptr;
    }
    ++nesting;
    gchar();
    struct node *inner = e1();
    --nesting;
    if (inner == nullptr)
        fail(fail_no_operand);
    else if (op.mode != token_rparen)
        fail(fail_unclosed);
    if (op.mode == token_rparen) {
        gchar();
        return inner;
    }
    // fault fixed: the subtree dropped for the missing ")" is released.
    walk(inner, false);
    return nullptr;
}

int16_t poland(struct node *p)
{
    walk(p, true);
    *out_p = static_cast<char>(code_endmark);
    return 0;
}

int16_t kop_poland(const char *dat, char *buf)
{
    in_p = dat;
    out_p = buf;
    fail_why = fail_none;
    fail_p = nullptr;
    nesting = 0;
    waiting = 0;
    gchar();
    struct node *tree = e1();
    if (tree == nullptr)
        fail(op.mode == code_end ? fail_no_expression : fail_no_operand);
    poland(tree);
    if (op.mode != code_end || *in_p != 0)
        fail(fail_trailing);
    ptrdiff_t length = out_p - buf;
    // limit: code longer than the 16-bit result can tell fails.
    if (length > INT16_MAX)
        fail(fail_too_long);
    if (fail_why != fail_none)
        return 0;
    return static_cast<int16_t>(length);
}

int16_t kop_polands(char *dat, char *buf)
{
    char *entry = buf;
    char *next = dat;
    for (;;) {
        while (*next == ',')
            ++next;
        if (*next == 0)
            break;
        char *piece = next;
        while (*next != 0 && *next != ',')
            ++next;
        if (*next == ',')
            *next++ = 0;
        int16_t length = kop_poland(piece, entry + 1);
        // fault fixed: a piece whose code does not fit an entry's signed
        // length byte is left out like one that does not compile. limit: so
        // is one that would take the list past the 16-bit result.
        if (length == 0 || length > entry_code_max_bytes)
            continue;
        if ((entry - buf) + 1 + length + 1 > INT16_MAX)
            continue;
        *entry = static_cast<char>(length);
        entry += length + 1;
    }
    *entry++ = static_cast<char>(code_end);
    return static_cast<int16_t>(entry - buf);
}
