// The host build's half of platform/bios.h: the BIOS is the virtual
// machine's, reached through its vector table (vm/platform_bind.cpp).
#pragma once

namespace bios {

inline int18_run::int18_run() = default;
inline int18_run::~int18_run() = default;
inline uint16_t int18_run::ax(uint16_t ax) const { return int18_ax(ax); }

}  // namespace bios
