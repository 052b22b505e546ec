// SHIELD.EXE: the mouse driver's calls that change MouseInfoTable, called
// while the 120 Hz tick runs, with the tick swept across every instruction
// of the call, for the test that looks for a tick seeing half a change.
#pragma once

namespace shield {

// SHIELD WHAT: WHAT is pos (SetMouse), area (SetMouseMoveSphere), shape
// (SetMouseCursol) or mode (ChangeMode). Prints what the sweep found; the
// exit code is 0 when every tick saw the record whole (and, for mode, kept
// its own write) and the sweep spanned the call, 1 when a tick saw half a
// change or lost its write, 2 when the sweep did not span the call, 3 on the
// host build (no processor, so no tick can fall inside a call), 4 for a
// WHAT it does not know.
int main(int argc, char **argv);

}  // namespace shield
