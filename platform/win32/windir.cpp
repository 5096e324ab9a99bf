/*
 * Finds the per-user data folder from the environment and creates it, and any missing parents,
 * before returning it.
 */
#include "platform/win32/windir.h"

#include "platform/files/opener.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace win32 {

namespace {

std::string FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Makes the folder and any missing folders above it, each 0700, every part
// walked by the one opener. 0 or errno's number, with `why` where it says
// too little.
int MakeFolders(const std::string& path, std::string& why) {
    files::TNode found;
    // Only a missing folder is created; success or any other error returns at once.
    int error = files::OpenFolder(path, false, found, why);
    if (error != ENOENT)
        return error;
    const std::size_t slash = path.find_last_of('/');
    // Parents are made first, stopping at the root or at a name without a slash.
    if (slash != std::string::npos && slash > 0 &&
        (error = MakeFolders(path.substr(0, slash), why)) != 0)
        return error;
    error = files::MakeFolder(path, why, 0700);
    // EEXIST passes, since the folder may appear meanwhile; reopening then confirms it is a
    // folder.
    if (error != 0 && error != EEXIST)
        return error;
    return files::OpenFolder(path, false, found, why);
}

}  // namespace

std::string GetWindowsDirectory(std::string* why) {
    std::string folder = FromEnvironment("QUILLAN_WINDIR");
    if (folder.empty()) {
        std::string data = FromEnvironment("XDG_DATA_HOME");
        if (data.empty()) {
            const std::string home = FromEnvironment("HOME");
            if (home.empty()) {
                if (why)
                    *why = "no home folder is named";
                return {};
            }
            data = home + "/.local/share";
        }
        folder = data + "/quillan";
    }
    // Trailing slashes go, keeping a lone "/": "/a/b//" becomes "/a/b".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string refusal;
    if (const int error = MakeFolders(folder, refusal); error != 0) {
        if (why)
            *why = folder + ": " + (refusal.empty() ? std::strerror(error) : refusal);
        return {};
    }
    return folder;
}

}  // namespace win32
