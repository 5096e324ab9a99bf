// The weather map wallpaper run end to end through TJob::Run: against
// lighttpd for what a server does, and scripted peers for what it never does.
#include "actions/local/weather_map.h"

#include "actions/local/wallpaper_tables.h"
#include "actions/local/weather_map_window.h"
#include "netclient/http_download.h"
#include "tests/actions/local/wallpaper_fixture.h"
#include "tests/support/test_users.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_env.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace wallpapertest;

// Weather map tests over the shared job fixture; the host the action contacts comes from
// QUILLAN_WEATHER_HOST, which TearDown unsets.
class WeatherTest : public WallpaperJobTest {
public:
    // Adds a type-26 weather map action to the job and points it at url, a path on the host set by
    // UseHost.
    TJobAction_WeatherMap& Map(const std::string& url) {
        TJobAction_WeatherMap& map = Add<TJobAction_WeatherMap>(26);
        map.URL = url;
        return map;
    }
    void UseHost(const std::string& host) { ::setenv("QUILLAN_WEATHER_HOST", host.c_str(), 1); }
};

TEST_F(WeatherTest, MapsOfEachFormatBecomeTheWallpaper) {
    WebServer& web = WebServer::Get();
    if (!web.Why().empty())
        QUILLAN_SKIP_WITHOUT_SERVER(web.Why());
    struct Case {
        const char* Name;
        std::string Bytes;
        int BitCount;
    };
    // The GIF gives an 8-bit bitmap; the many-coloured photos give 24 bits.
    const std::vector<Case> cases = {
        {"gif", giftest::MakePatternGif(450, 284), 8},
        {"jpeg", Encode(Photo(300, 200), "JPEG"), 24},
        {"png", Encode(Photo(120, 90), "PNG"), 24},
    };
    UseHost(web.Host());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every path ends in .gif whatever its bytes are, so the map is read by its content, not
        // its name.
        const std::string path = std::string("/images/sat/map_") + c.Name + ".gif";
        web.Put(path, c.Bytes);
        // Clearing drops the previous case's action, so each run holds one map.
        Job->Actions.clear();
        TJobAction_WeatherMap& map = Map(path);
        {
            // Cleared under the link's lock, so ExpectInOrder sees only this run's lines.
            std::lock_guard<std::mutex> guard(Link.Lock);
            Link.StatusLines.clear();
        }
        EXPECT_EQ(Run(), 1);
        ExpectWallpaperOf(c.Bytes, c.BitCount);
        const std::string size = std::to_string(c.Bytes.size());
        // The transfer line carries the byte count twice; for 1234 bytes it reads "Transfered 1234
        // of 1234 bytes (100%)".
        ExpectInOrder({"Downloading The Weather Channel Map...", "Connecting...", "Reading Header...",
                       "Transfered " + size + " of " + size + " bytes (100%)",
                       "Reading downloaded weather map...", "Converting to weather wallpaper...",
                       "Removing temporary file...", "Successful..."});
        // The received map is gone once the wallpaper is made.
        EXPECT_FALSE(fs::exists(File("quillan.gif")));
        EXPECT_EQ(map.GetStatusText(), "Successful...");
        EXPECT_EQ(map.GetLastRunStatus(), 1);
        EXPECT_EQ(map.GetProgressValue(), 0);
    }
    // Three successful runs give three posts and three counts in slot 27.
    EXPECT_EQ(Posts(), 3);
    EXPECT_EQ(Counters[27], 3);
    // The first step waits a second, every later one 10 ms.
    std::lock_guard<std::mutex> guard(IntervalLock);
    ASSERT_GE(Intervals.size(), 2u);
    // The hook recorded the intervals asked for, not the 1 ms it answered.
    EXPECT_EQ(Intervals[0], 1000u);
    EXPECT_EQ(Intervals[1], 10u);
    EXPECT_EQ(Link.TrayTips.front(), "Initializing...");
}

