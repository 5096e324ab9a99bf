/*
 * Checks waitpid without blocking, then sleeps in poll on a pidfd of the child, and repeats until
 * the child is reaped, waitpid fails, or the deadline passes. The pidfd is closed on every way out
 * of the loop.
 */
#include "platform/win32/process/childwait.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace win32 {

TChildWait WaitChildUntil(pid_t pid, std::chrono::steady_clock::time_point deadline,
                          int* status) {
    using namespace std::chrono;
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    TChildWait result = TChildWait::TimedOut;
    for (;;) {
        int got = 0;
        const pid_t r = ::waitpid(pid, &got, WNOHANG);
        if (r == pid) {
            if (status)
                *status = got;
            result = TChildWait::Ended;
            break;
        }
        if (r < 0 && errno != EINTR) {
            result = TChildWait::Failed;
            break;
        }
        const long long left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            break;
        // poll takes an int timeout, so a far deadline is cut to 2^30 ms per round and the loop
        // checks again. Without a pidfd, naps last at most 5 ms.
        const int slice = int(std::min<long long>(left, 1 << 30));
        if (pidfd >= 0) {
            pollfd ready{pidfd, POLLIN, 0};
            ::poll(&ready, 1, slice);
        } else {
            std::this_thread::sleep_for(milliseconds(std::min(slice, 5)));
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return result;
}

}  // namespace win32
