#include "netclient/local_file.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsPipeOrDevice(mode_t mode) {
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

std::string DanglingText(const std::string& link) {
    return "The link " + link + " names no file";
}

}  // namespace

int OpenForSending(const std::string& path, int& error, std::string& why) {
    return files::OpenForReading(path, error, why);
}

int WalkIn(const files::TNode& folder, const std::string& name, const std::string& path,
           files::TNode& out, std::string& why) {
    if (!folder.IsFolder() || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos)
        return files::Walk(path, out, why);
    out = files::TNode();
    files::TFd node(::openat(folder.Node.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!node && errno != ENOENT)
        return errno;
    if (node) {
        if (::fstat(node.Get(), &out.Status) != 0)
            return errno;
        // A link's text is walked by the opener, each part judged.
        if (S_ISLNK(out.Status.st_mode))
            return files::Walk(path, out, why);
    }
    out.Folder = files::TFd(::fcntl(folder.Node.Get(), F_DUPFD_CLOEXEC, 0));
    out.NamedFolder = files::TFd(::fcntl(folder.Node.Get(), F_DUPFD_CLOEXEC, 0));
    if (!out.Folder || !out.NamedFolder)
        return errno;
    out.FolderStatus = out.NamedFolderStatus = folder.Status;
    out.Name = out.NamedName = name;
    out.Node = std::move(node);
    out.Shown = path;
    return 0;
}

int OpenForSendingIn(const files::TNode& folder, const std::string& name, const std::string& path,
                     int& error, std::string& why) {
    files::TNode found;
    if ((error = WalkIn(folder, name, path, found, why)) == 0 && !found.Exists())
        error = ENOENT;
    else if (error == 0 && !found.IsPlainFile())
        error = found.IsFolder() ? EISDIR : EINVAL;
    if (error != 0)
        return -1;
    return files::Reopen(found, O_RDONLY, error, why);
}

int OpenForReceiving(const std::string& path, bool append, int& error, std::string& why) {
    if (append)
        return files::OpenForAppending(path, error, why);
    files::TNode found;
    if ((error = files::Walk(path, found, why)) != 0)
        return -1;
    if (!found.Exists()) {
        if (found.ThroughLink) {
            error = ENOENT;
            why = DanglingText(path);
            return -1;
        }
        const int fd = ::openat(found.Folder.Get(), found.Name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            error = fd >= 0 ? 0 : errno;
            return fd;
        }
        // Made meanwhile: judged as any other.
        if ((error = files::Walk(path, found, why)) == 0 && !found.Exists())
            error = ENOENT;
        if (error != 0)
            return -1;
    }
    if (!found.IsPlainFile()) {
        error = found.IsFolder() ? EISDIR : EINVAL;
        return -1;
    }
    if ((error = files::MayWriteInPlace(found, why)) != 0)
        return -1;
    files::TFd fd(files::Reopen(found, O_RDWR, error, why));
    // Emptied only once it is known to be the file judged.
    if (!fd || ::ftruncate(fd.Get(), 0) != 0) {
        if (fd)
            error = errno;
        return -1;
    }
    return fd.Release();
}

TDownloadTarget::~TDownloadTarget() {
    Abort();
}

bool TDownloadTarget::Fail(int error, std::string why) {
    ErrorNumber = error;
    Why = std::move(why);
    return false;
}

void TDownloadTarget::Start(const std::string& target) {
    Abort();
    Place = TPlace::None;
    Final = target;
    FinalExisted = false;
    PendingBytes.clear();
    PendingAt = 0;
    WrittenBytes = 0;
    ErrorNumber = 0;
    Why.clear();
}

bool TDownloadTarget::Open(const std::string& target, bool leftoversCleared) {
    Start(target);
    files::TNode found;
    std::string why;
    if (const int error = files::Walk(target, found, why); error != 0)
        return Fail(error, std::move(why));
    return OpenFound(found, leftoversCleared);
}

bool TDownloadTarget::OpenIn(const files::TNode& folder, const std::string& name,
                             const std::string& target, bool leftoversCleared) {
    Start(target);
    files::TNode found;
    std::string why;
    if (const int error = WalkIn(folder, name, target, found, why); error != 0)
        return Fail(error, std::move(why));
    return OpenFound(found, leftoversCleared);
}

bool TDownloadTarget::OpenFound(files::TNode& found, bool leftoversCleared) {
    const std::string& target = Final;
    std::string why;
    const mode_t type = found.Status.st_mode & S_IFMT;
    if (!found.Exists()) {
        // Nothing is made where a link points.
        if (found.ThroughLink)
            return Fail(ENOENT, DanglingText(target));
    } else if (IsPipeOrDevice(type)) {
        // Another user's, where others may put one under any name, is theirs
        // to read: not written.
        if (const int error = files::MayWriteInPlace(found, why); error != 0)
            return Fail(error, std::move(why));
        int error = 0;
        Fd = files::TFd(files::Reopen(found, O_WRONLY | O_NONBLOCK, error, why));
        if (!Fd)
            return error == ENXIO ? Fail(ENXIO, "No program reads the pipe " + target)
                                  : Fail(error, std::move(why));
        Place = TPlace::InPlace;
        return true;
    } else if (S_ISDIR(type)) {
        return Fail(EISDIR);
    } else if (!S_ISREG(type)) {
        return Fail(EINVAL);
    } else if (found.ThroughLink) {
        // The file the user's link names stays the one it names: the whole
        // download is copied over it at the end, never sooner. Another user's
        // file in a shared folder is not the user's to write that way.
        if (const int error = files::MayWriteInPlace(found, why); error != 0)
            return Fail(error, std::move(why));
        int error = 0;
        ThroughFd = files::TFd(files::Reopen(found, O_WRONLY, error, why));
        if (!ThroughFd)
            return Fail(error, std::move(why));
        FinalExisted = true;
    } else {
        FinalExisted = true;
    }

    // The file beside is made, renamed and removed within the folder opened.
    Folder = std::move(found.NamedFolder);
    FinalName = found.NamedName;
    if (!leftoversCleared)
        files::RemoveStaleBeside(Folder.Get(), FinalName);
    int error = 0;
    // Read back too, when it is copied through the user's link.
    Fd = files::TFd(files::CreateBeside(Folder.Get(), FinalName, 0666, TemporaryName, error));
    if (!Fd) {
        TemporaryName.clear();
        Folder.Reset();
        ThroughFd.Reset();
        return Fail(error);
    }
    TemporaryPath = Final + TemporaryName.substr(FinalName.size());
    // The new file keeps the permissions of the one it replaces only where
    // that was the user's own: another user's mode would let them in.
    if (FinalExisted && !found.ThroughLink && found.Status.st_uid == ::geteuid())
        ::fchmod(Fd.Get(), found.Status.st_mode & 0777);
    Place = TPlace::Beside;
    return true;
}

bool TDownloadTarget::WriteSome(const char* data, std::size_t size, std::size_t& at) {
    while (at < size) {
        const ssize_t n = ::write(Fd.Get(), data + at, size - at);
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
    if (!Fd)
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
    if (!Fd)
        return Fail(EBADF);
    if (!Flush())
        return false;
    if (Pending() > 0)
        return Fail(EAGAIN);
    if (Place == TPlace::InPlace) {
        Fd.Reset();
        Place = TPlace::None;
        return true;
    }
    if (ThroughFd)
        return CommitThrough(modified, timesFailed);
    if (modified != std::time_t(-1)) {
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        if (::futimens(Fd.Get(), times) != 0) {
            if (timesFailed)
                *timesFailed = true;
            const int error = errno;
            Abort();
            return Fail(error);
        }
    }
    // The lock stays with a copy of the descriptor until the rename, so that
    // no other transfer takes the file for a leftover meanwhile; the close
    // still tells of a write that failed late.
    const files::TFd held(::fcntl(Fd.Get(), F_DUPFD_CLOEXEC, 0));
    if (::close(Fd.Release()) != 0) {
        const int error = errno;
        Abort();
        return Fail(error);
    }
    if (::renameat(Folder.Get(), TemporaryName.c_str(), Folder.Get(), FinalName.c_str()) != 0) {
        const int error = errno;
        Abort();
        return Fail(error);
    }
    TemporaryPath.clear();
    TemporaryName.clear();
    Folder.Reset();
    Place = TPlace::None;
    return true;
}

bool TDownloadTarget::CommitThrough(std::time_t modified, bool* timesFailed) {
    const off_t size = ::lseek(Fd.Get(), 0, SEEK_END);
    // Room first, so that a full disk leaves the user's file as it was.
    int rc = size > 0 ? ::posix_fallocate(ThroughFd.Get(), 0, size) : 0;
    if (rc == EOPNOTSUPP || rc == EINVAL)
        rc = 0;
    if (size < 0 || rc != 0) {
        const int error = size < 0 ? errno : rc;
        Abort();
        return Fail(error);
    }
    std::vector<char> block(256 * 1024);
    for (off_t at = 0; at < size;) {
        const ssize_t n = ::pread(Fd.Get(), block.data(), block.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || ::pwrite(ThroughFd.Get(), block.data(), std::size_t(n), at) != n) {
            const int error = n == 0 ? EIO : errno;
            Abort();
            return Fail(error);
        }
        at += n;
    }
    if (::ftruncate(ThroughFd.Get(), size) != 0) {
        const int error = errno;
        Abort();
        return Fail(error);
    }
    if (modified != std::time_t(-1)) {
        const timespec times[2] = {{modified, 0}, {modified, 0}};
        if (::futimens(ThroughFd.Get(), times) != 0 && timesFailed)
            *timesFailed = true;
    }
    const int closed = ::close(ThroughFd.Release());
    const int error = errno;
    Abort();
    return closed == 0 || Fail(error);
}

void TDownloadTarget::Abort(bool keepPartial) {
    ThroughFd.Reset();
    PendingBytes.clear();
    PendingAt = 0;
    // The file beside stays open, and so locked, until it has gone or taken
    // the name.
    if (Place == TPlace::Beside && !TemporaryName.empty()) {
        // Only where no file stood, and never over one that came since.
        if (!keepPartial || FinalExisted ||
            ::renameat2(Folder.Get(), TemporaryName.c_str(), Folder.Get(), FinalName.c_str(),
                        RENAME_NOREPLACE) != 0)
            ::unlinkat(Folder.Get(), TemporaryName.c_str(), 0);
    }
    Fd.Reset();
    TemporaryPath.clear();
    TemporaryName.clear();
    Folder.Reset();
    Place = TPlace::None;
}
