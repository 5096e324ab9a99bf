// A bench's own folder under the temporary folder, holding its registry so
// that the user's is never touched. It goes at exit, after what the
// program's end still writes there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace benchsupport {

inline const std::string& PrivateFolder(const std::string& name) {
    static const std::string folder = [&] {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("quillan-bench-" + name + "-" + std::to_string(getpid())))
                                     .string();
        std::filesystem::create_directories(path);
        setenv("QUILLAN_REGISTRY", (path + "/registry.db").c_str(), 1);
        return path;
    }();
    static const bool removed = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }) == 0;
    (void)removed;
    return folder;
}

}  // namespace benchsupport
