// poland, module-internal: the state that the tokenizer and the parser
// share, the phases' entry points, and the tables the phases must agree on.
// The module's own files include this; so do the tests and the command-line
// tool, which reads in_p and out_p to show where a compilation stopped.
//
// After this header the name op is the current-token cell; the type is
// written struct op.
#ifndef POLAND_POLAND_INT_H
#define POLAND_POLAND_INT_H

#include <cstring>

#include "poland.h"

// ---------------------------------------------------------------------------
// Module state, overwritten by every compilation

extern const char *in_p;  // next unread byte of the text; moved only by gchar
extern const char *tok_p; // where the current token starts (after white space)
extern struct op op;      // current token: one token of lookahead
extern char *out_p;       // where the emitter writes the next item

// Why the last compilation failed, and where in its text: the first fault
// found, at the start of the token (or the byte) where it showed. fail_none
// after a compilation that succeeded.
enum fail_reason : uint8_t {
    fail_none,
    fail_no_token,       // a byte that starts no token
    fail_no_operand,     // an operator, or a parenthesis, without its operand
    fail_no_expression,  // no expression at all
    fail_unclosed,       // a "(" whose ")" is missing
    fail_trailing,       // a token after the expression
    fail_too_deep,       // the code needs more than the calculator's stack cells
    fail_nesting,        // parentheses nested deeper than paren_nesting_max
    fail_no_memory,      // a node could not be allocated
    fail_too_long,       // code longer than the 16-bit result can tell
    fail_constant_range, // a constant beyond its width (c 255, i 65535, l 4294967295)
    fail_offset_range,   // a variable's offset beyond 65535
};
extern uint8_t fail_why;
extern const char *fail_p;
// What is wrong with the current token itself (fail_constant_range,
// fail_offset_range), fail_none when nothing is; the token still holds the
// low bits of its digits.
extern uint8_t token_fault;

// ---------------------------------------------------------------------------
// Tokenizer

// Reads the next token at in_p into op and moves in_p past it. White space
// (tab, line feed, blank) is skipped first. A byte that starts no token
// gives the end token and stays unread. Constants and variables write op.d;
// operators and the end token leave it as it was. Returns 0.
int16_t gchar(void);

// ---------------------------------------------------------------------------
// Parser and emitter

// One function a level, lowest binding first; each returns the subtree it
// parsed, or null when the current token starts no operand.
struct node *e1(void);    // = += -= && ||
struct node *e1_5(void);  // == != <= < >= > & |
struct node *e2(void);    // + -
struct node *e3(void);    // * / %
struct node *e4(void);    // postfix ++ --
struct node *e4_5(void);  // prefix - ! ++ --
struct node *e5(void);    // constant, variable, ( e1 )

// Writes the code of the tree p at out_p in post-order, releasing every node
// once its item is written, then writes the end mark 1 at out_p without
// moving past it. p may be null. Returns 0.
int16_t poland(struct node *p);

// ---------------------------------------------------------------------------
// Item sizes by code byte, shared by kop_opsiz and the calculator

constexpr int item_size(uint8_t code)
{
    switch (code) {
    case code_cconst: return 2;
    case code_iconst: return 3;
    case code_lconst: return 5;
    case code_cvar:
    case code_ivar:
    case code_lvar: return 3;
    default: return 1;
    }
}

// An item is its code byte followed by the low bytes of the cell's value;
// a variable item carries the 16-bit offset.
static_assert(item_size(code_cconst) == 1 + sizeof(int8_t));
static_assert(item_size(code_iconst) == 1 + sizeof(int16_t));
static_assert(item_size(code_lconst) == 1 + sizeof(int32_t));
static_assert(item_size(code_cvar) == 1 + sizeof(uint16_t));
static_assert(item_size(code_lvar) == 1 + sizeof(uint16_t));
static_assert(item_size(code_endmark) == 1 && item_size(code_postdec) == 1);

// ---------------------------------------------------------------------------
// Variable access by mode, shared by the cell functions and the calculator.
// Variables in the data block need no alignment, so they are copied; a
// char or int variable widens on reading and is cut on writing. Any mode
// but char and int variable is taken as a long variable.

inline int32_t variable_value(uint8_t mode, const char *at)
{
    switch (mode) {
    case code_cvar: return static_cast<int8_t>(*at);
    case code_ivar: {
        int16_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    default: {
        int32_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    }
}

inline void store_variable(uint8_t mode, char *at, int32_t x)
{
    switch (mode) {
    case code_cvar: *at = static_cast<char>(x); break;
    case code_ivar: {
        int16_t v = static_cast<int16_t>(x);
        std::memcpy(at, &v, sizeof v);
        break;
    }
    default: std::memcpy(at, &x, sizeof x); break;
    }
}

// ---------------------------------------------------------------------------
// Cell access, inline for the calculator's loop; kop_getop and kop_setop are
// these.

inline int32_t cell_get(const struct op *p)
{
    switch (p->mode) {
    case mode_value:
    case code_lconst: return p->d.l;
    case code_cconst: return p->d.c;
    case code_iconst: return p->d.i;
    case code_cvar:
    case code_ivar:
    case code_lvar: return variable_value(p->mode, static_cast<const char *>(p->d.v));
    default: return 0;  // end mark and operators hold no value
    }
}

inline void cell_set(struct op *p, int32_t l)
{
    switch (p->mode) {
    case mode_value: p->d.l = l; break;
    case code_cvar:
    case code_ivar:
    case code_lvar: store_variable(p->mode, static_cast<char *>(p->d.v), l); break;
    default: break;  // constants and the rest take no store
    }
}

#endif
