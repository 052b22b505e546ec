// INT 21h as this DOS sees it: the interface facts a program meets (function
// numbers, error codes, PSP and DTA layout) come from platform/dos_abi.h, so
// that the run-time and the DOS share one definition of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos_abi.h"

namespace vm::dosvm {

namespace fn = ::dos::fn;
using namespace ::dos::abi;

// A calendar date, as function 2Ah gives it.
struct Date {
    uint16_t year = 1980;
    uint8_t month = 1, day = 1;
    uint8_t weekday = 2;   // 0 Sunday
};
// The date `days` after 1 January 1980.
Date date_of_days(uint16_t days);

// The machine's clock: virtual time since power-on, from midnight of
// 1 January 1980 (the machine has no calendar clock).
struct Clock {
    uint16_t days;   // since 1 January 1980
    uint8_t hours, minutes, seconds, hundredths;
};
Clock clock_at(uint64_t virtual_ns);
constexpr std::size_t clock_record_bytes = 6;   // what a read of CLOCK$ gives

}  // namespace vm::dosvm
