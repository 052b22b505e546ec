// --trace FILE: every port access, one a line, as it happens:
//   TIME_US in|out PORT VALUE WIDTH
// e.g. "1234 out 00a8 000f 8": virtual time in microseconds, the direction,
// the port and the value in hexadecimal, the width in bits (8 or 16).
#pragma once

#include <cstdio>
#include <filesystem>

#include "vm/machine.h"

namespace vm98 {

// Streams the machine's port trace to a file while it lives.
class TraceFile {
public:
    // Throws std::runtime_error naming the file when it cannot be made.
    TraceFile(vm::Machine &machine, const std::filesystem::path &file);
    ~TraceFile();
    TraceFile(const TraceFile &) = delete;
    TraceFile &operator=(const TraceFile &) = delete;

private:
    vm::Machine &machine_;
    std::FILE *file_;
};

}  // namespace vm98
