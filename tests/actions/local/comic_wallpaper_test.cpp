// The comic strip wallpaper: the page search, and the run end to end through
// TJob::Run against lighttpd and scripted peers.
#include "actions/local/comic_wallpaper.h"

#include "actions/local/comic_page.h"
#include "actions/local/comic_wallpaper_window.h"
#include "actions/local/wallpaper_tables.h"
#include "tests/actions/local/wallpaper_fixture.h"
#include "tests/support/test_env.h"

#include <chrono>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace wallpapertest;

// The marker is found first, and the image tag is searched for only after it. The tag matches only
// in all lower or all upper case. The first quoted value after the tag is taken even when it is
// not src, so width="600" is joined to the page's folder /comics/dilbert/ to give
// /comics/dilbert/600.
TEST(ComicPageSearchTest, FindsTheFirstQuotedValueOfTheImageBehindTheMarker) {
    const std::string longPath = "/" + std::string(299, 'p');
    struct Case {
        const char* Name;
        std::string Page;
        std::string Expected;
    };
    // Absolute http and https addresses keep only their path and yield nothing without one. A
    // marker with no image behind it is passed over for a later marker. Neither 20000 characters
    // between marker and tag nor a 300-character address stops the search.
    const std::vector<Case> cases = {
        {"lower case tag", "<!-- Daily Strip --><img src=\"/strips/today.gif\">", "/strips/today.gif"},
        {"upper case tag before a lower one",
         "<!-- Daily Strip <IMG SRC=\"/a.gif\"> <img src=\"/b.gif\">", "/a.gif"},
        {"mixed case is no tag", "<!-- Daily Strip <Img src=\"/a.gif\">", ""},
        {"an image before the marker is not taken",
         "<img src=\"/logo.gif\"><!-- Daily Strip <img src=\"/strip.gif\">", "/strip.gif"},
        {"the first quoted value, whatever it is",
         "<!-- Daily Strip <img width=\"600\" src=\"/s.gif\">", "/comics/dilbert/600"},
        {"http address gives its path", "<!-- Daily Strip <img src=\"http://other.example/x/y.gif\">",
         "/x/y.gif"},
        {"https address gives its path", "<!-- Daily Strip <img src=\"https://cdn.example/z.gif\">",
         "/z.gif"},
        {"http address without a path", "<!-- Daily Strip <img src=\"http://other.example\">", ""},
        {"relative address from the page's folder", "<!-- Daily Strip <img src=\"images/s.gif\">",
         "/comics/dilbert/images/s.gif"},
        {"no marker", "<img src=\"/a.gif\">", ""},
        {"no image behind the marker", "<!-- Daily Strip no picture today", ""},
        {"an unclosed quote", "<!-- Daily Strip <img src=\"/a.gif", ""},
        {"an empty address", "<!-- Daily Strip <img src=\"\">", ""},
        {"a later marker has the image",
         "<!-- Daily Strip --> nothing\n<!-- Daily Strip <img src=\"/late.gif\">", "/late.gif"},
        {"a marker and tag far apart",
         "<!-- Daily Strip" + std::string(20000, ' ') + "<img src=\"/far.gif\">", "/far.gif"},
        {"a long address", "<!-- Daily Strip <img src=\"" + longPath + "\">", longPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // All cases share the marker and the page path that relative addresses resolve against.
        EXPECT_EQ(FindComicPicture(c.Page, "<!-- Daily Strip", "/comics/dilbert/index.html"),
                  c.Expected);
    }
}

class ComicTest : public WallpaperJobTest {
public:
    // The scripted random source is removed before the base teardown so no later test draws strips
    // from it.
    void TearDown() override {
        SetComicRandomSource(nullptr);
        WallpaperJobTest::TearDown();
    }
    TJobAction_ComicWallpaper& Comic(const std::string& host, const std::string& url,
                                     const std::string& tag) {
        // Each call adds one more comic action to the job and fills the three fields the run
        // reads.
        TJobAction_ComicWallpaper& comic = Add<TJobAction_ComicWallpaper>(27);
        comic.Host = host;
        comic.URL = url;
        comic.Tag = tag;
        return comic;
    }
};

// The logo before the marker is passed over. The upper-case IMG names an address on another host,
// and only its path is fetched from the local server.
TEST_F(ComicTest, APageAndItsPictureBecomeTheWallpaper) {
    WebServer& web = WebServer::Get();
    if (!web.Why().empty())
        QUILLAN_SKIP_WITHOUT_SERVER(web.Why());
    const std::string gif = giftest::MakePatternGif(300, 100, 16);
    const std::string page = "<html><body><img src=\"/logo.gif\">\n<!-- Daily Strip -->\n"
                             "<center><IMG SRC=\"http://gone.example/comics/test/strip.gif\" "
                             "width=600></center></body></html>\n";
    web.Put("/comics/test/index.html", page);
    web.Put("/comics/test/strip.gif", gif);
    TJobAction_ComicWallpaper& comic =
        Comic(web.Host(), "/comics/test/index.html", "<!-- Daily Strip");
    EXPECT_EQ(Run(), 1);
    ExpectWallpaperOf(gif, 8);
    const std::string pageSize = std::to_string(page.size());
    const std::string gifSize = std::to_string(gif.size());
    // Two downloads, page then picture, each with its own connect, header and byte count, come
    // before the conversion steps.
    ExpectInOrder({"Downloading Comic-Strip Wallpaper...", "Connecting...", "Reading Header...",
                   "Transfered " + pageSize + " of " + pageSize + " bytes (100%)", "Connecting...",
                   "Reading Header...", "Transfered " + gifSize + " of " + gifSize + " bytes (100%)",
                   "Reading downloaded weather map...", "Converting to weather wallpaper...",
                   "Removing temporary file...", "Successful..."});
    // The saved page stays after the run, while the downloaded picture file is removed.
    EXPECT_EQ(bitmaptest::ReadAll(File("quillan.html")), page);
    EXPECT_FALSE(fs::exists(File("quillan.gif")));
    EXPECT_EQ(comic.GetStatusText(), "Successful...");
    EXPECT_EQ(Posts(), 1);
    EXPECT_EQ(Counters[28], 1);
}

TEST_F(ComicTest, ARowNamingAPictureFetchesOnlyThePicture) {
    WebServer& web = WebServer::Get();
    if (!web.Why().empty())
        QUILLAN_SKIP_WITHOUT_SERVER(web.Why());
    const std::string jpeg = Encode(Photo(200, 120), "JPEG");
    web.Put("/strips/today.gif", jpeg);
    // An empty tag makes the URL the picture itself, so no page is fetched or saved.
    Comic(web.Host(), "/strips/today.gif", "");
    EXPECT_EQ(Run(), 1);
    ExpectWallpaperOf(jpeg, 24);
    EXPECT_FALSE(fs::exists(File("quillan.html")));
    EXPECT_EQ(Posts(), 1);
}

// The first row of the built-in table points off the machine, so the test expects the connection
// step to fail. The status and a log line tagged with the dialog name record the failure.
TEST_F(ComicTest, TableRowsFailCleanlyWithoutLeavingTheMachine) {
    const TComicStripRow& row = ComicStripTable[0];
    TJobAction_ComicWallpaper& comic = Comic(row.Host, row.Path, row.Tag);
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(comic.GetStatusText(), "Unable to connect to server...");
    EXPECT_NE(Env.Log().find("jacwadlg(101) "), std::string::npos);
    // A comic never chosen has no host.
    Job->Actions.clear();
    TJobAction_ComicWallpaper& unset = Add<TJobAction_ComicWallpaper>(27);
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(unset.GetStatusText(), "Unable to connect to server...");
    EXPECT_EQ(Posts(), 0);
}

// A host that does not resolve is named by the look-up's own failure.
TEST_F(ComicTest, AnUnknownHostIsReportedAsSuch) {
    // Every host lookup fails with WSAHOST_NOT_FOUND. The resolver is restored right after the
    // run, so the checks below run with the normal one.
    winsock::SetHostResolver([](const std::string&, std::vector<winsock::IN_ADDR>&) {
        return int(winsock::WSAHOST_NOT_FOUND);
    });
    TJobAction_ComicWallpaper& comic =
        Comic("comics.example.com", "/comics/x/index.html", "<!-- Daily Strip");
    EXPECT_EQ(Run(), 2);
    winsock::SetHostResolver(nullptr);
    EXPECT_EQ(comic.GetStatusText(), "Unable to connect to server...");
    EXPECT_NE(Env.Log().find("jacwadlg(101) Winsock Error 11001 (WSAHOST_NOT_FOUND): The host "
                             "was not found"),
              std::string::npos)
        << Env.Log();
    // The failure is reported as the lookup error, not as a file-system message.
    EXPECT_EQ(Env.Log().find("cannot find the path"), std::string::npos) << Env.Log();
}

// A scripted comic site: the page on the first connection, the picture on
// the second; it records the request lines.
class ComicSite {
public:
    // The server takes two connections. Index 0 sends the page with no length, split at 8192
    // bytes, with an optional 300 ms pause between the halves so the client reads them separately.
    // Index 1 sends the picture with its Content-Length.
    ComicSite(std::string page, std::string picture, bool pauseInPage = false)
        : Page(std::move(page)),
          Picture(std::move(picture)),
          Server(
              [this, pauseInPage](int fd, int index) {
                  const std::string request = ReadRequest(fd);
                  {
                      // The server thread writes the request list and the test reads it, hence the
                      // lock. Only the request line before the first CR is kept.
                      std::lock_guard<std::mutex> guard(Lock);
                      Requests.push_back(request.substr(0, request.find('\r')));
                  }
                  if (index == 0) {
                      nettest::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n");
                      // The block the page search once read stops at 8192.
                      const std::size_t cut = std::min<std::size_t>(8192, Page.size());
                      nettest::SendAll(fd, Page.substr(0, cut));
                      if (pauseInPage)
                          std::this_thread::sleep_for(std::chrono::milliseconds(300));
                      nettest::SendAll(fd, Page.substr(cut));
                  } else {
                      nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: " +
                                               std::to_string(Picture.size()) + "\r\n\r\n" +
                                               Picture);
                  }
              },
              2) {}
    std::string Host() const { return "127.0.0.1:" + std::to_string(Server.Port()); }
    Strings Received() {
        std::lock_guard<std::mutex> guard(Lock);
        return Requests;
    }
    // When a run stops after the page, the server is still waiting for a connection. Connecting
    // and closing at once lets that wait end.
    void Release() {
        // Ends a wait for a second connection that never comes.
        ::close(nettest::ConnectTo(Server.Port()));
        ::close(nettest::ConnectTo(Server.Port()));
    }

    std::string Page;
    std::string Picture;

private:
    std::mutex Lock;
    Strings Requests;
    nettest::ScriptedServer Server;
};