// The server's error page is no map: it is not kept, and the wallpaper of
// the last good run stays.
TEST_F(WeatherTest, AMissingMapLeavesNoErrorPageAndKeepsTheWallpaper) {
    WebServer& web = WebServer::Get();
    if (!web.Why().empty())
        QUILLAN_SKIP_WITHOUT_SERVER(web.Why());
    UseHost(web.Host());
    nettest::WriteFile(File("quillan.bmp"), "the previous wallpaper");
    TJobAction_WeatherMap& map = Map("/images/no-such-map.gif");
    // The 404 reply ends the run with 2, and the log keeps the server's status line.
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(map.GetStatusText(), "Unable to load weather map...");
    EXPECT_NE(Env.Log().find("Server answered: HTTP/1.0 404 Not Found"), std::string::npos)
        << Env.Log();
    EXPECT_FALSE(fs::exists(File("quillan.gif")));
    // The previous bitmap's bytes are untouched.
    EXPECT_EQ(nettest::ReadFile(File("quillan.bmp")), "the previous wallpaper");
    EXPECT_EQ(Posts(), 0);
}

// A wallpaper that cannot be written names the file and the system's reason.
TEST_F(WeatherTest, AWallpaperThatCannotBeSavedSaysWhy) {
    WebServer& web = WebServer::Get();
    if (!web.Why().empty())
        QUILLAN_SKIP_WITHOUT_SERVER(web.Why());
    UseHost(web.Host());
    const std::string bytes = Encode(Photo(40, 30), "PNG");
    web.Put("/images/sat/blocked.gif", bytes);
    // A directory under the bitmap's name makes writing it fail with "Is a directory", which the
    // status quotes after the path.
    fs::create_directories(File("quillan.bmp"));
    TJobAction_WeatherMap& map = Map("/images/sat/blocked.gif");
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(map.GetStatusText(),
              "Unable to save weather wallpaper... (" + File("quillan.bmp") + ": Is a directory)");
    EXPECT_TRUE(fs::is_directory(File("quillan.bmp")));
    EXPECT_EQ(Posts(), 0);
}

// A map that cannot be stored names the file and the system's reason: its
// name is taken here by a folder, which no try replaces.
TEST_F(WeatherTest, AMapThatCannotBeStoredSaysWhy) {
    WebServer& web = WebServer::Get();
    if (!web.Why().empty())
        QUILLAN_SKIP_WITHOUT_SERVER(web.Why());
    UseHost(web.Host());
    web.Put("/images/sat/taken.gif", Encode(Photo(40, 30), "PNG"));
    const std::string map = File("quillan.gif");
    // With a directory at quillan.gif, the log shows that creating quillan.gif.part fails as well.
    fs::create_directory(map);
    TJobAction_WeatherMap& action = Map("/images/sat/taken.gif");
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(action.GetStatusText(), "Unable to open destination file...");
    EXPECT_NE(Env.Log().find("Unable to open " + map + " (Unable to create " + map +
                             ".part: Is a directory)"),
              std::string::npos)
        << Env.Log();
    EXPECT_TRUE(fs::is_directory(map));
    EXPECT_EQ(Posts(), 0);
}

TEST_F(WeatherTest, TheDefaultServiceNeverResolvesAndFailsAtOnce) {
    ::unsetenv("QUILLAN_WEATHER_HOST");
    // The default host lies under .invalid, a domain reserved never to resolve, so the run fails
    // at name lookup.
    EXPECT_NE(WeatherServiceHost().find(".invalid"), std::string::npos);
    TJobAction_WeatherMap& map = Map(WeatherMapTable[0].Path);
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(map.GetStatusText(), "Unable to connect to server...");
    EXPECT_NE(Env.Log().find("jawmadlg(101) Winsock Error 11001 (WSAHOST_NOT_FOUND)"),
              std::string::npos)
        << Env.Log();
    EXPECT_EQ(Posts(), 0);
}

