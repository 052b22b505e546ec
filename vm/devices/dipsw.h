// The DIP switches 2-1..2-8, read at port 31h (the system 8255's port A).
// Bit 7 is 0 when the GDC runs at 5 MHz, 1 at 2.5 MHz.
#pragma once

#include <cstdint>

#include "platform/pc98_abi.h"

namespace vm {

using pc98::port_dip_switch_2;  // R: DIP switch 2
using pc98::dip_gdc_2_5mhz;

class DipSwitch {
public:
    explicit DipSwitch(uint8_t setting) : setting_(setting) {}
    uint8_t read() const { return setting_; }

private:
    uint8_t setting_;  // fixed by the machine's configuration
};

}  // namespace vm
