#pragma once

#include "actions/local/wallpaper_window.h"

#include <functional>
#include <string>

class TJobAction_ComicWallpaper;

// The comic strip's status window: fetches the strip's page and the picture
// it names behind the marker (or the picture the row names), converts it,
// asks for it as the wallpaper, and after a success picks the next strip at
// random when the action asks for that.
class TJAComicWallpaperActionWnd : public TWallpaperActionWnd {
public:
    enum TState : short {
        Created = 0,
        Connect = 1,
        PageHeader = 2,
        PageBody = 3,
        PictureHeader = 4,
        PictureBody = 5,
        Install = 6,
        Finish = 7,
    };

    TJAComicWallpaperActionWnd(owl::TWindow* parent, TJobAction_ComicWallpaper& action);

    void SetupWindow() override;

    static TActiveWindows Active;

protected:
    void RunState() override;
    bool Receiving() const override { return State == PageBody || State == PictureBody; }
    short ClosingState() const override { return Finish; }

private:
    void RequestPicture();

    TJobAction_ComicWallpaper& Comic;
    std::string Host;
    bool IsPage = false;
};

// Test seam: the random source of the next strip's choice (std::rand unless
// set); returns the previous one.
using TComicRandomSource = std::function<long()>;
TComicRandomSource SetComicRandomSource(TComicRandomSource source);