// What a web server never does, each with how the run ends. Only the cases of
// a silent server wait for a small bound of silence (the log names it); the
// others end by what the server does, whatever the machine's pace.
TEST_F(WeatherTest, ScriptedPeersFaultsEndAsTheyShould) {
    // Bytes 6 to 9 of a GIF are its logical screen width and height as little-endian 16-bit
    // values; all 0xFF makes both 65535.
    const std::string gif = giftest::MakePatternGif(64, 48);
    std::string hugeGif = gif;
    hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = char(0xFF);
    struct Case {
        const char* Name;
        nettest::ScriptedServer::Script Script;
        int Result;
        std::string LastStep;
        // The default stall bound of 60 s ends no case here; only the two silent cases set 500 ms.
        int StallMs = 60000;
        const char* Cause = nullptr;  // in the log
    };
    const std::vector<Case> cases = {
        {"no length, a pause mid-body, then close",
         [&](int fd, int) {
             ReadRequest(fd);
             nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\n");
             nettest::SendAll(fd, gif.substr(0, 1000));
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             // The 300 ms pause is far under the stall bound, and the close marks the end of a
             // body that has no length.
             nettest::SendAll(fd, gif.substr(1000));
         },
         1, "Successful..."},
        {"length reached while the peer keeps the connection open",
         [&](int fd, int) {
             ReadRequest(fd);
             // A lowercase "length" and blanks before the value must still be read as the length.
             nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-length:   " +
                                      std::to_string(gif.size()) + "\r\n\r\n" + gif);
             // The recv blocks until the client closes, so success here shows the client stopped
             // at the announced length and did not wait for a close.
             char c;
             ::recv(fd, &c, 1, 0);  // until the client closes
         },
         1, "Successful..."},
        {"a header claiming 65535x65535",
         [&](int fd, int) {
             ReadRequest(fd);
             nettest::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + hugeGif);
         },
         2, "Unable to load weather map..."},
        {"a truncated picture",
         [&](int fd, int) {
             ReadRequest(fd);
             nettest::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + gif.substr(0, 900));
         },
         2, "Unable to load weather map..."},
        {"silence after the request",
         [&](int fd, int) {
             ReadRequest(fd);
             char c;
             ::recv(fd, &c, 1, 0);
         },
         2, "Unable to read header...", 500, "Timed out: no whole header within"},
        {"header lines without end",
         [&](int fd, int) {
             ReadRequest(fd);
             nettest::SendAll(fd, "HTTP/1.0 200 OK\r\n");
             // SendAll returns false once the client has closed, which ends the flood.
             while (nettest::SendAll(fd, "X-Filler: " + std::string(100, 'f') + "\r\n")) {
             }
         },
         2, "Unable to read header..."},
        {"a body a byte at a time",
         [&](int fd, int) {
             ReadRequest(fd);
             nettest::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + gif.substr(0, 10));
             // One byte per 100 ms never lets the 60 s stall bound fire; the 1500 ms body limit
             // ends the run after about fifteen more bytes.
             for (std::size_t i = 10; i < gif.size(); ++i) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 if (!nettest::SendAll(fd, gif.substr(i, 1)))
                     break;
             }
         },
         2, "Server stopped sending data...", 60000, "Timed out: the download took longer than"},
        {"a redirect page",
         [&](int fd, int) {
             ReadRequest(fd);
             // The redirect is not followed: its HTML body is what arrives, and that is no
             // picture.
             nettest::SendAll(fd, "HTTP/1.0 302 Found\r\nLocation: /elsewhere.gif\r\n\r\n"
                                  "<html>moved</html>");
         },
         2, "Unable to load weather map..."},
        {"silence in the body",
         [&](int fd, int) {
             ReadRequest(fd);
             // Only 100 of the announced 5000 bytes arrive, then silence, which the 500 ms stall
             // bound ends.
             nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" +
                                      gif.substr(0, 100));
             char c;
             ::recv(fd, &c, 1, 0);
         },
         2, "Server stopped sending data...", 500, "Timed out: no data for"},
        {"closed before the header ends",
         [&](int fd, int) {
             ReadRequest(fd);
             nettest::SendAll(fd, "HTTP/1.0 200 OK\r\n");
         },
         2, "Unable to read header..."},
        {"an announced length over 64 MiB",
         [&](int fd, int) {
             ReadRequest(fd);
             // 67108865 is 64 × 1048576 + 1, one byte over 64 MiB, so the length alone ends the
             // run before any body.
             nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 67108865\r\n\r\n");
             char c;
             ::recv(fd, &c, 1, 0);
         },
         2, "Download too large..."},
    };
    // The stall bound and the body limit are process-wide; both are saved here and put back after
    // the loop.
    const int previousStall = TWallpaperActionWnd::SetStallTimeOut(60000);
    THttpFileDownload::TLimits limits = THttpFileDownload::DefaultLimits();
    const THttpFileDownload::TLimits previousLimits = limits;
    limits.BodyMs = 1500;
    THttpFileDownload::SetDefaultLimits(limits);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TWallpaperActionWnd::SetStallTimeOut(c.StallMs);
        // A fresh peer for each case, listening on its own port.
        nettest::ScriptedServer peer(c.Script);
        UseHost("127.0.0.1:" + std::to_string(peer.Port()));
        nettest::WriteFile(File("quillan.bmp"), "the previous wallpaper");
        Job->Actions.clear();
        TJobAction_WeatherMap& map = Map("/map.gif");
        // logBefore limits the search for Cause to this run's entries.
        const std::size_t logBefore = Env.Log().size();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Run(), c.Result);
        // A hang guard, twenty times the body's limit; the step and the log
        // show which bound ended the run.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(map.GetStatusText(), c.LastStep);
        if (c.Cause) {
            EXPECT_NE(Env.Log().find(c.Cause, logBefore), std::string::npos) << Env.Log();
        }
        if (c.Result == 1) {
            ExpectWallpaperOf(gif, 8);
        } else {
            // A failed run leaves no received file and the former wallpaper.
            EXPECT_FALSE(fs::exists(File("quillan.gif")));
            EXPECT_EQ(nettest::ReadFile(File("quillan.bmp")), "the previous wallpaper");
        }
        // No ".part" file remains, whatever the outcome.
        EXPECT_EQ(LeftBeside(), Strings{});
        fs::remove(File("quillan.bmp"));
        Job->Actions.clear();
        // Waits for the script's thread to finish before the next peer starts.
        peer.Join();
    }
    THttpFileDownload::SetDefaultLimits(previousLimits);
    TWallpaperActionWnd::SetStallTimeOut(previousStall);
    // Only the first two cases succeed, so there are two posts in all.
    EXPECT_EQ(Posts(), 2);
}

