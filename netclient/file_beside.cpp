/*
 * Makes a new file next to a target under the first name not yet taken. BesideName builds each
 * candidate, OpenFileBesideAt tries them in turn within a folder, and the other two call it for
 * the current folder or close what it opens.
 */
#include "netclient/file_beside.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

std::string BesideName(const std::string& target, int n) {
    return target + ".part" + (n ? std::to_string(n) : std::string());
}

int OpenFileBeside(const std::string& target, std::string& path, int& error) {
    return OpenFileBesideAt(AT_FDCWD, target, path, error);
}

int OpenFileBesideAt(int folder, const std::string& name, std::string& besideName, int& error) {
    error = 0;
    for (int n = 0; n < kMaxBeside; ++n) {
        besideName = BesideName(name, n);
        const int fd = ::openat(folder, besideName.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        error = errno;
        // Only a taken name moves on to the next candidate. Any other failure ends the search with
        // that errno, and after kMaxBeside taken names the error is EEXIST.
        if (error != EEXIST)
            break;
    }
    besideName.clear();
    return -1;
}

bool CreateFileBeside(const std::string& target, std::string& path, int& error) {
    const int fd = OpenFileBeside(target, path, error);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
