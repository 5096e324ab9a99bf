#pragma once

#include "engine/main_link.h"
#include "engine/settings.h"
#include "platform/owl/applicat.h"
#include "tests/support/test_env.h"

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace framefakes {

// Records what actions hand to the main window; installs itself while it
// lives.
class TRecordingLink : public TMainWindowLink {
public:
    TRecordingLink() { SetMainWindowLink(this); }
    ~TRecordingLink() override { SetMainWindowLink(nullptr); }

    void SetStatusText(const std::string& text) override {
        {
            std::lock_guard<std::mutex> guard(Lock);
            StatusLines.push_back(text);
        }
        if (OnStatusLine)
            OnStatusLine(text);
    }
    void SetProgress(int percent) override {
        std::lock_guard<std::mutex> guard(Lock);
        Gauge.push_back(percent);
    }
    void SetErrorBarText(const std::string& line) override {
        std::lock_guard<std::mutex> guard(Lock);
        ErrorBar.push_back(line);
    }
    void UpdateTrayIcon(int operation, int kind, const std::optional<std::string>& tip) override {
        std::lock_guard<std::mutex> guard(Lock);
        if (operation == TrayModify && kind == TrayIconProgram && tip)
            TrayTips.push_back(*tip);
    }
    bool PostSetWallpaper() override {
        std::lock_guard<std::mutex> guard(Lock);
        ++WallpaperPosts;
        return true;
    }

    std::mutex Lock;
    std::vector<std::string> StatusLines;
    std::vector<int> Gauge;
    std::vector<std::string> ErrorBar;
    std::vector<std::string> TrayTips;
    int WallpaperPosts = 0;
    // Runs after each status line is recorded (UI thread).
    std::function<void(const std::string&)> OnStatusLine;
};

// The application object the status windows pump through, a log file and
// no message boxes from reports unless a test asks for them.
struct TActionEnvironment {
    TActionEnvironment() : App(std::make_unique<owl::TApplication>("quillan-test")) {
        LogPath = testenv::TempPath("quillan.log");
        AppSettings().LogFilename.Set(LogPath);
        AppSettings().IgnoreErrors.Set(false);
    }
    ~TActionEnvironment() { AppSettings().LogFilename.Set(""); }

    std::string Log() const {
        std::ifstream in(LogPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<owl::TApplication> App;
    std::string LogPath;
};

}  // namespace framefakes