// A port nobody listens on and a disk too small for the wallpaper: each is
// named in the log for what it is, and the former wallpaper stays.
TEST_F(WeatherTest, ARefusedConnectionAndAFullDiskAreNamed) {
    // Room for the received map, none for its bitmap beside it.
    testenv::SmallDisk disk("weather-disk", 192);
    // The map fits in 160 KiB; adding 400 × 300 = 120000 bytes for the 8-bit bitmap's pixels
    // passes 200 KiB. So the download succeeds and the bitmap cannot be written.
    const std::string gif = giftest::MakePatternGif(400, 300);
    ASSERT_LT(gif.size(), 160u * 1024);
    ASSERT_GT(gif.size() + 400 * 300, 200u * 1024);
    struct Case {
        const char* Name;
        bool FullDisk;
        std::string LastStep;
        std::string LogLine;
    };
    // The full-disk case changes the current folder and WinDir, so it comes last.
    const Case cases[] = {
        {"refused", false, "Unable to connect to server...",
         "jawmadlg(101) Internet -- Cannot Connect"},
        {"full disk", true, "Unable to save weather wallpaper...",
         "jawmadlg(107) There is not enough space on the disk."},
    };
    // Back to the folder the test began in, and its own Windows directory,
    // however the test ends.
    struct TBack {
        // A reference to the fixture's WinDir, so that TearDown removes the original temporary
        // folder rather than the relative one.
        std::string& WinDir;
        const std::string Before;
        // A handle on the starting folder, opened before any chdir; O_PATH is enough for fchdir.
        const int Fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Declared after disk, this object is destroyed first, so the process leaves the small
        // disk before disk is torn down.
        ~TBack() {
            if (Fd >= 0 && ::fchdir(Fd) == 0)
                ::close(Fd);
            WinDir = Before;
        }
    } back{WinDir, WinDir};
    ASSERT_GE(back.Fd, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<nettest::ScriptedServer> peer;
        if (c.FullDisk) {
            // The last case: what came before has run.
            if (!disk.Ready())
                GTEST_SKIP() << "a private tmpfs needs root";
            // The disk is reached through the helper's /proc/<pid>/root, a
            // link whose text ("/") names another folder than the kernel
            // finds, and names are walked by their links' texts: the disk
            // is made the current folder, and named from there.
            ASSERT_EQ(::chdir(disk.Path().c_str()), 0);
            // A relative name, resolved from the disk's folder, which is now current.
            WinDir = "wallpapers";
            fs::create_directory(WinDir);
            ::setenv("QUILLAN_WINDIR", WinDir.c_str(), 1);
            peer = std::make_unique<nettest::ScriptedServer>([&](int fd, int) {
                ReadRequest(fd);
                nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: " +
                                         std::to_string(gif.size()) + "\r\n\r\n" + gif);
            });
            UseHost("127.0.0.1:" + std::to_string(peer->Port()));
        } else {
            // FreePort names a port with no listener, so the connection is refused at once.
            UseHost("127.0.0.1:" + std::to_string(nettest::FreePort()));
        }
        nettest::WriteFile(File("quillan.bmp"), "the previous wallpaper");
        Job->Actions.clear();
        TJobAction_WeatherMap& map = Map("/map.gif");
        const std::size_t logged = Env.Log().size();
        EXPECT_EQ(Run(), 2);
        // A save names the file and the system's reason after the step.
        EXPECT_EQ(map.GetStatusText().substr(0, c.LastStep.size()), c.LastStep);
        if (c.FullDisk) {
            EXPECT_EQ(map.GetStatusText(), c.LastStep + " (" + File("quillan.bmp") +
                                               ": No space left on device)");
        }
        // Only the log written during this run is searched.
        const std::string log = Env.Log().substr(logged);
        EXPECT_NE(log.find(c.LogLine), std::string::npos) << log;
        EXPECT_EQ(log.find("Incorrect function."), std::string::npos) << log;
        EXPECT_EQ(nettest::ReadFile(File("quillan.bmp")), "the previous wallpaper");
        EXPECT_EQ(LeftBeside(), Strings{});
        EXPECT_EQ(Posts(), 0);
        if (peer)
            peer->Join();
    }
}

