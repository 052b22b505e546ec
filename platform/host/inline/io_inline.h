// The host build's half of platform/io.h: the port instructions are
// answered by the virtual machine's port bus (vm/platform_bind.cpp).
#pragma once
