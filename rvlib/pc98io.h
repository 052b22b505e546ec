// The PC-98's ports, BIOS calls and memory, as the machine layer names them:
// the machine's facts of platform/pc98_abi.h, taken unqualified by the
// system's code (which has no namespaces of its own).
#ifndef RVLIB_PC98IO_H
#define RVLIB_PC98IO_H

#include "platform/pc98_abi.h"

using namespace pc98;

#endif
