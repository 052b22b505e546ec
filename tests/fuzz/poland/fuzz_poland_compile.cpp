// Compiles any text with kop_poland and kop_polands into buffers of exactly
// the size that the interface promises is enough, checks the shape of what
// they wrote, and runs what compiled. Code that compiled finds every operand
// on the calculator's stack and never needs more than its cells; a text
// that failed names a reason and a place inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "poland.h"
#include "poland_int.h"

namespace {

constexpr size_t block_bytes = 65536 + 4;  // every offset, plus a long

void quiet(const char *) {}

void require(bool ok)
{
    if (!ok)
        std::abort();
}

// Walks code of length bytes: every item is whole and has a code byte that
// the emitter writes; returns false otherwise.
bool well_formed(const uint8_t *code, size_t length)
{
    size_t at = 0;
    while (at < length) {
        uint8_t c = code[at];
        bool operand = c >= code_cconst && c <= code_lvar;
        bool oper = c >= code_add && c <= code_postdec;
        if (!operand && !oper)
            return false;
        at += static_cast<size_t>(kop_opsiz(reinterpret_cast<const struct op *>(code + at)));
    }
    return at == length;
}

// The stack heights the code reaches: each operator finds its operands, no
// push goes past the cells, and one value is left.
bool fits_the_stack(const uint8_t *code, size_t length)
{
    int height = 0;
    for (size_t at = 0; at < length;) {
        uint8_t c = code[at];
        if (c >= code_cconst && c <= code_lvar)
            ++height;
        else if (c >= code_add && c <= code_subset)
            height = height >= 2 ? height - 1 : -1;
        else if (height < 1)
            height = -1;
        if (height < 0 || height > stack_cells)
            return false;
        at += static_cast<size_t>(kop_opsiz(reinterpret_cast<const struct op *>(code + at)));
    }
    return height == 1;
}

void run(const char *code, size_t length)
{
    static std::vector<char> block(block_bytes);
    std::vector<char> terminated(code, code + length);
    terminated.push_back(0);
    kop_calc(terminated.data(), block.data());
}

void check_single(const std::string &text)
{
    size_t len = std::strlen(text.c_str());
    std::vector<char> buf(5 * len + 1);  // what the interface asks for
    int16_t n = kop_poland(text.c_str(), buf.data());
    require(n >= 0 && static_cast<size_t>(n) <= 5 * len);
    if (n > 0) {
        require(buf[static_cast<size_t>(n)] == code_endmark);
        require(well_formed(reinterpret_cast<const uint8_t *>(buf.data()), static_cast<size_t>(n)));
        require(fits_the_stack(reinterpret_cast<const uint8_t *>(buf.data()), static_cast<size_t>(n)));
        require(fail_why == fail_none);
        run(buf.data(), static_cast<size_t>(n));
    } else {
        require(fail_why != fail_none);
        require(fail_p >= text.c_str() && fail_p <= text.c_str() + len);
    }
}

// The list: entries of 1 to 127 bytes, each well formed, then the final 0
// as the last byte counted; and entry k is what kop_poland makes of the k-th
// piece that compiles to at most 127 bytes.
void check_list(const std::string &text)
{
    size_t len = std::strlen(text.c_str());
    std::vector<char> src(text.c_str(), text.c_str() + len + 1);
    std::vector<char> buf(6 * len + 2);
    int16_t n = kop_polands(src.data(), buf.data());
    require(n >= 1);
    const uint8_t *list = reinterpret_cast<const uint8_t *>(buf.data());
    std::vector<std::string> entries;
    size_t at = 0;
    while (list[at] != 0) {
        size_t length = list[at];
        require(length <= static_cast<size_t>(entry_code_max_bytes));
        require(well_formed(list + at + 1, length));
        entries.emplace_back(reinterpret_cast<const char *>(list + at + 1), length);
        at += length + 1;
    }
    require(at + 1 == static_cast<size_t>(n));

    std::vector<std::string> expected;
    std::string copy(text.c_str(), len);
    for (size_t start = 0; start < len;) {
        size_t end = copy.find(',', start);
        if (end == std::string::npos)
            end = len;
        if (end > start) {
            std::string piece = copy.substr(start, end - start);
            std::vector<char> one(5 * piece.size() + 1);
            int16_t k = kop_poland(piece.c_str(), one.data());
            if (k > 0 && k <= entry_code_max_bytes)
                expected.emplace_back(one.data(), static_cast<size_t>(k));
        }
        start = end + 1;
    }
    require(entries == expected);

    static std::vector<char> block(block_bytes);
    kop_calcs(buf.data(), -1, block.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kop_calcmsg = quiet;
    std::string text(reinterpret_cast<const char *>(data), size);
    check_single(text);
    check_list(text);
    return 0;
}
