// Helpers shared by the evaluator's tests: code as hexadecimal text,
// compiling into a guarded buffer, running on a guarded data block, and
// collecting the calculator's messages.
#ifndef TESTS_POLAND_TEST_UTIL_H
#define TESTS_POLAND_TEST_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

namespace poland_test {

using bytes = std::vector<uint8_t>;

// "04 01 00" (blanks optional) to bytes, and back, upper case, blank apart.
bytes from_hex(const std::string &hex);
std::string to_hex(const bytes &b);

// The two messages as the calculator stores them: Shift-JIS, line feed last.
extern const std::string error1_sjis;
extern const std::string error2_sjis;

struct compiled {
    int length;      // kop_poland's result
    bytes written;   // what it wrote before the end mark (out_p - buf bytes)
    bool end_mark;   // the byte at out_p is the end mark 1
    bool guard_ok;   // nothing written past the end mark
};
compiled compile(const std::string &text);

struct listed {
    int length;       // kop_polands' result
    bytes list;       // the first length bytes of the buffer
    std::string text; // the text after the call, NULs shown as '\0'
};
listed compile_list(const std::string &text);

// The calculator's messages, collected while a run_block is alive.
struct ran {
    int32_t result;
    bytes data;        // the block after the run
    std::string messages;  // everything written through kop_calcmsg
    bool guard_ok;     // the guard bytes around the block are intact
};

constexpr int default_block_bytes = 516;

// Runs code (a 0 byte is appended) on a block of the given size that starts
// as init followed by zeros.
ran run_code(const bytes &code, const bytes &init = {}, int block_bytes = default_block_bytes);
// Compiles text (which must compile) and runs it likewise.
ran run_text(const std::string &text, const bytes &init = {}, int block_bytes = default_block_bytes);
// Runs entry num of a code list on the block.
ran run_list(const bytes &list, int num, const bytes &init = {}, int block_bytes = default_block_bytes);

}  // namespace poland_test

#endif
