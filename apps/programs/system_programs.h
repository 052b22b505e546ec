// The system's own programs as built-in programs of the virtual DOS.
#pragma once

// Registers INSTALL.EXE (the installer) and the demonstration programs
// (FADE.EXE, ...) with the DOS's program registry.
// Calling it again registers the same entry again, harmlessly.
void add_system_programs();
