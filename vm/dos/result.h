// What a DOS step gives back: a value, or the DOS error code that kept it
// from being had (0: none). One shape for every step that can fail, in
// place of a status with an out-parameter, a pointer with an error
// out-parameter, or a struct of its own.
#pragma once

#include <cstdint>
#include <utility>

namespace vm::dosvm {

template <class T>
struct [[nodiscard]] Result {
    uint16_t error = 0;   // 0, or a DOS error code
    T value{};            // meaningful without an error, or where the step says so

    static Result failed(uint16_t error, T value = {}) { return Result{error, std::move(value)}; }
    bool ok() const { return error == 0; }
};

// A value that is had (no error).
template <class T>
Result<T> success(T value) {
    return Result<T>{0, std::move(value)};
}

}  // namespace vm::dosvm
