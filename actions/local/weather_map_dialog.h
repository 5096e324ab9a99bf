#pragma once

#include "actions/local/wallpaper_dialog.h"

class TJobAction_WeatherMap;

// Properties of The Weather Channel Wallpaper: the map, by its title.
class TJAWeatherMapDlg : public TWallpaperDlg {
public:
    static constexpr int IdMapType = 4701;

    TJAWeatherMapDlg(owl::TWindow* parent, TJobAction_WeatherMap& action);

    // OK takes the path of the chosen title; with nothing chosen the map
    // stays as it was.
    void CloseWindow(int retVal = 1) override;

private:
    TJobAction_WeatherMap& Action;
};
