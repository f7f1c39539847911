#pragma once
// Long background work (a backup reading and writing a year of results) must
// not take the processor from automatic mode, whose answers the sampling
// system times. Linux keeps a nice value per thread.

// Lowers the calling thread's scheduling priority to nice 10 for the rest of
// its life (an unprivileged thread cannot raise it again: call it only on a
// thread of its own, or in a process that does nothing else). Failure is
// harmless and ignored.
void LowerThisThreadPriority();
