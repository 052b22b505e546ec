// I/O facet: the processor's port instructions.
#pragma once

#include <cstdint>

namespace io {

uint8_t inp(uint16_t port);                   // IN AL, DX
uint16_t inpw(uint16_t port);                 // IN AX, DX
void outp(uint16_t port, uint8_t value);      // OUT DX, AL
void outpw(uint16_t port, uint16_t value);    // OUT DX, AX

}  // namespace io

// The build's own half: the instructions inline where the build has them.
#include "io_inline.h"
