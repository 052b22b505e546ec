// setup: the library's set-up and tidy-up around a demonstration program.
//
// GraphInit asks DOS for the free space of the current drive. The demos
// read and write no disk, so a demo started with no disk in the current
// drive must not stop on DOS's "Not ready" prompt there: while GraphInit
// probes, a disk error is answered "fail", and the library takes the
// refused query as a drive of no capacity. GraphInit then installs its own
// critical-error handler, as for the installer.
#ifndef DEMOS_SETUP_H
#define DEMOS_SETUP_H

// GraphInit(0), with disk errors failed while it probes.
void DemoGraphInit(void);
// GraphPurge, and the critical-error vector as it was before DemoGraphInit.
void DemoGraphPurge(void);

#endif
