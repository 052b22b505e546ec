// Runs any bytes as code with kop_calc and as a code list with kop_calcs,
// on a data block of 64 KiB plus 4 bytes, so that every variable of every
// width lies inside it. The first byte picks the entry to run (-128 to 127;
// -1 runs them all). The code run by kop_calc also runs through the plain
// reference calculator of the tests, on a block that starts the same; the
// result, the block and the messages must agree, or the target aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calc_reference.h"
#include "poland.h"

namespace {

constexpr size_t block_bytes = 65536 + 4;

// Code that ends inside an item reads up to four bytes past it; then comes
// the 0 that stops the run.
constexpr size_t code_pad_bytes = 5;

// An entry of a list reaches at most 127 bytes past its length byte; the next
// length byte is then a 0 of the padding.
constexpr size_t list_pad_bytes = 1 + 127;

std::string written;

void collect(const char *msg)
{
    written += msg;
}

// The block's first bytes start as the input's bytes, so that variables
// hold more than zeros; the rest is 0.
void fill(std::vector<char> &block, const uint8_t *data, size_t size)
{
    std::memset(block.data(), 0, block.size());
    std::memcpy(block.data(), data, size < block.size() ? size : block.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    kop_calcmsg = collect;
    static std::vector<char> block(block_bytes);
    static std::vector<char> reference_block(block_bytes);
    int16_t num = static_cast<int8_t>(data[0]);
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    size_t length = size - 1;

    std::vector<char> code(bytes, bytes + length);
    code.resize(length + code_pad_bytes, 0);
    fill(block, data, size);
    written.clear();
    int32_t result = kop_calc(code.data(), block.data());

    fill(reference_block, data, size);
    std::string reference_messages;
    int32_t reference = poland_test::reference_calc(reinterpret_cast<const uint8_t *>(code.data()),
                                                    reference_block.data(), reference_messages);
    if (result != reference || written != reference_messages || block != reference_block)
        std::abort();

    std::vector<char> list(bytes, bytes + length);
    list.resize(length + list_pad_bytes, 0);
    std::memset(block.data(), 0, block.size());
    kop_calcs(list.data(), num, block.data());
    return 0;
}
