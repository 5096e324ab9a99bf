/*
 * Keeps one running copy per store by holding a non-blocking exclusive flock on a read-only
 * descriptor of the store file. Acquire opens the descriptor once and keeps it across failed
 * tries, so a later Acquire only retries the lock. Release closes it, which drops the lock, and
 * the destructor calls Release.
 */
#include "platform/win32/registry/storelock.h"

#include "platform/files/opener.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace win32 {

TStoreLock::~TStoreLock() {
    Release();
}

bool TStoreLock::Acquire(const std::string& path, std::string* error) {
    // A lock already held returns true without touching the descriptor, so repeated calls are
    // harmless.
    if (Locked)
        return true;
    if (Fd < 0) {
        int failure = 0;
        std::string why;
        Fd = files::OpenForReading(path, failure, why);
        if (Fd < 0) {
            if (error)
                *error = "Cannot open the store " + path + " (" +
                         (why.empty() ? std::strerror(failure) : why) + ")";
            return false;
        }
    }
    // LOCK_NB makes a lock held by another process fail at once with EWOULDBLOCK instead of
    // waiting; only a signal's interruption is retried.
    int result;
    do
        result = flock(Fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int cause = errno;
        // Kept open for the next try: closing any descriptor of the store
        // would drop the locks this process's store connection holds on it.
        if (error)
            *error = cause == EWOULDBLOCK
                         ? "Another copy of the program is running on the store " + path +
                               "; this copy runs nothing and ends"
                         : "Cannot lock the store " + path + " (" + std::strerror(cause) + ")";
        return false;
    }
    Locked = true;
    return true;
}

void TStoreLock::Release() {
    if (Fd < 0)
        return;
    close(Fd);
    Fd = -1;
    Locked = false;
}

}  // namespace win32
