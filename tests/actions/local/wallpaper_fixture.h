/*
 * Shared fixtures for wallpaper action tests. Encode and Photo make picture bytes in memory, and
 * ReadRequest lets a scripted server consume one HTTP request before replying. WallpaperJobTest
 * puts actions into a job that TJob::Run drives, with a private Windows directory exported as
 * QUILLAN_WINDIR and a timer hook that records each interval. It also keeps usage counters and a
 * recording main-window link, whose status lines, wallpaper posts and leftover ".part" files the
 * tests inspect afterwards. WebServer starts one lighttpd for the process on first use and serves
 * files written under its root.
 */
#pragma once

#include "actions/frame/action_frame.h"
#include "actions/frame/action_window.h"
#include "actions/local/kinds.h"
#include "actions/local/wallpaper_window.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "platform/files/opener.h"
#include "platform/win32/msgbox.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/actions/ftp/direct_connect.h"
#include "tests/netclient/test_servers.h"
#include "tests/platform/picture/bitmap_check.h"
#include "tests/platform/picture/gif_writer.h"
#include "tests/support/test_env.h"
#include "tests/support/usage_counts.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wallpapertest {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Saves the image into an in-memory buffer, in the given Qt format at quality 90, and returns the
// bytes, so a test can serve a JPEG or PNG without touching disk.
inline std::string Encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes.toStdString();
}

// A picture of many colours (24-bit once converted).
inline QImage Photo(int width, int height) {
    // Red follows x, green follows y and blue mixes both, so the picture keeps many distinct
    // colours; at width 300, x = 299 gives red 299 * 255 / 300 = 254.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x * 7 + y * 3) & 0xFF));
    return image;
}

// One reply of a scripted web server: the request is read, then the script
// writes what it likes.
inline std::string ReadRequest(int fd) {
    // Reads lines until the blank line that ends the header and returns the first one, the request
    // line; an empty string from ReadLine ends the loop as well.
    std::string first;
    for (;;) {
        std::string line = nettest::ReadLine(fd);
        if (first.empty())
            first = line;
        if (line.empty() || line == "\r\n" || line == "\n")
            return first;
    }
}

// A job holding one wallpaper action, run through TJob::Run with the step
// timer cut to 1 ms, a private Windows directory and a recording main window.
class WallpaperJobTest : public ::testing::Test {
public:
    // Clears the job host and the FTP connection globals that an earlier test may have left. The
    // timer hook goes in before any action runs, so the first interval is recorded too.
    void SetUp() override {
        RegisterLocalActionKinds();
        RegisterActionKind<ftptest::TDirectConnect>(1);
        RegisterActionKind<ftptest::TNoDisconnect>(2);
        SetJobHost(nullptr);
        ActiveConnection = nullptr;
        ActiveDisconnect = nullptr;
        ConnectedByJob = 0;
        // The hook keeps each interval a step asks for and answers 1; the lock is shared with the
        // test's reads of Intervals.
        PreviousHook = SetActionTimerHook([this](win32::UINT_PTR, win32::UINT ms) {
            std::lock_guard<std::mutex> guard(IntervalLock);
            Intervals.push_back(ms);
            return win32::UINT(1);
        });
        WinDir = testenv::TempPath("windows");
        fs::create_directories(WinDir);
        ::setenv("QUILLAN_WINDIR", WinDir.c_str(), 1);
        // The counters start at zero and receive the usage counts through CountUsageInto, so
        // Counters[n] tells how often slot n was counted in this test.
        Counters.fill(0);
        testsupport::CountUsageInto(Counters);
        Job = std::make_unique<TJob>(1);
        Job->Description.Set("Wallpaper test");
    }
    // The job goes first, while the hooks and the Windows directory still exist for its actions.
    // Then the usage counter and the former timer hook are restored, and the directory is removed
    // with errors ignored.
    void TearDown() override {
        Job.reset();
        SetUsageCounter(nullptr);
        SetActionTimerHook(PreviousHook);
        ::unsetenv("QUILLAN_WINDIR");
        ::unsetenv("QUILLAN_WEATHER_HOST");
        std::error_code ignored;
        fs::remove_all(WinDir, ignored);
    }