// A Windows directory named through another user's link to a folder of
// ours, in a folder everyone may write: nothing is written where it points.
TEST_F(WeatherTest, AnotherUsersLinkOnTheWayIsNotFollowed) {
    // Changing a link's owner to another user needs root.
    if (::geteuid() != 0)
        QUILLAN_SKIP_WITHOUT_SERVER("another local user needs root");
    const passwd* other = testenv::OtherLocalUser();
    if (!other)
        QUILLAN_SKIP_WITHOUT_SERVER("cannot make the local user " +
                                    std::string(testenv::kOtherUserName));
    const std::string shared = WinDir + "/shared";
    const std::string mine = WinDir + "/private";
    fs::create_directories(shared);
    fs::create_directories(mine + "/wallpapers");
    // 01777 makes shared writable by everyone, with the sticky bit; 0700 keeps mine to its owner
    // alone.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
    // theirs points into mine and, after lchown, belongs to the other user.
    fs::create_symlink(mine, shared + "/theirs");
    ASSERT_EQ(::lchown((shared + "/theirs").c_str(), other->pw_uid, other->pw_gid), 0);
    const std::string gif = giftest::MakePatternGif(64, 48);
    const struct {
        const char* Name;
        std::string Folder;
    } cases[] = {
        {"the folder itself", shared + "/theirs"},
        {"a folder on the way", shared + "/theirs/wallpapers"},
    };
    // One case uses the link as the final folder, the other as one step of the path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        nettest::ScriptedServer peer([&](int fd, int) {
            ReadRequest(fd);
            nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: " +
                                     std::to_string(gif.size()) + "\r\n\r\n" + gif);
        });
        UseHost("127.0.0.1:" + std::to_string(peer.Port()));
        ::setenv("QUILLAN_WINDIR", c.Folder.c_str(), 1);
        Job->Actions.clear();
        TJobAction_WeatherMap& map = Map("/map.gif");
        EXPECT_EQ(Run(), 2);
        EXPECT_EQ(map.GetStatusText(), "Unable to open destination file...");
        EXPECT_NE(Env.Log().find("Link not followed: " + shared +
                                 "/theirs is another user's link in a shared folder"),
                  std::string::npos)
            << Env.Log();
        EXPECT_EQ(Posts(), 0);
        // Nothing was written under the folder the link points into.
        EXPECT_TRUE(fs::is_empty(mine + "/wallpapers"));
        peer.Join();
    }
    // After both runs, mine still holds only the folder the test made.
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(mine))
        entries.push_back(entry.path().filename().string());
    EXPECT_EQ(entries, Strings{"wallpapers"});
}

