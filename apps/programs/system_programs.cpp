/*
 * Gives the virtual DOS its built-in programs by making one registry call for each: the DOS file
 * name, the host function to enter for it, and a help text whose part after the colon shows the
 * command line it takes.
 */
#include "apps/programs/system_programs.h"

#include "demos/demos.h"
#include "installer/instrv.h"
#include "vm/dos/programs.h"

void add_system_programs() {
    vm::dosvm::add_program("INSTALL.EXE", instrv::main, "the game's hard-disk installer: INSTALL DIR");
    vm::dosvm::add_program("EDIT.EXE", edit::main, "the line editor on a field: EDIT X Y SIZE [TEXT]");
    vm::dosvm::add_program("FADE.EXE", fade::main, "palette fades: FADE [blackout|whiteout|blackin|whitein SPEED]; none: every case");
    vm::dosvm::add_program("WIPE.EXE", wipe::main, "text-layer wipes: WIPE [in|out X1 Y1 X2 Y2 DIRECTION COLOUR SPEED]; none: every case");
    vm::dosvm::add_program("MOUSE.EXE", mousedemo::main, "the mouse driver, cursor maps and the event map: MOUSE [hidden]");
    vm::dosvm::add_program("STARS.EXE", stars::main, "star fades: STARS [black|white X1 Y1 X2 Y2 TIME]; none: every case");
}
