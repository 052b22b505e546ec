// PROBE.EXE: a DOS program that works the platform seam, built in both
// builds from this one source, for the tests that compare them.
#pragma once

namespace probe {

// PROBE WHAT [ARGS]: WHAT is args, format, int, far, file or exit N; each
// writes what it found to the standard output. The exit code is 0, N for
// exit, or 1 for a WHAT it does not know.
int main(int argc, char **argv);

}  // namespace probe
