#pragma once

#include "tests/support/child_process.h"
#include "tests/support/test_env.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace testenv {

// A small tmpfs that only this test sees: mounted in a mount namespace of its
// own by a helper that holds it while the object lives, and reached through
// the helper's /proc/<pid>/root, so the machine's mounts never change. Needs
// root; Ready() says whether it could be made.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& name, int kibibytes) {
        if (geteuid() != 0)
            return;
        const std::string mountPoint = TempPath(name);
        std::filesystem::create_directories(mountPoint);
        Helper = std::make_unique<ChildProcess>(
            "/usr/bin/unshare",
            std::vector<std::string>{
                "-m", "--propagation", "private", "sh", "-c",
                "mount -t tmpfs -o size=" + std::to_string(kibibytes) +
                    "k tmpfs \"$0\" && echo $$ && exec sleep 600",
                mountPoint});
        const auto pid = Helper->ReadLine(std::chrono::seconds(10));
        if (pid && !pid->empty())
            Root = "/proc/" + *pid + "/root" + mountPoint + "/";
    }

    bool Ready() const { return !Root.empty(); }
    // The disk's top folder, with its trailing slash.
    const std::string& Path() const { return Root; }

private:
    std::unique_ptr<ChildProcess> Helper;
    std::string Root;
};

}  // namespace testenv
