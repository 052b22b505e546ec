// COMMAND.COM, the command interpreter: a built-in program like any other,
// written over the C run-time and INT 21h.
//
//   COMMAND /C line   runs one command line; the exit status is the last
//                     command's (see README.md)
//   COMMAND           the interactive prompt ("A:\>"), until EXIT
//
// Internal commands: COPY, DIR, TYPE, MD/MKDIR, RD/RMDIR, DEL/ERASE,
// CD/CHDIR, REN/RENAME, SET, PATH, PROMPT, VOL, DATE, TIME, ECHO, VER, CLS,
// EXIT and drive changes ("B:"); anything else is
// run as a program found in the current directory or along PATH. Standard
// output can be redirected with "> file", ">> file" and "> nul", standard
// input with "< file".
#pragma once

#include "vm/dos/programs.h"

namespace vm::dosvm {

int command_main(int argc, char **argv);

}  // namespace vm::dosvm
