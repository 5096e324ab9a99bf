#include "netclient/local_file.h"

#include "netclient/file_beside.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool IsForeignLinkInSharedFolder(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return false;
    struct stat folder {};
    if (::stat(FolderOf(path).c_str(), &folder) != 0)
        return true;  // cannot tell: not followed
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return shared && link.st_uid != ::geteuid();
}

std::string ForeignLinkText(const std::string& path) {
    return "Link not followed: " + path + " is another user's link in a shared folder";
}

int OpenForSending(const std::string& path, int& error) {
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
        if (IsForeignLinkInSharedFolder(path)) {
            error = ELOOP;
            return -1;
        }
        fd = ::open(path.c_str(), flags);
    }
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    error = 0;
    return fd;
}

TDownloadTarget::~TDownloadTarget() {
    Abort();
}

bool TDownloadTarget::Fail(int error, std::string why) {
    ErrorNumber = error;
    Why = std::move(why);
    return false;
}

void TDownloadTarget::CloseFd() {
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
}

bool TDownloadTarget::Open(const std::string& target) {
    Abort();
    Place = TPlace::None;
    Final = target;
    FinalExisted = false;
    PendingBytes.clear();
    PendingAt = 0;
    WrittenBytes = 0;
    ErrorNumber = 0;
    Why.clear();
    constexpr int writeFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

    struct stat status {};
    struct stat replaced {};
    if (::lstat(target.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return Fail(errno);
    } else if (S_ISLNK(status.st_mode)) {
        if (IsForeignLinkInSharedFolder(target))
            return Fail(ELOOP, ForeignLinkText(target));
        // The kernel follows the link; it names no file yet: nothing is made
        // where it points.
        const int at = ::open(target.c_str(), O_PATH | O_CLOEXEC);
        if (at < 0) {
            if (errno == ENOENT)
                return Fail(ENOENT, "The link " + target + " names no file");
            return Fail(errno);
        }
        const std::string opened = "/proc/self/fd/" + std::to_string(at);
        if (::fstat(at, &replaced) != 0) {
            const int error = errno;
            ::close(at);
            return Fail(error);
        }
        if (S_ISFIFO(replaced.st_mode) || S_ISCHR(replaced.st_mode) ||
            S_ISBLK(replaced.st_mode)) {
            Fd = ::open(opened.c_str(), writeFlags);
            const int error = errno;
            ::close(at);
            if (Fd < 0)
                return error == ENXIO ? Fail(ENXIO, "No program reads the pipe " + target)
                                      : Fail(error);
            Place = TPlace::InPlace;
            return true;
        }
        if (!S_ISREG(replaced.st_mode)) {
            ::close(at);
            return Fail(S_ISDIR(replaced.st_mode) ? EISDIR : EINVAL);
        }
        // The file the kernel reached stays the one the link names: the
        // whole download is copied over it at the end, never sooner.
        ThroughFd = ::open(opened.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        const int error = errno;
        ::close(at);
        if (ThroughFd < 0)
            return Fail(error);
        FinalExisted = true;
    } else if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        Fd = ::open(target.c_str(), writeFlags | O_NOFOLLOW);
        if (Fd < 0)
            return errno == ENXIO ? Fail(ENXIO, "No program reads the pipe " + target)
                                  : Fail(errno);
        Place = TPlace::InPlace;
        return true;
    } else if (S_ISDIR(status.st_mode)) {
        return Fail(EISDIR);
    } else if (S_ISREG(status.st_mode)) {
        replaced = status;
        FinalExisted = true;
    } else {
        return Fail(EINVAL);
    }

    // Leftovers of our own killed tries would fill the names one by one.
    for (int n = 0; n < kMaxBeside; ++n) {
        const std::string stale = BesideName(Final, n);
        struct stat left {};
        if (::lstat(stale.c_str(), &left) == 0 && S_ISREG(left.st_mode) &&
            left.st_uid == ::geteuid())
            ::unlink(stale.c_str());
    }
    // Read back too, when it is copied through the user's link.
    int error = 0;
    Fd = OpenFileBeside(Final, TemporaryPath, error);
    if (Fd < 0)
        return Fail(error);
    // The new file keeps the permissions of the one it replaces.
    if (FinalExisted)
        ::fchmod(Fd, replaced.st_mode & 0777);
    Place = TPlace::Beside;
    return true;
}

bool TDownloadTarget::WriteSome(const char* data, std::size_t size, std::size_t& at) {
    while (at < size) {
        const ssize_t n = ::write(Fd, data + at, size - at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return true;
            return Fail(errno);
        }
        at += std::size_t(n);
        WrittenBytes += n;
    }
    return true;
}

bool TDownloadTarget::Flush() {
    if (!WriteSome(PendingBytes.data(), PendingBytes.size(), PendingAt))
        return false;
    if (Pending() == 0) {
        PendingBytes.clear();
        PendingAt = 0;
    }
    return true;
}

bool TDownloadTarget::Put(const char* data, std::size_t size) {
    if (Fd < 0)
        return Fail(EBADF);
    if (!Flush())
        return false;
    std::size_t at = 0;
    if (Pending() == 0 && !WriteSome(data, size, at))
        return false;
    PendingBytes.append(data + at, size - at);
    return true;
}

bool TDownloadTarget::Commit(std::time_t modified, bool* timesFailed) {
    if (timesFailed)
        *timesFailed = false;
    if (Fd < 0)
        return Fail(EBADF);
    if (!Flush())
        return false;
    if (Pending() > 0)
        return Fail(EAGAIN);
    if (Place == TPlace::InPlace) {
        CloseFd();
        Place = TPlace::None;
        return true;
    }
    if (ThroughFd >= 0)
        return CommitThrough(modified, timesFailed);
    if (modified != std::time_t(-1)) {
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        if (::futimens(Fd, times) != 0) {
            if (timesFailed)
                *timesFailed = true;
            const int error = errno;
            Abort();
            return Fail(error);
        }
    }
    if (::close(Fd) != 0) {
        Fd = -1;
        const int error = errno;
        Abort();
        return Fail(error);
    }
    Fd = -1;
    if (::rename(TemporaryPath.c_str(), Final.c_str()) != 0) {
        const int error = errno;
        Abort();
        return Fail(error);
    }
    TemporaryPath.clear();
    Place = TPlace::None;
    return true;
}

bool TDownloadTarget::CommitThrough(std::time_t modified, bool* timesFailed) {
    const off_t size = ::lseek(Fd, 0, SEEK_END);
    // Room first, so that a full disk leaves the user's file as it was.
    int rc = size > 0 ? ::posix_fallocate(ThroughFd, 0, size) : 0;
    if (rc == EOPNOTSUPP || rc == EINVAL)
        rc = 0;
    if (size < 0 || rc != 0) {
        const int error = size < 0 ? errno : rc;
        Abort();
        return Fail(error);
    }
    std::vector<char> block(256 * 1024);
    for (off_t at = 0; at < size;) {
        const ssize_t n = ::pread(Fd, block.data(), block.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || ::pwrite(ThroughFd, block.data(), std::size_t(n), at) != n) {
            const int error = n == 0 ? EIO : errno;
            Abort();
            return Fail(error);
        }
        at += n;
    }
    if (::ftruncate(ThroughFd, size) != 0) {
        const int error = errno;
        Abort();
        return Fail(error);
    }
    if (modified != std::time_t(-1)) {
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        if (::futimens(ThroughFd, times) != 0 && timesFailed)
            *timesFailed = true;
    }
    const int closed = ::close(ThroughFd);
    const int error = errno;
    ThroughFd = -1;
    Abort();
    return closed == 0 || Fail(error);
}

void TDownloadTarget::Abort(bool keepPartial) {
    CloseFd();
    if (ThroughFd >= 0)
        ::close(ThroughFd);
    ThroughFd = -1;
    PendingBytes.clear();
    PendingAt = 0;
    if (Place == TPlace::Beside && !TemporaryPath.empty()) {
        // Only where no file stood, and never over one that came since.
        if (!keepPartial || FinalExisted ||
            ::renameat2(AT_FDCWD, TemporaryPath.c_str(), AT_FDCWD, Final.c_str(),
                        RENAME_NOREPLACE) != 0)
            ::unlink(TemporaryPath.c_str());
    }
    TemporaryPath.clear();
    Place = TPlace::None;
}
