// FARMOUSE.EXE: the mouse driver's records in a DOS memory block, outside
// the program's data group, for the test that they are read and written
// there.
#pragma once

namespace farmouse {

// Prints one line a case; the exit code is 0 when every case found what it
// should, 1 when one did not, 2 when DOS gave no block.
int main(int argc, char **argv);

}  // namespace farmouse
