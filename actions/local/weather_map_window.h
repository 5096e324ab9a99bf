#pragma once

#include "actions/local/wallpaper_window.h"

#include <string>

class TJobAction_WeatherMap;

// The weather map's status window: fetches the map from the weather
// service, converts it, asks for it as the wallpaper. Its reports let the
// waiting messages run, so Stop works during the conversion too.
class TJAWeatherMapActionWnd : public TWallpaperActionWnd {
public:
    enum TState : short { Created = 0, Connect = 1, Body = 2, Header = 3, Install = 4, Finish = 5 };

    TJAWeatherMapActionWnd(owl::TWindow* parent, TJobAction_WeatherMap& action);

    static TActiveWindows Active;

protected:
    void RunState() override;
    bool Receiving() const override { return State == Body; }
    short ClosingState() const override { return Finish; }

private:
    TJobAction_WeatherMap& Map;
};

// The weather service's server: QUILLAN_WEATHER_HOST (host or host:port)
// when set, else a name that never resolves (the service is gone).
std::string WeatherServiceHost();
