/*
 * Runs the weather map's status window. The Connect state sends the GET of the map's path to
 * WeatherServiceHost. The shared picture states of TWallpaperActionWnd then receive, convert and
 * install it, and Finish closes the window. The action's Execute and Cancel reach these windows
 * through the Active list.
 */
#include "actions/local/weather_map_window.h"

#include "actions/local/weather_map.h"

#include <cstdlib>

TActiveWindows TJAWeatherMapActionWnd::Active;

namespace {

constexpr const char* ModuleName = "jawmadlg";

}  // namespace

std::string WeatherServiceHost() {
    // An unset or empty variable both fall back to the name that never resolves.
    const char* host = std::getenv("QUILLAN_WEATHER_HOST");
    return host && *host ? host : "maps.weather-service.invalid";
}

TJAWeatherMapActionWnd::TJAWeatherMapActionWnd(owl::TWindow* parent, TJobAction_WeatherMap& action)
    : TWallpaperActionWnd(parent, action, Active, "Weather Map Status", ModuleName,
                          "Downloading The Weather Channel Map...", true),
      Map(action) {}

void TJAWeatherMapActionWnd::RunState() {
    switch (State) {
        case Connect:
            // A failed request leaves the state at Connect; Request has already reported the
            // failure and ended the run.
            if (Request(WeatherServiceHost(), Map.GetURL()))
                State = Header;
            break;
        case Finish:
            CloseWindow(1);
            break;
        default:
            // Header, Body, Install and any other state go here. 212 is passed as the line that
            // reports a file that cannot be opened.
            RunPictureState({Header, Body, Install, Finish}, 212);
            break;
    }
}

int TJobAction_WeatherMap::Execute(owl::TWindow* parent) {
    return ExecuteInActionWnd<TJAWeatherMapActionWnd>(*this, UsageWeatherWallpaper, parent, *this);
}

void TJobAction_WeatherMap::Cancel() {
    TJAWeatherMapActionWnd::Active.CancelTop();
}
