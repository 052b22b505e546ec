// The command line of vm98: subcommands install, run and programs.
#pragma once

#include <iosfwd>

namespace vm98 {

// Parses the command line and runs what it asks; returns the exit status.
int main_cli(int argc, char **argv, std::ostream &out, std::ostream &err);

}  // namespace vm98
