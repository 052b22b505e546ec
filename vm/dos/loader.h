// The program loader's pure parts: the command tail as argv, and the
// environment block a program gets. Loading itself (4Bh, Dos::load_and_run)
// is in loader.cpp.
#pragma once

#include <string>
#include <vector>

namespace vm::dosvm {

// argv of a program: its full path, then the tail split at blanks and tabs.
std::vector<std::string> argv_of(const std::string &full_path, const std::string &tail);

// An environment block: "NAME=value" strings each ended by 0, a 0, the
// word 0001h and the program's path (DOS 3+ puts it after the strings).
std::string environment_block(const std::vector<std::string> &strings, const std::string &program_path);

// The strings of an environment block in memory (`bytes` from its start).
std::vector<std::string> environment_strings(const unsigned char *bytes, std::size_t max);

}  // namespace vm::dosvm
