// Setting the wallpaper: which programs each desktop gets, and the programs
// really run (a recorder in place of the desktop's own, never the real one).
#include "platform/win32/process/wallpaper.h"

#include "platform/win32/process/process.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using win32::TArgv;

struct DesktopCase {
    const char* Desktop;
    std::set<std::string> Installed;
    std::vector<TArgv> Commands;
    bool ListsXfce;
};

// Each case gives PlanWallpaper a desktop name and a lookup that answers yes only for the programs
// in Installed, so no program is run and the whole plan is compared. GNOME-style desktops get two
// gsettings commands (light and dark URI), and XFCE gets only the listing command with ListsXfce
// set. When the desktop's program is absent, feh is used, and with nothing installed the plan is
// empty.
TEST(WallpaperPlanTest, EachDesktopGetsItsOwnSetting) {
    const std::string path = "/home/u/.local/share/quillan/quillan.bmp";
    const std::string uri = "file:///home/u/.local/share/quillan/quillan.bmp";
    const std::vector<DesktopCase> cases = {
        {"ubuntu:GNOME", {"gsettings"},
         {{"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri},
          {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri}},
         false},
        {"Budgie:GNOME", {"gsettings"},
         {{"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri},
          {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri}},
         false},
        {"X-Cinnamon", {"gsettings"},
         {{"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", uri}}, false},
        {"MATE", {"gsettings"},
         {{"gsettings", "set", "org.mate.background", "picture-filename", path}}, false},
        {"XFCE", {"xfconf-query"}, {{"xfconf-query", "-c", "xfce4-desktop", "-l"}}, true},
        {"KDE", {"plasma-apply-wallpaperimage"}, {{"plasma-apply-wallpaperimage", path}}, false},
        {"LXQt", {"pcmanfm-qt"}, {{"pcmanfm-qt", "--set-wallpaper=" + path}}, false},
        {"LXDE", {"pcmanfm"}, {{"pcmanfm", "--set-wallpaper=" + path}}, false},
        {"i3", {"feh", "xwallpaper"}, {{"feh", "--no-fehbg", "--bg-fill", path}}, false},
        {"", {"xwallpaper"}, {{"xwallpaper", "--zoom", path}}, false},
        // A desktop whose own program is missing falls back to feh.
        {"GNOME", {"feh"}, {{"feh", "--no-fehbg", "--bg-fill", path}}, false},
        {"GNOME", {}, {}, false},
    };
    for (const DesktopCase& c : cases) {
        // Labels any failure with the desktop, since several rows share one.
        SCOPED_TRACE(c.Desktop);
        // The empty second argument means no named command; the lambda reads c by reference, which
        // is valid for this iteration.
        const win32::TWallpaperPlan plan = win32::PlanWallpaper(
            path, "", c.Desktop, [&](const std::string& name) { return c.Installed.count(name) > 0; });
        EXPECT_EQ(plan.Commands, c.Commands);
        EXPECT_EQ(plan.ListsXfceProperties, c.ListsXfce);
    }
    // The named command wins over any desktop, the path its one argument.
    const win32::TWallpaperPlan named =
        win32::PlanWallpaper("/a b/w.bmp", "/opt/set wallpaper", "GNOME", [](auto&) { return true; });
    EXPECT_EQ(named.Commands, (std::vector<TArgv>{{"/opt/set wallpaper", "/a b/w.bmp"}}));
    // A path with blanks is escaped in the URI.
    EXPECT_EQ(win32::PlanWallpaper("/a b/w.bmp", "", "GNOME", [](auto&) { return true; })
                  .Commands[0][4],
              "file:///a%20b/w.bmp");
}

// Only lines ending exactly in /last-image are kept, in listing order: color-style and
// last-image-x are dropped, and a monitor name like HDMI-1 passes.
TEST(WallpaperPlanTest, XfceSetsEveryLastImageItLists) {
    const std::string listing =
        "/backdrop/screen0/monitor0/workspace0/color-style\n"
        "/backdrop/screen0/monitor0/workspace0/last-image\n"
        "/backdrop/screen0/monitorHDMI-1/workspace1/last-image\n"
        "/backdrop/screen0/monitor0/workspace0/last-image-x\n";
    EXPECT_EQ(win32::XfceLastImageCommands(listing, "/w.bmp"),
              (std::vector<TArgv>{
                  {"xfconf-query", "-c", "xfce4-desktop", "-p",
                   "/backdrop/screen0/monitor0/workspace0/last-image", "-s", "/w.bmp"},
                  {"xfconf-query", "-c", "xfce4-desktop", "-p",
                   "/backdrop/screen0/monitorHDMI-1/workspace1/last-image", "-s", "/w.bmp"}}));
}

// The programs run in the background and are collected; the call returns
// at once.
class WallpaperRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder for the recorder scripts and the record file.
        Folder = testenv::TempPath("wallpaper-run");
        std::filesystem::create_directories(Folder);
        Record = Folder + "/calls";
        // The hook may be called from the thread that collects the programs, so it locks. The
        // tests below expect its argument to equal the number of programs run: 1 for the named
        // command, 3 for XFCE's listing plus two sets.
        win32::SetWallpaperDoneHook([this](int run) {
            std::lock_guard<std::mutex> guard(Lock);
            Runs.push_back(run);
            Done.notify_all();
        });
        // getenv can return null; an empty string is saved instead, so TearDown can always call
        // setenv.
        SavedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    void TearDown() override {
        // The hook captures this, so it is cleared before the fixture goes; the variables are
        // restored so later tests see the usual environment.
        win32::SetWallpaperDoneHook(nullptr);
        ::unsetenv("QUILLAN_WALLPAPER_COMMAND");
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::setenv("PATH", SavedPath.c_str(), 1);
        std::filesystem::remove_all(Folder);
    }
    // A program that appends its arguments, one line per call, to the record.
    std::string Recorder(const std::string& name, const std::string& extra = "") {
        // The file name may hold blanks ("set wallpaper").
        const std::string path = Folder + "/" + name;
        // The stream is a temporary, closed at the end of the statement, before chmod. extra runs
        // first and may exit before the echo; the record path is single-quoted so blanks in it
        // stay one word.
        std::ofstream(path) << "#!/bin/sh\n" << extra << "echo \"$*\" >> '" << Record << "'\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    int WaitForRun() {
        std::unique_lock<std::mutex> guard(Lock);
        // Waits up to 20 seconds for the first run; on a timeout both this check and the caller's
        // compare against -1 fail.
        EXPECT_TRUE(Done.wait_for(guard, std::chrono::seconds(20), [this] { return !Runs.empty(); }));
        return Runs.empty() ? -1 : Runs.back();
    }
    std::string Calls() {
        std::ifstream in(Record);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string Folder, Record, SavedPath;
    std::mutex Lock;
    std::condition_variable Done;
    std::vector<int> Runs;
};

// The named command is taken from the environment; "$*" prints the one argument, blank included.
TEST_F(WallpaperRunTest, TheNamedCommandGetsThePath) {
    ::setenv("QUILLAN_WALLPAPER_COMMAND", Recorder("set wallpaper").c_str(), 1);
    EXPECT_TRUE(win32::SystemParametersInfo(win32::SPI_SETDESKWALLPAPER, 0, "/x y/quillan.bmp",
                                            win32::SPIF_UPDATEINIFILE));
    EXPECT_EQ(WaitForRun(), 1);
    EXPECT_EQ(Calls(), "/x y/quillan.bmp\n");
}

// PATH holds only the folder, so the recorder is the only xfconf-query found. Its -l branch prints
// two properties and exits before the echo, so only the two set calls reach the record, while the
// hook still counts three runs.
TEST_F(WallpaperRunTest, XfceListsThenSetsEachProperty) {
    ::setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    ::setenv("PATH", Folder.c_str(), 1);
    Recorder("xfconf-query",
             "case \"$*\" in *-l) echo /backdrop/screen0/monitor0/workspace0/last-image;"
             " echo /backdrop/screen0/monitor1/workspace0/last-image; exit 0;; esac\n");
    EXPECT_TRUE(win32::SystemParametersInfo(win32::SPI_SETDESKWALLPAPER, 0, "/w.bmp", 0));
    EXPECT_EQ(WaitForRun(), 3);
    EXPECT_EQ(Calls(),
              "-c xfce4-desktop -p /backdrop/screen0/monitor0/workspace0/last-image -s /w.bmp\n"
              "-c xfce4-desktop -p /backdrop/screen0/monitor1/workspace0/last-image -s /w.bmp\n");
}

TEST_F(WallpaperRunTest, NoWayIsReportedAtOnce) {
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    ::setenv("PATH", Folder.c_str(), 1);
    // Cleared first, so the code read back can only come from this call.
    win32::SetLastError(0);
    // No gsettings or fallback program exists on this PATH, so the call fails at once instead of
    // running anything in the background.
    EXPECT_FALSE(win32::SystemParametersInfo(win32::SPI_SETDESKWALLPAPER, 0, "/w.bmp", 0));
    EXPECT_EQ(win32::GetLastError(), win32::DWORD(win32::ERROR_FILE_NOT_FOUND));
    // The action code 0x15 is refused with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(win32::SystemParametersInfo(0x15, 0, "/w.bmp", 0));
    EXPECT_EQ(win32::GetLastError(), win32::DWORD(win32::ERROR_INVALID_PARAMETER));
}

}  // namespace
