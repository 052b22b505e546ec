// Long differential runs: the fuzzer's bytes choose the registers, the
// segments and an instruction sequence (through the same generator as the
// short run in ctest); the interpreter and the CPU library must agree on
// the registers, the defined flags and memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/vm/cpu/x86_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    using namespace x86diff;
    static Oracle oracle;
    static const auto background = background_fill(1);
    if (!oracle.ok()) std::abort();
    Source src(data, size);
    Generator gen(src);
    Case c = gen.make(16);
    std::string diff = compare(oracle, background, c);
    if (!diff.empty()) {
        std::fprintf(stderr, "the interpreter and the library differ: %s\n", diff.c_str());
        std::abort();
    }
    return 0;
}
