#pragma once

#include "resources/ids.h"

#include <cstdint>
#include <vector>

// The program's pictures, drawn by code: tree images, tool-bar glyphs, icons
// and the splash picture. Pixels are 0xAARRGGBB, rows top to bottom.
namespace resources {

struct AppBitmap {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;

    std::uint32_t At(int x, int y) const { return Pixels[std::size_t(y) * Width + x]; }
};

// The key colour of bitmap 102 (red 128, green 0, blue 128), shown transparent.
constexpr std::uint32_t TreeKeyColour = 0xFF800080u;
constexpr int TreeImageSize = 16;
constexpr int TreeImageCount = 24;
constexpr int IconAnimationFrames = 16;

// Bitmap resources: 101 the splash picture, 102 the strip of 24 tree images,
// and the tool-bar glyphs, whose ids are their command ids. An empty bitmap
// for an id that has none.
AppBitmap LoadAppBitmap(int id);
// Icons 1001 (32 x 32), 1002 and 1003 (16 x 16), and the three tray
// animation sets of IconAnimationFrames frames (16 x 16) from 2001 (program,
// scheduler on), 2101 (program, scheduler off) and 2201 (mail); transparent
// background. Icon 2001 is also the still program tray icon.
AppBitmap LoadAppIcon(int id);

}  // namespace resources
