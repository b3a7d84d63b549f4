#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quillex::platform {
namespace {
// getpriority can return -1 as a value: only errno tells a failure.
int niceValueOf(pid_t thread) {
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    return errno == 0 ? value : 0;
}
}  // namespace

void runBelowMainThread(int steps) {
    // The process id names the main thread.
    const int target = std::min(19, niceValueOf(::getpid()) + steps);
    const pid_t self = ::gettid();
    if (target > niceValueOf(self)) ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), target);
}

int currentThreadNiceValue() {
    return niceValueOf(::gettid());
}

}  // namespace quillex::platform
