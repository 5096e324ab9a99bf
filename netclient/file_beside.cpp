#include "netclient/file_beside.h"

#include <cerrno>
#include <cstdio>

bool CreateFileBeside(const std::string& target, std::string& path, int& error) {
    error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = target + ".part" + (attempt ? std::to_string(attempt) : std::string());
        if (std::FILE* file = std::fopen(path.c_str(), "wbx")) {
            std::fclose(file);
            return true;
        }
        error = errno;
        if (error != EEXIST)
            return false;
    }
    return false;
}
