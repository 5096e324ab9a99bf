/*
 * Tests the installed layout and the package. The suite installs the build once with cmake
 * --install into a temporary DESTDIR. The tests then check the exact file set, the executable bits
 * and icon sizes, and that the desktop entry and metainfo pass their validators. They also check
 * that the manual pages render without warnings and carry no gzip name or time. Finally they run
 * the installed program headless on a job stored beforehand and compare the Debian package's
 * contents, dependencies and lintian result.
 */
#include "actions/local/kinds.h"
#include "actions/local/log_entry.h"
#include "app/program_names.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "tests/platform/archive/hostile.h"
#include "tests/support/child_process.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using archivetest::Quoted;
using archivetest::Shell;
using Names = std::set<std::string>;

constexpr const char* AppId = "example.merrowind.quillan";
constexpr int IconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Returns the whole file as bytes. If the file cannot be opened, the result is empty.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What an installation under `prefix` holds, besides the folders.
Names Expected(const std::string& prefix) {
    Names names = {prefix + "/bin/quillan", prefix + "/bin/shutter",
                   prefix + "/share/applications/" + AppId + ".desktop",
                   prefix + "/share/metainfo/" + AppId + ".metainfo.xml",
                   prefix + "/share/man/man1/quillan.1.gz", prefix + "/share/man/man1/shutter.1.gz",
                   prefix + "/share/doc/quillan/copyright", prefix + "/share/quillan/quillan.help"};
    for (int size : IconSizes) {
        const std::string dimensions = std::to_string(size) + "x" + std::to_string(size);
        names.insert(prefix + "/share/icons/hicolor/" + dimensions + "/apps/" + AppId + ".png");
    }
    return names;
}

Names FilesBelow(const std::string& root) {
    Names names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders are skipped, and each path becomes relative to the root with a leading slash, so
        // it compares with Expected("/usr/local").
        if (!entry.is_directory())
            names.insert("/" + fs::relative(entry.path(), root).string());
    }
    return names;
}

// Width and height from a PNG's header chunk; 0 when it is no PNG.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& path) {
    const std::string data = Read(path);
    // Needs 24 bytes: the 8-byte signature, the 4-byte chunk length and "IHDR", then the width at
    // 16 and the height at 20.
    if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        data.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto number = [&data](size_t at) {
        std::uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(data[at + i]);
        return value;
    };
    return {number(16), number(20)};
}

// The value of a key of the desktop entry's main group.
std::string EntryValue(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind at position 0 tests for a prefix only. The first line with "key=" wins, and no
        // match gives "".
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "";
}

// Installed once for all the tests of the suite.
class InstallTest : public ::testing::Test {
protected:
    // Installs once per suite. The exit code and output are kept, so each test's SetUp fails and
    // shows the output rather than testing a partial install.
    static void SetUpTestSuite() {
        Root = testenv::TempPath("destdir");
        InstallOutput.clear();
        InstallExit = Shell("DESTDIR=" + Quoted(Root) + " cmake --install " +
                                Quoted(QUILLAN_BUILD_DIR) + " --prefix /usr/local",
                            &InstallOutput);
    }
    void SetUp() override { ASSERT_EQ(InstallExit, 0) << InstallOutput; }

    static std::string Installed(const std::string& path) { return Root + "/usr/local" + path; }

    static inline std::string Root;
    static inline std::string InstallOutput;
    static inline int InstallExit = -1;
};

TEST_F(InstallTest, PutsEveryFileInPlaceAndNothingElse) {
    EXPECT_EQ(FilesBelow(Root), Expected("/usr/local"));
    for (const char* program : {"/bin/quillan", "/bin/shutter"}) {
        // Others' execute bit, so any user can run the installed program.
        const auto status = fs::status(Installed(program));
        EXPECT_NE(status.permissions() & fs::perms::others_exec, fs::perms::none) << program;
    }
    for (int size : IconSizes) {
        const std::string dimensions = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(PngSize(Installed("/share/icons/hicolor/" + dimensions + "/apps/" + AppId + ".png")),
                  std::make_pair(std::uint32_t(size), std::uint32_t(size)))
            << dimensions;
    }
}