TEST_F(WeatherTest, CancelDuringTheBodyDeletesThePartialMap) {
    const std::string gif = giftest::MakePatternGif(64, 48);
    // The peer announces the whole length, sends 500 bytes of body, then waits for the client to
    // close.
    nettest::ScriptedServer peer([&](int fd, int) {
        ReadRequest(fd);
        nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(gif.size()) +
                                 "\r\n\r\n" + gif.substr(0, 500));
        char c;
        ::recv(fd, &c, 1, 0);
    });
    UseHost("127.0.0.1:" + std::to_string(peer.Port()));
    TJobAction_WeatherMap& map = Map("/map.gif");
    bool cancelled = false;
    Link.OnStatusLine = [&](const std::string& line) {
        // rfind(..., 0) == 0 tests that the line starts with "Transfering 500 of"; the flag makes
        // the cancel happen only once.
        if (!cancelled && line.rfind("Transfering 500 of", 0) == 0) {
            cancelled = true;
            // At this moment the partial download sits beside quillan.gif, so its absence
            // afterwards is the action's doing.
            EXPECT_TRUE(HasFileBeside("quillan.gif"));
            map.Cancel();
        }
    };
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(map.GetStatusText(), "User cancelled...");
    EXPECT_TRUE(Saw("Cancelling Action..."));
    EXPECT_FALSE(fs::exists(File("quillan.gif")));
    EXPECT_EQ(LeftBeside(), Strings{});
    EXPECT_EQ(Posts(), 0);
    // The callback captures locals, so it is cleared before they go out of scope.
    Link.OnStatusLine = nullptr;
    peer.Join();
}

// A cancel that arrives while the conversion's reports let messages run
// stops the run there: nothing is installed.
TEST_F(WeatherTest, CancelDuringTheConversionPostsNoWallpaper) {
    WebServer& web = WebServer::Get();
    if (!web.Why().empty())
        QUILLAN_SKIP_WITHOUT_SERVER(web.Why());
    UseHost(web.Host());
    // A small 20x20 map keeps the conversion short.
    web.Put("/cancel.gif", giftest::MakePatternGif(20, 20));
    TJobAction_WeatherMap& map = Map("/cancel.gif");
    Link.OnStatusLine = [&](const std::string& line) {
        // Posted to the topmost active weather window, so the IDCANCEL waits in the queue and is
        // not handled inside this callback.
        if (line == "Converting to weather wallpaper...")
            win32::PostMessage(TJAWeatherMapActionWnd::Active.Top()->GetHandle(),
                               win32::WM_COMMAND, win32::IDCANCEL, 0);
    };
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(map.GetStatusText(), "User cancelled...");
    // The run stops before the temporary file's removal step.
    EXPECT_FALSE(Saw("Removing temporary file..."));
    EXPECT_EQ(Posts(), 0);
    Link.OnStatusLine = nullptr;
}

}  // namespace
