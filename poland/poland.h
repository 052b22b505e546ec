// poland: the integer expression evaluator.
//
// Infix text such as "c0 = l4 * 2 + 1" is compiled into a compact postfix
// byte code (kop_poland, or kop_polands for a comma-separated list), and the
// code is run against a data block that the caller owns (kop_calc,
// kop_calcs). Values are 32-bit signed; variables are char, int or long
// cells of the data block, addressed by byte offset.
//
// Widths are those of the system: int is 16 bits (int16_t), long is 32 bits
// (int32_t), char is signed 8 bits.
#ifndef POLAND_POLAND_H
#define POLAND_POLAND_H

#include <bit>
#include <cstddef>
#include <cstdint>

// An item of code is the first bytes of a cell's byte image, and values
// stand little-endian in the code and in the data block, as on the PC-98.
// The emitter and calculator copy bytes, so the host must agree.
static_assert(std::endian::native == std::endian::little,
              "poland copies little-endian values byte for byte");

// ---------------------------------------------------------------------------
// Cell modes, token codes and code bytes
//
// One number space serves all three: a cell's mode, the token code that the
// tokenizer leaves in a cell, and the code byte that starts an item.

constexpr uint8_t code_end = 0;      // end of code; also the end token
constexpr uint8_t mode_value = 0;    // a computed value held in the cell
constexpr uint8_t code_endmark = 1;  // written after the last item
constexpr uint8_t code_cconst = 2;   // char constant, 1 value byte
constexpr uint8_t code_iconst = 3;   // int constant, 2 value bytes
constexpr uint8_t code_lconst = 4;   // long constant, 4 value bytes
constexpr uint8_t code_cvar = 5;     // char variable, 2-byte offset
constexpr uint8_t code_ivar = 6;     // int variable, 2-byte offset
constexpr uint8_t code_lvar = 7;     // long variable, 2-byte offset
constexpr uint8_t code_add = 10;     // "+"
constexpr uint8_t code_sub = 11;     // binary "-"
constexpr uint8_t code_mul = 12;     // "*"
constexpr uint8_t code_div = 13;     // "/"
constexpr uint8_t code_mod = 14;     // "%"
constexpr uint8_t code_eq = 15;      // "=="
constexpr uint8_t code_le = 16;      // "<="
constexpr uint8_t code_ge = 17;      // ">="
constexpr uint8_t code_lt = 18;      // "<"
constexpr uint8_t code_gt = 19;      // ">"
constexpr uint8_t code_ne = 20;      // "!="
constexpr uint8_t code_band = 21;    // "&"
constexpr uint8_t code_land = 22;    // "&&"
constexpr uint8_t code_bor = 23;     // "|"
constexpr uint8_t code_lor = 24;     // "||"
constexpr uint8_t code_assign = 25;  // "="
constexpr uint8_t code_addset = 26;  // "+="
constexpr uint8_t code_subset = 27;  // "-="
constexpr uint8_t code_not = 28;     // prefix "!"
constexpr uint8_t code_neg = 29;     // prefix "-"
constexpr uint8_t code_preinc = 30;  // "++" before the operand; also the "++" token
constexpr uint8_t code_predec = 31;  // "--" before the operand; also the "--" token
constexpr uint8_t code_postinc = 32; // "++" after the operand
constexpr uint8_t code_postdec = 33; // "--" after the operand
constexpr uint8_t token_lparen = 34; // "(", never in code
constexpr uint8_t token_rparen = 35; // ")", never in code

// ---------------------------------------------------------------------------
// Limits

constexpr int stack_cells = 16;          // limit: value stack of one kop_calc run
constexpr int work_buffer_bytes = 256;   // limit: kop_calcs' copy of one entry
constexpr int entry_code_max_bytes = 127; // limit: code of one code-list entry
constexpr uint16_t offset_quiet_max = 512; // a variable offset above this prints error1
constexpr int paren_nesting_max = 256;   // limit: nesting of "(" in one text

