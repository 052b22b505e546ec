// vm98: the system's programs on the virtual PC-98. See README.md.
#include <iostream>

#include "apps/vm98/cli.h"

int main(int argc, char **argv) { return vm98::main_cli(argc, argv, std::cout, std::cerr); }