// The filler puts the 12-character marker at offset 8182, so it spans the 8192 boundary. In the
// second case the marker starts at 8172 and the tag at 8188, so "<img" ends at the boundary and
// its attributes arrive after the pause.
TEST_F(ComicTest, PagesFromScriptedSitesAreSearchedWhole) {
    const std::string gif = giftest::MakePatternGif(40, 30);
    const std::string filler(8192 - 10, 'x');
    const std::string longPath = "/" + std::string(299, 'a') + ".gif";
    struct Case {
        const char* Name;
        std::string Page;
        bool Pause;
        int Result;
        std::string Request;  // of the picture; empty when none is made
        std::string LastStep;
    };
    const std::vector<Case> cases = {
        {"marker split across the 8 KiB block", filler + "<!--COMIC--> <img src=\"/p/s.gif\">",
         false, 1, "GET /p/s.gif HTTP/1.0", "Successful..."},
        {"image tag split across the block, the page paused there",
         std::string(8192 - 20, 'y') + "<!--COMIC-->    <img src=\"/p/t.gif\">", true, 1,
         "GET /p/t.gif HTTP/1.0", "Successful..."},
        {"a relative address", "<!--COMIC--><img src=\"strip.gif\">", false, 1,
         "GET /ups/comics/ad/strip.gif HTTP/1.0", "Successful..."},
        {"a 300-character address", "<!--COMIC--><img src=\"" + longPath + "\">", false, 1,
         "GET " + longPath + " HTTP/1.0", "Successful..."},
        {"an address over 2048 characters",
         "<!--COMIC--><img src=\"/" + std::string(2100, 'b') + "\">", false, 2, "",
         "Comic-strip address too long..."},
        {"no marker", "<html><img src=\"/p/s.gif\"></html>", false, 2, "",
         "Unable to find comic-strip in page..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ComicSite site(c.Page, gif, c.Pause);
        Job->Actions.clear();
        // The relative case joins strip.gif to the page's folder, /ups/comics/ad/.
        TJobAction_ComicWallpaper& comic =
            Comic(site.Host(), "/ups/comics/ad/index.html", "<!--COMIC-->");
        EXPECT_EQ(Run(), c.Result);
        EXPECT_EQ(comic.GetStatusText(), c.LastStep);
        // The page is saved whole in every case, failures included.
        EXPECT_EQ(bitmaptest::ReadAll(File("quillan.html")), c.Page);
        // Without a picture request only one connection was made, so the site is released before
        // it is destroyed.
        if (c.Request.empty()) {
            EXPECT_EQ(site.Received().size(), 1u);
            site.Release();
        } else {
            ExpectWallpaperOf(gif, 8);
            EXPECT_EQ(site.Received().back(), c.Request);
        }
        EXPECT_EQ(site.Received().front(), "GET /ups/comics/ad/index.html HTTP/1.0");
        // Cleared again so the next case's site and action start alone.
        Job->Actions.clear();
    }
}

// After a successful run with Random set, the three fields are replaced by the row the random
// source selects. The source returns 257 here, and the test expects row 26.
TEST_F(ComicTest, ASuccessPicksTheNextStripAtRandomAndAFailureKeepsIt) {
    WebServer& web = WebServer::Get();
    if (!web.Why().empty())
        QUILLAN_SKIP_WITHOUT_SERVER(web.Why());
    web.Put("/strips/random.gif", giftest::MakePatternGif(8, 8));
    SetComicRandomSource([] { return 77L * 3 + 26; });
    TJobAction_ComicWallpaper& comic = Comic(web.Host(), "/strips/random.gif", "");
    comic.Random = 1;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(comic.Host, ComicStripTable[26].Host);
    EXPECT_EQ(comic.URL, "/comics/arlonjanis/index.html");
    EXPECT_EQ(comic.Tag, "<!-- Daily Strip");
    // That row's host never resolves: the run fails and nothing changes.
    SetComicRandomSource([] { return 40L; });
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(comic.URL, "/comics/arlonjanis/index.html");
}

TEST_F(ComicTest, CancelDuringThePictureDeletesItAndInstallsNothing) {
    const std::string gif = giftest::MakePatternGif(64, 48);
    // The second connection announces the full picture length but sends only 300 bytes, then
    // blocks on recv. The download therefore stays in progress until the client closes.
    nettest::ScriptedServer peer(
        [&](int fd, int index) {
            ReadRequest(fd);
            if (index == 0) {
                nettest::SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n<!--COMIC--><img src=\"/s.gif\">");
                return;
            }
            nettest::SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: " +
                                     std::to_string(gif.size()) + "\r\n\r\n" + gif.substr(0, 300));
            char c;
            ::recv(fd, &c, 1, 0);
        },
        2);
    TJobAction_ComicWallpaper& comic =
        Comic("127.0.0.1:" + std::to_string(peer.Port()), "/page.html", "<!--COMIC-->");
    bool cancelled = false;
    // The hook acts only once, on the first status line reporting 300 bytes received.
    Link.OnStatusLine = [&](const std::string& line) {
        if (!cancelled && line.rfind("Transfering 300 of", 0) == 0) {
            cancelled = true;
            // The picture comes into a file beside its name.
            EXPECT_TRUE(HasFileBeside("quillan.gif"));
            // The Stop command arrives as a message between two ticks.
            win32::PostMessage(TJAComicWallpaperActionWnd::Active.Top()->GetHandle(),
                               win32::WM_COMMAND, win32::IDCANCEL, 0);
        }
    };
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(comic.GetStatusText(), "User cancelled...");
    // After the cancel, neither the picture nor any partial file beside it remains, the page is
    // kept and nothing is posted.
    EXPECT_FALSE(fs::exists(File("quillan.gif")));
    EXPECT_EQ(LeftBeside(), Strings{});
    EXPECT_TRUE(fs::exists(File("quillan.html")));
    EXPECT_EQ(Posts(), 0);
    // The status hook is cleared and the peer thread joined; the client's close ends the peer's
    // recv.
    Link.OnStatusLine = nullptr;
    peer.Join();
}

}  // namespace
