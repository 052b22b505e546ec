// demos: the entries of the demonstration programs, registered with the DOS
// under their file names. Each returns its exit status: 0 when it ran, 2
// for a malformed command line (a one-line usage message on the standard
// error stream, nothing shown or changed on the screen).
#ifndef DEMOS_DEMOS_H
#define DEMOS_DEMOS_H

// The status of a malformed command line.
constexpr int demo_usage_status = 2;

// FADE.EXE blackout|whiteout|blackin|whitein SPEED
namespace fade {
int main(int argc, char **argv);
}

// WIPE.EXE in|out X1 Y1 X2 Y2 DIRECTION COLOUR SPEED
namespace wipe {
int main(int argc, char **argv);
}

// STARS.EXE black|white X1 Y1 X2 Y2 TIME
namespace stars {
int main(int argc, char **argv);
}

// EDIT.EXE X Y SIZE [TEXT]
namespace edit {
int main(int argc, char **argv);
}

// MOUSE.EXE: the mouse driver, cursor maps and the event map
namespace mousedemo {
int main(int argc, char **argv);
}

#endif
