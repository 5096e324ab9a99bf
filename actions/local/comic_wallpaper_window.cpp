/*
 * Runs the comic-strip download as a state machine on top of the wallpaper status window. RunState
 * connects and reads the first response's header and body. When the URL names an .html page,
 * RequestPicture reads the saved page, finds the picture address behind the action's tag and
 * requests it. A direct picture goes straight to conversion. The picture states are handed to
 * RunPictureState. Finish can move the action to a random strip before closing with 1, using a
 * mutex-guarded source that is std::rand unless SetComicRandomSource replaced it. Active lists the
 * open windows so that Cancel stops the topmost one.
 */
#include "actions/local/comic_wallpaper_window.h"

#include "actions/local/comic_page.h"
#include "actions/local/comic_wallpaper.h"
#include "actions/local/wallpaper_dialog.h"
#include "actions/local/wallpaper_tables.h"
#include "platform/files/opener.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

TActiveWindows TJAComicWallpaperActionWnd::Active;

namespace {

constexpr const char* ModuleName = "jacwadlg";

std::mutex randomLock;
TComicRandomSource randomSource;

long NextRandom() {
    std::lock_guard<std::mutex> guard(randomLock);
    const long value = randomSource ? randomSource() : long(std::rand());
    // Negatives are folded without overflow, even at the lowest long: -1 gives 0, -5 gives 4.
    // Every result is therefore non-negative and works as a table index after the modulo.
    return value < 0 ? -(value + 1) : value;
}

// The received page, through the one opener; what cannot be read is no page.
std::string ReadWhole(const std::string& path) {
    int error = 0;
    std::string why;
    const files::TFd page(files::OpenForReading(path, error, why));
    std::string bytes;
    char block[65536];
    // The loop ends at end of file (a read of 0). It never runs when the open failed, so an
    // unopened page yields an empty string.
    for (ssize_t n; page && (n = ::read(page.Get(), block, sizeof block)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        // No page this program received is larger than its download's bound.
        if (n < 0 || bytes.size() + std::size_t(n) > TWallpaperActionWnd::MaxDownloadBytes)
            return {};
        bytes.append(block, std::size_t(n));
    }
    return bytes;
}

}  // namespace

TComicRandomSource SetComicRandomSource(TComicRandomSource source) {
    std::lock_guard<std::mutex> guard(randomLock);
    // The new source is swapped in under the same lock NextRandom takes, and the old one is handed
    // back so a test can restore it.
    std::swap(randomSource, source);
    return source;
}

TJAComicWallpaperActionWnd::TJAComicWallpaperActionWnd(owl::TWindow* parent,
                                                       TJobAction_ComicWallpaper& action)
    : TWallpaperActionWnd(parent, action, Active, "Comic Wallpaper Status", ModuleName,
                          "Downloading Comic-Strip Wallpaper...", false),
      Comic(action) {}

void TJAComicWallpaperActionWnd::SetupWindow() {
    TWallpaperActionWnd::SetupWindow();
    Host = Comic.GetHost();
    // IsPage is decided once, from ".html" appearing anywhere in the URL: "/strips/today.html" is
    // a page, "/strips/today.gif" is not.
    IsPage = Comic.GetURL().find(".html") != std::string::npos;
}

void TJAComicWallpaperActionWnd::RunState() {
    switch (State) {
        case Connect:
            if (Request(Host, Comic.GetURL()))
                State = PageHeader;
            break;
        case PageHeader:
            if (ReadHeader(IsPage ? "quillan.html" : "quillan.gif", 312) == TRead::Done)
                State = PageBody;
            break;
        case PageBody:
            if (ReadBody() != TRead::Done)
                break;
            // On the page path the state is not changed here; RequestPicture moves it to
            // PictureHeader only when its request succeeds.
            if (IsPage)
                RequestPicture();
            else if (Convert())
                State = Install;
            break;
        case Finish: {
            bool random;
            {
                std::lock_guard guard(Comic.Lock);
                random = Comic.Random != 0;
            }
            if (random)
                Comic.ChooseRandomStrip(NextRandom());
            CloseWindow(1);
            break;
        }
        default:
            RunPictureState({PictureHeader, PictureBody, Install, Finish}, 313);
            break;
    }
}

void TJAComicWallpaperActionWnd::RequestPicture() {
    // An unreadable or oversized page reaches the finder as an empty string.
    const std::string address =
        FindComicPicture(ReadWhole(GetFilePath()), Comic.GetTag(), Comic.GetURL());
    if (address.empty()) {
        Fail("Unable to find comic-strip in page...");
        return;
    }
    if (address.size() > MaxAddressLength) {
        Fail("Comic-strip address too long...");
        return;
    }
    if (Request(Host, address))
        State = PictureHeader;
}

void TJobAction_ComicWallpaper::ChooseRandomStrip(long random) {
    // The table row is read before the lock is taken. With a non-negative random the index stays
    // in range: 17 with 5 strips picks row 2.
    const TComicStripRow& row = ComicStripTable[random % ComicStripCount];
    std::lock_guard guard(Lock);
    Host = WithoutTrailingBlanks(row.Host);
    URL = WithoutTrailingBlanks(row.Path);
    Tag = WithoutTrailingBlanks(row.Tag);
}

int TJobAction_ComicWallpaper::Execute(owl::TWindow* parent) {
    // The status window receives the action twice: once as the job and once as the comic it
    // drives.
    return ExecuteInActionWnd<TJAComicWallpaperActionWnd>(*this, UsageComicWallpaper, parent,
                                                          *this);
}

void TJobAction_ComicWallpaper::Cancel() {
    // Only the topmost open comic window is cancelled.
    TJAComicWallpaperActionWnd::Active.CancelTop();
}
