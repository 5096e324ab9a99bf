#pragma once

#include "actions/local/wallpaper_dialog.h"

class TJobAction_ComicWallpaper;

// Properties of Comic-Strip Wallpaper: the strip, by its title, and whether
// every success picks the next strip at random (the list is then unused).
class TJAComicWallpaperDlg : public TWallpaperDlg {
public:
    static constexpr int IdComicType = 4901;
    static constexpr int IdRandomize = 4902;

    TJAComicWallpaperDlg(owl::TWindow* parent, TJobAction_ComicWallpaper& action);

    void SetupWindow() override;
    // OK takes the host, path and marker of the chosen title (with nothing
    // chosen they stay), then the switch.
    void CloseWindow(int retVal = 1) override;

private:
    void EnableList();

    TJobAction_ComicWallpaper& Action;
};
