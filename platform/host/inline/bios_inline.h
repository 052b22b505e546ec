// The host build's half of platform/bios.h: the BIOS is the virtual
// machine's, reached through its vector table (vm/platform_bind.cpp).
#pragma once