    template <class Kind>
    Kind& Add(short type) {
        // The job owns the action; the returned reference stays valid until Job->Actions is
        // cleared.
        auto action = CreateJobAction(type, Job->KeyPath(), 1);
        Kind* kind = dynamic_cast<Kind*>(action.get());
        Job->Actions.push_back(std::move(action));
        return *kind;
    }

    short Run() { return Job->Run(nullptr); }

    Strings StatusLines() {
        std::lock_guard<std::mutex> guard(Link.Lock);
        return Link.StatusLines;
    }
    bool Saw(const std::string& line) {
        const Strings lines = StatusLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The steps appear in this order (others may come between).
    void ExpectInOrder(const Strings& steps) {
        // Each search starts at the previous match, so with lines A, x, B the steps A, B pass and
        // B, A fail.
        const Strings lines = StatusLines();
        auto at = lines.begin();
        for (const std::string& step : steps) {
            at = std::find(at, lines.end(), step);
            ASSERT_NE(at, lines.end()) << "missing or out of order: " << step;
        }
    }
    int Posts() {
        std::lock_guard<std::mutex> guard(Link.Lock);
        return Link.WallpaperPosts;
    }
    std::string File(const std::string& name) const { return WinDir + "/" + name; }
    // The files a run left beside the names it writes, whatever their names.
    Strings LeftBeside() const {
        // Any name holding ".part" counts, so an unfinished download's file is found whatever
        // follows it.
        Strings left;
        for (const auto& entry : fs::directory_iterator(WinDir))
            if (entry.path().filename().string().find(".part") != std::string::npos)
                left.push_back(entry.path().filename().string());
        return left;
    }
    // Whether a download's file beside `name` is there.
    bool HasFileBeside(const std::string& name) const {
        for (const auto& entry : fs::directory_iterator(WinDir))
            if (files::IsBesideName(entry.path().filename().string(), name))
                return true;
        return false;
    }
    // The bitmap is the picture Qt decodes from the bytes.
    void ExpectWallpaperOf(const std::string& pictureBytes, int bitCount) {
        // Decodes the served bytes with Qt and compares quillan.bmp in the Windows directory to
        // them at the given bit depth.
        QImage expected;
        ASSERT_TRUE(expected.loadFromData(QByteArray::fromStdString(pictureBytes)));
        bitmaptest::ExpectBitmapMatches(bitmaptest::ReadAll(File("quillan.bmp")), expected,
                                        bitCount);
    }

    framefakes::TActionEnvironment Env;
    framefakes::TRecordingLink Link;
    win32::MessageBoxRecorder Boxes;
    std::unique_ptr<TJob> Job;
    std::string WinDir;
    std::array<std::uint16_t, 31> Counters{};
    std::mutex IntervalLock;
    // Every interval the timer hook saw, in order; read under IntervalLock.
    std::vector<win32::UINT> Intervals;
    TTimerIntervalHook PreviousHook;
};

// lighttpd serving the test's files, shared by the tests of one suite.
class WebServer {
public:
    // The function-local static starts the server on first use and keeps it until exit. Why()
    // holds the start error, and is empty when the server is running.
    static WebServer& Get() {
        static WebServer server;
        return server;
    }
    const std::string& Why() const { return Why_; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(Server.Port()); }
    // Creates any folders the path needs under the server's root before writing, so a test can
    // serve from any path.
    void Put(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(Server.Root() + path).parent_path());
        nettest::WriteFile(Server.Root() + path, bytes);
    }

private:
    WebServer() { Why_ = Server.Start(); }
    nettest::LighttpdServer Server;
    std::string Why_;
};

}  // namespace wallpapertest
