#include "BackgroundPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void LowerThisThreadPriority()
{
    // Nice 10: a tenth of the share of a nice-0 thread when both want the
    // processor, and all of it when the processor is idle.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (::getpriority(PRIO_PROCESS, tid) < 10)
        (void)::setpriority(PRIO_PROCESS, tid, 10);
}
