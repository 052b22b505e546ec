// Numbers as the machine's reports write them: upper-case hexadecimal
// digits, two for a byte and four for a word, without a suffix.
#pragma once

#include <string>

namespace vm {

namespace detail {
inline std::string hex_digits(unsigned v, int digits) {
    static constexpr char digit[] = "0123456789ABCDEF";
    std::string s(std::size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4) s[std::size_t(i)] = digit[v & 0xF];
    return s;
}
}  // namespace detail

// The low byte of `v`, as two digits.
inline std::string hex2(unsigned v) { return detail::hex_digits(v & 0xFF, 2); }
// The low word of `v`, as four digits.
inline std::string hex4(unsigned v) { return detail::hex_digits(v & 0xFFFF, 4); }

}  // namespace vm
