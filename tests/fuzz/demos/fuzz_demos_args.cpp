// The command-line numbers against a reference: a text is taken exactly
// when it is an optional sign and decimal digits whose value lies within
// the bounds, and then with that value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "demos/args.h"

namespace {

// The reference: digits summed in a wide integer, stopped once far past
// any 32-bit bound.
bool reference(const std::string &text, int32_t lo, int32_t hi, int32_t *value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    __int128 v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        if (v < (__int128(1) << 40)) v = v * 10 + (text[i] - '0');
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    *value = int32_t(v);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size < 8) return 0;
    int32_t lo, hi;
    std::memcpy(&lo, data, 4);
    std::memcpy(&hi, data + 4, 4);
    // The text ends at the first NUL, as a command-line argument does.
    std::string text(reinterpret_cast<const char *>(data + 8), size - 8);
    text = text.c_str();
    int32_t want = 0, got = 0x5A5A5A5A;
    const bool ok = reference(text, lo, hi, &want);
    const int16_t r = arg_long(text.c_str(), lo, hi, &got);
    if (r != (ok ? 1 : 0)) __builtin_trap();
    if (ok && got != want) __builtin_trap();
    if (!ok && got != 0x5A5A5A5A) __builtin_trap();
    return 0;
}
