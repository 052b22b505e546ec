// A plain calculator, written apart from poland/calc.cpp for the tests to
// compare it with: one step an item, every stack rule spelt out, no speed.
// The differential test and the calculator's fuzz target run code through
// both and compare result, data block and messages.
#ifndef TESTS_POLAND_CALC_REFERENCE_H
#define TESTS_POLAND_CALC_REFERENCE_H

#include <cstdint>
#include <string>

namespace poland_test {

// Runs code up to its first 0 code byte on the block dat, as kop_calc does,
// and returns the result; the messages it would write are appended to
// messages, in their order.
int32_t reference_calc(const uint8_t *code, char *dat, std::string &messages);

}  // namespace poland_test

#endif
