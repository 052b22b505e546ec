// compat::source_location: the place in the source a call was written, as
// std::source_location gives it where the library has one. clang 14 with
// libstdc++ 12 (the fuzz build's compiler) has none (the library needs
// __builtin_source_location there), so it is built here from the builtins
// that compiler does have, with the same interface. Freestanding: the
// real-mode build takes it too.
#pragma once

#include <cstdint>
#include <source_location>

namespace compat {

#if defined(__cpp_lib_source_location)
using source_location = std::source_location;
#else
struct source_location {
    static constexpr source_location current(const char *file = __builtin_FILE(),
                                             const char *function = __builtin_FUNCTION(),
                                             uint_least32_t line = __builtin_LINE()) noexcept {
        source_location l;
        l.file_ = file;
        l.function_ = function;
        l.line_ = line;
        return l;
    }
    constexpr const char *file_name() const noexcept { return file_; }
    constexpr const char *function_name() const noexcept { return function_; }
    constexpr uint_least32_t line() const noexcept { return line_; }
    constexpr uint_least32_t column() const noexcept { return 0; }

private:
    const char *file_ = "";
    const char *function_ = "";
    uint_least32_t line_ = 0;
};
#endif

}  // namespace compat
