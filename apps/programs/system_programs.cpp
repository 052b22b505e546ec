#include "apps/programs/system_programs.h"

#include "installer/instrv.h"
#include "vm/dos/programs.h"

void add_system_programs() {
    vm::dosvm::add_program("INSTALL.EXE", instrv::main, "the game's hard-disk installer: INSTALL DIR");
}
