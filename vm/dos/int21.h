// INT 21h as this DOS sees it: the interface facts a program meets (function
// numbers, error codes, PSP and DTA layout) come from platform/dos_abi.h, so
// that the run-time and the DOS share one definition of them.
#pragma once

#include <cstdint>

#include "platform/dos_abi.h"

namespace vm::dosvm {

namespace fn = ::dos::fn;
using namespace ::dos::abi;

// Inside a critical-error handler DOS may be called only for these.
constexpr bool allowed_in_critical(uint8_t ah) {
    return (ah >= fn::read_echo && ah <= fn::flush_and_read) || ah == fn::get_version || ah == fn::extended_error;
}

}  // namespace vm::dosvm
