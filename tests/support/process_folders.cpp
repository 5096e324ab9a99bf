/*
 * Gives each test process folders named for its process id and start time, and later removes those
 * whose process no longer runs. MakeProcessFolder builds the name from ProcessStart, OwnerOf reads
 * it back, and RemoveFoldersOfTheDead compares it with ProcessStart of that id now, handing stale
 * folders to RemoveTree, which walks them by descriptor.
 */
#include "tests/support/process_folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testenv {

namespace {

// The owner a folder's name gives: "quillan-<word>-<pid>.<start>-XXXXXX".
bool OwnerOf(const std::string& name, pid_t* pid, unsigned long long* start) {
    // The last seven characters are the "-XXXXXX" that mkdtemp filled;
    // "quillan-test-1234.5678-a1b2c3" leaves "quillan-test-1234.5678", so pid 1234 and start 5678.
    if (name.rfind("quillan-", 0) != 0 || name.size() < 7 || name[name.size() - 7] != '-')
        return false;
    const std::string middle = name.substr(0, name.size() - 7);
    const std::size_t dash = middle.rfind('-');
    const std::size_t dot = middle.rfind('.');
    if (dash == std::string::npos || dot == std::string::npos || dot < dash)
        return false;
    const std::string pidText = middle.substr(dash + 1, dot - dash - 1);
    const std::string startText = middle.substr(dot + 1);
    if (pidText.empty() || startText.empty() ||
        pidText.find_first_not_of("0123456789") != std::string::npos ||
        startText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *pid = pid_t(std::strtol(pidText.c_str(), nullptr, 10));
    *start = std::strtoull(startText.c_str(), nullptr, 10);
    return true;
}

}  // namespace

void RemoveTree(int parent, const char* name) {
    // A file or link goes at the first try; a folder fails here and is emptied below, and one
    // already gone counts as removed.
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
        return;
    // O_NOFOLLOW makes a link swapped in after the unlink fail to open, so nothing outside the
    // tree is entered.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            RemoveTree(::dirfd(dir), entry->d_name);
    }
    ::closedir(dir);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

unsigned long long ProcessStart(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The name in brackets may hold anything: the fields after it count.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(end + 1));
    std::string field;
    // Counting restarts after the ')': field 3 is the state and field 22 the start time, so a
    // zombie or dead process reads as 0.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 3 && (field == "Z" || field == "X"))
            return 0;
        if (index == 22)
            return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
}

std::string MakeProcessFolder(const std::string& base, const std::string& prefix) {
    std::string name = base + "/" + prefix + "-" + std::to_string(::getpid()) + "." +
                       std::to_string(ProcessStart(::getpid())) + "-XXXXXX";
    // mkdtemp fills the six X's in place.
    if (!::mkdtemp(name.data()))
        return "";
    return name;
}

void RemoveFoldersOfTheDead(const std::string& base) {
    const int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        unsigned long long start = 0;
        struct stat info;
        // Skipped: other names, links, other users' folders, a start of 0, and folders whose
        // process still runs with the same start.
        if (!OwnerOf(entry->d_name, &pid, &start) ||
            ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || start == 0 ||
            ProcessStart(pid) == start)
            continue;
        RemoveTree(::dirfd(dir), entry->d_name);
    }
    ::closedir(dir);
}

std::string FolderBase(const char* variable) {
    const char* value = std::getenv(variable);
    // An empty variable counts as unset.
    return value && *value ? value : "/tmp";
}

}  // namespace testenv
