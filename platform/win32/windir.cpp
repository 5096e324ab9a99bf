#include "platform/win32/windir.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

namespace win32 {

namespace {

std::string FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Makes the folder and any missing parents, each 0700.
bool MakeFolders(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string GetWindowsDirectory() {
    std::string folder = FromEnvironment("QUILLAN_WINDIR");
    if (folder.empty()) {
        std::string data = FromEnvironment("XDG_DATA_HOME");
        if (data.empty()) {
            const std::string home = FromEnvironment("HOME");
            if (home.empty())
                return {};
            data = home + "/.local/share";
        }
        folder = data + "/quillan";
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return MakeFolders(folder) ? folder : std::string();
}

}  // namespace win32