TEST_F(InstallTest, DesktopEntryAndMetainfoValidate) {
    const std::string entry = Installed(std::string("/share/applications/") + AppId + ".desktop");
    const std::string metainfo = Installed(std::string("/share/metainfo/") + AppId + ".metainfo.xml");
    std::string output;
    // An empty output also rules out warnings, which do not change the exit code.
    EXPECT_EQ(Shell("desktop-file-validate " + Quoted(entry), &output), 0) << output;
    EXPECT_EQ(output, "");
    EXPECT_EQ(Shell("appstreamcli validate --no-net " + Quoted(metainfo), &output), 0) << output;

    // The dock groups the running window with its entry by the class of
    // the window's WM_CLASS.
    const std::string text = Read(entry);
    EXPECT_EQ(EntryValue(text, "StartupWMClass"), MainWindowClassName);
    EXPECT_EQ(EntryValue(text, "Exec"), "quillan");
    EXPECT_EQ(EntryValue(text, "Icon"), AppId);
    EXPECT_EQ(EntryValue(text, "Categories"), "Utility;");
    EXPECT_NE(Read(metainfo).find(std::string("<launchable type=\"desktop-id\">") + AppId +
                                  ".desktop</launchable>"),
              std::string::npos);
}

// The manual pages render without a complaint and name what a user types;
// the copyright file is in the machine-readable format with a notice.
TEST_F(InstallTest, ManualPagesAndCopyrightRead) {
    struct Page {
        const char* name;
        std::vector<std::string> mentions;
    };
    const Page pages[] = {{"quillan", {"-run:", "-unregister", "QUILLAN_REGISTRY", "shutter"}},
                          {"shutter", {"EXIT STATUS", "WM_CLASS", "quillan"}}};
    for (const Page& page : pages) {
        const std::string file = Installed("/share/man/man1/" + std::string(page.name) + ".1.gz");
        std::string output;
        // Warnings of the formatter go to standard error, which Shell keeps.
        ASSERT_EQ(Shell("(zcat " + Quoted(file) +
                            " | LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -Tutf8 - 2>&1 >/dev/null)",
                        &output),
                  0);
        EXPECT_EQ(output, "") << page.name;
        // col -b strips the overstrike sequences, so each mention is matched as plain text.
        ASSERT_EQ(Shell("zcat " + Quoted(file) + " | LC_ALL=C.UTF-8 MANWIDTH=80 man -l -Tutf8 - | col -b",
                        &output),
                  0);
        for (const std::string& mention : page.mentions)
            EXPECT_NE(output.find(mention), std::string::npos) << page.name << ": " << mention;
        // gzip -9n: no name and no time in the header (bytes 4 to 9: flags
        // then time).
        const std::string data = Read(file);
        ASSERT_GE(data.size(), 10u);
        // Byte 3 is the gzip flag byte, and 0x08 marks a stored file name.
        EXPECT_EQ(data[3] & 0x08, 0) << page.name << " carries a file name";
        // Bytes 4 to 7 are the gzip modification time, which must be all zero.
        EXPECT_EQ(data.substr(4, 4), std::string(4, '\0')) << page.name << " carries a time";
    }
    const std::string copyright = Read(Installed("/share/doc/quillan/copyright"));
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/", 0),
              0u);
    EXPECT_NE(copyright.find("\nCopyright: 2"), std::string::npos) << copyright;
}

