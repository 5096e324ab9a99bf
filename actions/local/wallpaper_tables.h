#pragma once

// The maps and comic strips the wallpaper kinds offer; each table ends with
// a row whose title is null.

struct TWeatherMapRow {
    const char* Title;
    const char* Path;  // on the weather service's one server
};
inline constexpr int WeatherMapCount = 152;
extern const TWeatherMapRow WeatherMapTable[];

struct TComicStripRow {
    const char* Title;
    const char* Host;
    const char* Path;
    const char* Tag;  // the page's marker; empty where Path names the picture
};
inline constexpr int ComicStripCount = 77;
extern const TComicStripRow ComicStripTable[];