// ---------------------------------------------------------------------------
// Operand cell
//
// A mode byte and a value. The value members overlay, c being the low byte
// of l and i its low 16 bits. Constants use c, i or l; variables in a token,
// a tree node or a code item hold their byte offset in i, and on the
// calculator's stack a pointer to the variable in C, I or L.
//
// The cell is byte-packed, so its byte image is the mode byte followed by the
// value: an item of code is exactly the first kop_opsiz bytes of that image,
// and kop_opsiz may be applied to an item in place.
#pragma pack(push, 1)
struct op {
    uint8_t mode;
    union {
        int8_t c;
        int16_t i;
        int32_t l;
        int8_t *C;
        int16_t *I;
        int32_t *L;
        void *v;
    } d;
};
#pragma pack(pop)
static_assert(offsetof(struct op, d) == 1, "the value follows the mode byte");
static_assert(alignof(struct op) == 1, "kop_opsiz reads items in place");

// Expression tree node: an operator with its operands, or a leaf.
// Binary operators use l and r; unary operators, prefix or postfix, leave l
// null and hold their operand in r; leaves have neither.
struct node {
    struct op op;
    struct node *l;
    struct node *r;
};

// The cell's value by its mode: l for value and long constant cells; c or i
// sign-extended for char and int constants; the variable that C, I or L
// points to for variable cells (char and int sign-extended; the variable
// need not be aligned). Any other mode reads as 0.
int32_t kop_getop(const struct op *op);

// Stores l by the cell's mode: into the cell itself for a value cell; the
// low 8, 16 or all 32 bits into the variable of a char, int or long variable
// cell. Constants and every other mode are left unchanged. Returns 0.
int16_t kop_setop(struct op *op, int32_t l);

// Size in bytes of the code item that starts with the cell's mode byte:
// 2, 3, 5 for char, int and long constants, 3 for variables, 1 for every
// other mode byte. Reads the mode byte only, so it also sizes code in place.
int16_t kop_opsiz(const struct op *op);

// ---------------------------------------------------------------------------
// Compiling

// Compiles the NUL-terminated text dat into postfix code at buf, followed by
// the end mark 1. Returns the number of code bytes, end mark not counted, or
// 0 when the text does not compile; the code of whatever was parsed is
// written either way. fault fixed: a text whose code would need more than
// the calculator's 16 stack cells (1+(1+(...)) seventeen deep) does not
// compile either. buf must hold the code and the end mark: at most five
// bytes per byte of text, plus one.
// Not reentrant: the tokenizer and parser keep their state in the module.
int16_t kop_poland(const char *dat, char *buf);

// Compiles each comma-separated piece of dat and writes a code list at buf:
// per piece that compiles, a length byte (1 to 127) and its code; then a 0
// byte. Pieces that fail, or whose code is longer than 127 bytes, leave no
// entry. Returns the length of the list, its final 0 included. Each comma
// that ends a piece is overwritten with a NUL byte. buf must hold, besides
// the list, the code and end mark of the last piece tried: at most six bytes
// per byte of text, plus two.
int16_t kop_polands(char *dat, char *buf);

// ---------------------------------------------------------------------------
// Running

// Runs the code at pdat up to its first 0 code byte on the data block dat
// and returns the result: the value of the first operand pushed onto the
// empty stack, then that of each operator run; 0 when neither happens.
// dat must cover every variable the code names, offset plus width. Every
// item is read whole, so the code must end in a complete item and a 0.
// Prints error1 for every push of a variable above offset 512 and error2
// when more operators ran than there were operands; the messages of a run
// are written through kop_calcmsg when it ends, in the order they arose.
// Uses no heap and keeps all its state in the call.
int32_t kop_calc(const char *pdat, char *dat);

// Runs entry num (from 0) of the code list at pdat on dat, or every entry in
// order when num is -1, and returns the result of the entry run last; 0 when
// no entry runs.
int32_t kop_calcs(const char *pdat, int16_t num, char *dat);

// The calculator's two messages, as Shift-JIS bytes, line feed included.
extern const char kop_error1[];
extern const char kop_error2[];

// Where the calculator writes its messages. Starts as a writer that puts the
// text on standard output and flushes it; a program may point it at its own
// writer (the command-line tool and the tests collect the messages). Never
// null.
extern void (*kop_calcmsg)(const char *msg);

#endif