// The installed program, headless with a private store, runs a job named on
// its command line and closes in order on SIGTERM.
TEST_F(InstallTest, InstalledProgramRunsAJobByName) {
    const std::string log = testenv::TempPath("installed.log");
    const std::string message = "installed copy ran its job";
    {
        // Registering the local kinds lets CreateJobAction build kind 24 as a log entry.
        RegisterLocalActionKinds();
        TAppSettings& settings = AppSettings();
        settings.NoSplash.Set(true);
        settings.Survey01.Set("REFUSED");
        settings.LogFilename.Set(log);
        settings.Flush();
        TJob job(0x0135);
        job.Description.Set("Install Check");
        auto action = CreateJobAction(24, job.KeyPath(), 0x40);
        auto* entry = dynamic_cast<TJobAction_LogEntry*>(action.get());
        ASSERT_NE(entry, nullptr);
        entry->Message = message;
        job.Actions.push_back(std::move(action));
        job.SaveToRegistry();
        ExitAppSettings();
    }
    const std::string runtime = testenv::TempPath("runtime");
    fs::create_directories(runtime);
    // Owner-only permissions, as XDG expects of a runtime directory.
    fs::permissions(runtime, fs::perms::owner_all);
    testenv::ChildProcess quillan(
        "/bin/sh", {"-c", "echo $$; XDG_RUNTIME_DIR=" + Quoted(runtime) +
                              " QT_QPA_PLATFORM=offscreen exec " +
                              Quoted(Installed("/bin/quillan")) + " '-run:Install Check' 2>&1"});
    const auto pid = quillan.ReadLine(10s);
    ASSERT_TRUE(pid.has_value());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (Read(log).find(message) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        // The program's output, read while waiting, also paces the loop.
        quillan.ReadLine(200ms);
    }
    EXPECT_NE(Read(log).find(message), std::string::npos) << Read(log);
    ASSERT_EQ(kill(std::stoi(*pid), SIGTERM), 0);
    // A clean shutdown on SIGTERM is expected to exit with status 0.
    EXPECT_EQ(quillan.Wait(10s), 0);
}

TEST_F(InstallTest, DebianPackageHoldsTheSameFilesUnderUsr) {
    const std::string folder = testenv::TempPath("package");
    std::string output;
    ASSERT_EQ(Shell("cpack -G DEB -B " + Quoted(folder) + " --config " +
                        Quoted(std::string(QUILLAN_BUILD_DIR) + "/CPackConfig.cmake"),
                    &output),
              0)
        << output;
    std::string package;
    // If the folder holds several .deb files, the last one listed is taken.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".deb")
            package = entry.path().string();
    }
    ASSERT_FALSE(package.empty()) << output;
    EXPECT_EQ(fs::path(package).filename().string().rfind("quillan_", 0), 0u) << package;

    ASSERT_EQ(Shell("dpkg-deb --fsys-tarfile " + Quoted(package) +
                        " | tar -t | grep -v '/$' | sed 's|^\\.||'",
                    &output),
              0);
    Names listed;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        listed.insert(line);
    Names expected = Expected("/usr");
    // The package also holds a compressed changelog that the install does not.
    expected.insert("/usr/share/doc/quillan/changelog.gz");
    EXPECT_EQ(listed, expected) << output;

    // The libraries it links are found by dpkg-shlibdeps, not listed by hand.
    ASSERT_EQ(Shell("dpkg-deb -f " + Quoted(package) + " Depends", &output), 0);
    for (const char* library : {"libqt6widgets6", "libarchive13", "libsqlite3-0", "libc6"})
        EXPECT_NE(output.find(library), std::string::npos) << library << " in " << output;

    // What a distribution's archive would reject or complain of: no error
    // and no warning.
    EXPECT_EQ(Shell("lintian --fail-on error,warning " + Quoted(package), &output), 0) << output;
    // The exit code alone is not trusted, so error and warning tags are also searched for in the
    // output.
    EXPECT_EQ(output.find("E: "), std::string::npos) << output;
    EXPECT_EQ(output.find("W: "), std::string::npos) << output;
}

}  // namespace
