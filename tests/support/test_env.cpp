#include "tests/support/test_env.h"

#include "platform/win32/registry/registry.h"
#include "tests/support/process_folders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace testenv {

namespace {

std::string MakeTempDir() {
    // Named for this process, so the run removes it should the process be killed.
    std::string path = MakeProcessFolder(FolderBase("TMPDIR"), "quillan-test");
    if (path.empty())
        throw std::runtime_error("cannot create a temporary folder");
    return path;
}

struct TempDirOwner {
    std::string path = MakeTempDir();
    pid_t owner = getpid();
    ~TempDirOwner() {
        // A forked child must not remove its parent's folder.
        if (getpid() != owner) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

TempDirOwner& Owner() {
    static TempDirOwner owner;
    return owner;
}

std::vector<std::function<void()>>& Forgetters() {
    static std::vector<std::function<void()>> forgetters;
    return forgetters;
}

// What one test saved must not decide the next one's verdict when a binary
// runs them all in one process.
class StorePerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        for (const auto& forget : Forgetters())
            forget();
        UseFreshStore();
    }
};

}  // namespace

const std::string& TempDir() { return Owner().path; }

std::string TempPath(const std::string& name) {
    static std::atomic<int> counter{0};
    return TempDir() + "/" + std::to_string(++counter) + "-" + name;
}

std::string SourceDir() {
    const char* dir = std::getenv("QUILLAN_TEST_SOURCE_DIR");
    return dir ? dir : ".";
}

bool ServersRequired() {
    const char* value = std::getenv("QUILLAN_REQUIRE_SERVERS");
    return value && *value && std::string(value) != "0";
}

bool ForgetBetweenTests(std::function<void()> forget) {
    Forgetters().push_back(std::move(forget));
    return true;
}

void UseFreshStore() {
    win32::RegistryClose();
    setenv("QUILLAN_REGISTRY", TempPath("registry.db").c_str(), 1);
}

void SetUp() {
    UseFreshStore();
    // What the programs a test runs leave in the temporary folder (lintian's
    // caches, Qt's runtime folder where none is set) goes with the test's own.
    setenv("TMPDIR", TempDir().c_str(), 1);
    ::testing::UnitTest::GetInstance()->listeners().Append(new StorePerTest);
    std::string runtime = TempDir() + "/runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (TempDir() + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (TempDir() + "/data").c_str(), 1);
}

}  // namespace testenv
