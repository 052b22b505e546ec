// Runs any bytes as code with kop_calc and as a code list with kop_calcs,
// on a data block of 64 KiB plus 4 bytes, so that every variable of every
// width lies inside it. The first byte picks the entry to run (-128 to 127;
// -1 runs them all).
#include <cstdint>
#include <cstring>
#include <vector>

#include "poland.h"

namespace {

constexpr size_t block_bytes = 65536 + 4;

// Code that ends inside an item reads up to four bytes past it; then comes
// the 0 that stops the run.
constexpr size_t code_pad_bytes = 5;

// An entry of a list reaches at most 127 bytes past its length byte; the next
// length byte is then a 0 of the padding.
constexpr size_t list_pad_bytes = 1 + 127;

void quiet(const char *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    kop_calcmsg = quiet;
    static std::vector<char> block(block_bytes);
    int16_t num = static_cast<int8_t>(data[0]);
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    size_t length = size - 1;

    std::vector<char> code(bytes, bytes + length);
    code.resize(length + code_pad_bytes, 0);
    std::memset(block.data(), 0, block.size());
    kop_calc(code.data(), block.data());

    std::vector<char> list(bytes, bytes + length);
    list.resize(length + list_pad_bytes, 0);
    std::memset(block.data(), 0, block.size());
    kop_calcs(list.data(), num, block.data());
    return 0;
}
