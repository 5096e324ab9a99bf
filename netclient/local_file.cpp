#include "netclient/local_file.h"

#include "netclient/file_beside.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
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

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? "." : name;
}

bool IsShared(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & (S_IWOTH | S_IWGRP));
}

void CloseIfOpen(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// What a name came to, every step taken by descriptor: the folder named,
// then, through links the user may follow, the thing itself and the folder
// it is in. A link is read from the opened link, so a name swapped meanwhile
// changes nothing of what was judged.
struct TResolved {
    TResolved() = default;
    TResolved(const TResolved&) = delete;
    TResolved& operator=(const TResolved&) = delete;
    ~TResolved() {
        CloseIfOpen(NamedFolder);
        CloseIfOpen(Folder);
        CloseIfOpen(Node);
    }

    int NamedFolder = -1;  // the folder of the name as given
    std::string Name;      // the name in it
    int Folder = -1;       // the folder of what was reached
    struct stat FolderStatus {};
    int Node = -1;  // O_PATH of what was reached; -1: nothing has that name
    struct stat Status {};
    bool ThroughLink = false;
};

// 0, or errno's number with `why` set where errno says too little.
int Resolve(const std::string& path, TResolved& out, std::string& why) {
    if (path.empty())
        return ENOENT;
    std::string at = path;
    for (int hops = 0;; ++hops) {
        // A link's text is relative to the folder the link is in.
        const int from = out.Folder >= 0 ? out.Folder : AT_FDCWD;
        const int folder = ::openat(from, FolderOf(at).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return errno;
        if (out.NamedFolder < 0) {
            out.NamedFolder = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
            out.Name = NameOf(at);
            if (out.NamedFolder < 0) {
                const int error = errno;
                ::close(folder);
                return error;
            }
        }
        CloseIfOpen(out.Folder);
        out.Folder = folder;
        if (::fstat(folder, &out.FolderStatus) != 0)
            return errno;
        out.Node = ::openat(folder, NameOf(at).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (out.Node < 0)
            return errno == ENOENT ? 0 : errno;
        if (::fstat(out.Node, &out.Status) != 0)
            return errno;
        if (!S_ISLNK(out.Status.st_mode))
            return 0;
        if (IsShared(out.FolderStatus) && out.Status.st_uid != ::geteuid()) {
            why = ForeignLinkText(at);
            return ELOOP;
        }
        if (hops == 40)
            return ELOOP;
        // The text's own length bounds the read, not the size the link states.
        char text[PATH_MAX];
        const ssize_t n = ::readlinkat(out.Node, "", text, sizeof text);
        if (n < 0)
            return errno;
        if (n == 0 || std::size_t(n) == sizeof text)
            return n == 0 ? ENOENT : ENAMETOOLONG;
        CloseIfOpen(out.Node);
        at.assign(text, std::size_t(n));
        out.ThroughLink = true;
    }
}

// The opened thing itself, with new flags (the kernel's own way of doing it,
// which looks no name up).
int Reopen(int node, int flags) {
    return ::open(("/proc/self/fd/" + std::to_string(node)).c_str(), flags);
}

bool IsPipeOrDevice(mode_t mode) {
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

// True when `entry` is a name the transfer of `name` takes beside it.
bool IsBesideName(const char* entry, const std::string& name) {
    const std::string first = BesideName(name, 0);
    if (std::strncmp(entry, first.c_str(), first.size()) != 0)
        return false;
    const char* number = entry + first.size();
    if (*number == 0)
        return true;
    if (*number == '0')
        return false;
    int n = 0;
    for (; *number; ++number) {
        if (*number < '0' || *number > '9' || (n = n * 10 + (*number - '0')) >= kMaxBeside)
            return false;
    }
    return true;
}

// Leftovers of our own killed tries, found by one read of the folder.
void RemoveOwnLeftovers(int folder, const std::string& name) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR* entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsBesideName(entry->d_name, name))
            continue;
        struct stat left {};
        if (::fstatat(folder, entry->d_name, &left, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(left.st_mode) && left.st_uid == ::geteuid())
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

}  // namespace

bool IsForeignLinkInSharedFolder(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return false;
    struct stat folder {};
    if (::stat(FolderOf(path).c_str(), &folder) != 0)
        return true;  // cannot tell: not followed
    return IsShared(folder) && link.st_uid != ::geteuid();
}

std::string ForeignLinkText(const std::string& path) {
    return "Link not followed: " + path + " is another user's link in a shared folder";
}

std::string ForeignPipeOrDeviceText(const std::string& path, bool pipe) {
    return std::string("Not written: ") + path + " is another user's " +
           (pipe ? "pipe" : "device") + " in a shared folder";
}

int OpenForSending(const std::string& path, int& error) {
    TResolved found;
    std::string why;
    error = Resolve(path, found, why);
    if (error == 0 && found.Node < 0)
        error = ENOENT;
    else if (error == 0 && !S_ISREG(found.Status.st_mode))
        error = S_ISDIR(found.Status.st_mode) ? EISDIR : EINVAL;
    if (error != 0)
        return -1;
    // Non-blocking: a lease another program holds cannot hold the caller.
    const int fd = Reopen(found.Node, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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

    TResolved found;
    std::string why;
    if (const int error = Resolve(target, found, why); error != 0)
        return Fail(error, std::move(why));
    const mode_t type = found.Status.st_mode & S_IFMT;
    if (found.Node < 0) {
        // Nothing is made where a link points.
        if (found.ThroughLink)
            return Fail(ENOENT, "The link " + target + " names no file");
    } else if (IsPipeOrDevice(type)) {
        // Another user's, where others may put one under any name, is theirs
        // to read: not written.
        if (IsShared(found.FolderStatus) && found.Status.st_uid != ::geteuid())
            return Fail(EPERM, ForeignPipeOrDeviceText(target, S_ISFIFO(type)));
        Fd = Reopen(found.Node, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (Fd < 0)
            return errno == ENXIO ? Fail(ENXIO, "No program reads the pipe " + target)
                                  : Fail(errno);
        Place = TPlace::InPlace;
        return true;
    } else if (S_ISDIR(type)) {
        return Fail(EISDIR);
    } else if (!S_ISREG(type)) {
        return Fail(EINVAL);
    } else if (found.ThroughLink) {
        // The file the user's link names stays the one it names: the whole
        // download is copied over it at the end, never sooner.
        ThroughFd = Reopen(found.Node, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (ThroughFd < 0)
            return Fail(errno);
        ::fcntl(ThroughFd, F_SETFL, ::fcntl(ThroughFd, F_GETFL) & ~O_NONBLOCK);
        FinalExisted = true;
    } else {
        FinalExisted = true;
    }

    // The file beside is made, renamed and removed within the folder opened.
    FolderFd = found.NamedFolder;
    found.NamedFolder = -1;
    FinalName = found.Name;
    constexpr int besideFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    TemporaryName = BesideName(FinalName, 0);
    // Read back too, when it is copied through the user's link.
    Fd = ::openat(FolderFd, TemporaryName.c_str(), besideFlags, 0666);
    if (Fd < 0 && errno == EEXIST) {
        // Leftovers of our own killed tries would fill the names one by one.
        RemoveOwnLeftovers(FolderFd, FinalName);
        int error = 0;
        Fd = OpenFileBesideAt(FolderFd, FinalName, TemporaryName, error);
        errno = error;
    }
    if (Fd < 0) {
        const int error = errno;
        TemporaryName.clear();
        CloseIfOpen(FolderFd);
        return Fail(error);
    }
    TemporaryPath = Final + TemporaryName.substr(FinalName.size());
    // The new file keeps the permissions of the one it replaces only where
    // that was the user's own: another user's mode would let them in.
    if (FinalExisted && !found.ThroughLink && found.Status.st_uid == ::geteuid())
        ::fchmod(Fd, found.Status.st_mode & 0777);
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
    if (::renameat(FolderFd, TemporaryName.c_str(), FolderFd, FinalName.c_str()) != 0) {
        const int error = errno;
        Abort();
        return Fail(error);
    }
    TemporaryPath.clear();
    TemporaryName.clear();
    CloseIfOpen(FolderFd);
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
    if (Place == TPlace::Beside && !TemporaryName.empty()) {
        // Only where no file stood, and never over one that came since.
        if (!keepPartial || FinalExisted ||
            ::renameat2(FolderFd, TemporaryName.c_str(), FolderFd, FinalName.c_str(),
                        RENAME_NOREPLACE) != 0)
            ::unlinkat(FolderFd, TemporaryName.c_str(), 0);
    }
    TemporaryPath.clear();
    TemporaryName.clear();
    CloseIfOpen(FolderFd);
    Place = TPlace::None;
}
