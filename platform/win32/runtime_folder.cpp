/*
 * Finds or makes a folder for this user's sockets that only this user controls. UserRuntimeFolder
 * takes $XDG_RUNTIME_DIR when it is a directory owned by the real uid. Otherwise it builds
 * "quillan" inside the cache folder, an absolute $XDG_CACHE_HOME or else $HOME/.cache, and passes
 * it to MakePrivateFolder to be created and checked. Failures come back as an empty path or false,
 * with the text in *error when one is given.
 */
#include "platform/win32/runtime_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

namespace {

// Always returns false, so callers can return its result directly.
bool Fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

std::string HomeFolder() {
    // An empty HOME counts as unset; the password database is the fallback, and an empty result
    // means no home is known.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

}  // namespace

bool MakePrivateFolder(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Fail(error, "cannot make the folder " + path + ": " + std::strerror(errno));
    // lstat judges a link at the path itself, so a symlink, even to a private folder, fails the
    // S_ISDIR test.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return Fail(error, "cannot read the folder " + path + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return Fail(error, path + " is not a folder");
    if (st.st_uid != getuid())
        return Fail(error, "the folder " + path + " belongs to another user (uid " +
                               std::to_string(st.st_uid) + ")");
    // Any group or other permission bit fails; a folder of mode 0755, for example, is reported as
    // "mode 0755" with the demand for 0700.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return Fail(error, "the folder " + path + " is open to other users (mode " + mode +
                               "; it must be 0700)");
    }
    return true;
}

std::string UserRuntimeFolder(std::string* error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == getuid())
        return runtime;
    std::string cache;
    // A relative XDG_CACHE_HOME is ignored and ~/.cache is used instead.
    if (const char* given = std::getenv("XDG_CACHE_HOME"); given && *given == '/') {
        cache = given;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) {
            Fail(error, "neither XDG_RUNTIME_DIR nor a home folder is known");
            return {};
        }
        cache = home + "/.cache";
    }
    // The cache folder itself is the user's; only ours inside it is made here.
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
        Fail(error, "cannot make the folder " + cache + ": " + std::strerror(errno));
        return {};
    }
    const std::string folder = cache + "/quillan";
    return MakePrivateFolder(folder, error) ? folder : std::string();
}

}  // namespace win32
