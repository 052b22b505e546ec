#include "platform/dgroup.h"

// The linker defines these around a section whose name is a C identifier.
// Weak, so a program without module state links too.
extern "C" uint8_t __start_dgroup[] __attribute__((weak));
extern "C" uint8_t __stop_dgroup[] __attribute__((weak));

namespace dgroup {

std::span<uint8_t> bytes() {
    if (__start_dgroup == nullptr || __stop_dgroup == nullptr) return {};
    return {__start_dgroup, std::size_t(__stop_dgroup - __start_dgroup)};
}

}  // namespace dgroup
