// Critical errors: INT 24h as DOS raises it for a disk error, the answers it
// takes, and DOS's own handler that asks on the console.
//
// AH at INT 24h entry:
//   7 0: disk error | 6 unused | 5 ignore allowed | 4 retry allowed |
//   3 fail allowed | 2-1 area (00 DOS, 01 FAT, 10 directory, 11 data) | 0 write
// AL the drive (0 = A:), DI's low byte the device error code, BP:SI the
// driver's header. The handler answers in AL: 0 ignore, 1 retry, 2 abort, 3 fail.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cpu.h"
#include "vm/dos/file_table.h"

namespace vm::dosvm {

class Dos;

constexpr uint8_t critical_allow_ignore = 0x20;
constexpr uint8_t critical_allow_retry = 0x10;
constexpr uint8_t critical_allow_fail = 0x08;
constexpr uint8_t critical_area_shift = 1;
constexpr uint8_t critical_write = 0x01;
// DOS 3.3 allows every answer for a disk error.
constexpr uint8_t critical_allow_disk = critical_allow_ignore | critical_allow_retry | critical_allow_fail;

// The answer DOS takes for the handler's `answer` given the allowed bits of
// AH: ignore or retry not allowed become fail, fail not allowed becomes
// abort, anything above 3 is abort, and an abort while DOS is already
// ending the program becomes fail.
uint8_t taken_answer(uint8_t answer, uint8_t ah, bool aborting);

// Extended error (59h) of a device error code: 19 + code.
constexpr uint16_t extended_of_device_error(uint8_t code) { return uint16_t(19 + (code > 0x0C ? 0x0C : code)); }

// "Not ready reading drive A": the message of DOS's own handler.
std::string critical_message(uint8_t code, bool write, int drive);
// The question it asks.
constexpr const char *critical_prompt = "Abort, Retry, Fail?";

// The critical errors of one DOS: raising INT 24h for a disk error, the
// state of a handler running, and DOS's own handler.
class CriticalErrors {
public:
    explicit CriticalErrors(Dos &dos) : dos_(dos) {}

    void reset() { in_handler_ = false; }
    // Whether a handler is running (DOS calls are then limited).
    bool in_handler() const { return in_handler_; }
    // Raises INT 24h for a disk error and returns the answer as taken; an
    // abort ends the program (termination type 2) and does not return. A
    // critical error while the handler runs is failed without asking it.
    uint8_t raise(int drive, Area area, bool write, uint8_t code);
    // DOS's own INT 24h handler: the message and the question on the
    // console, answered A, R or F.
    void default_handler(cpu::regs &r);

private:
    Dos &dos_;
    bool in_handler_ = false;
};

}  // namespace vm::dosvm
