#pragma once

#include <vector>

#include "platform/owl/resource.h"

// Properties dialogs of the two wallpaper kinds.
namespace resources {

constexpr int IDD_WEATHERMAP = 1047;
constexpr int IDD_COMICWALLPAPER = 1049;

const std::vector<owl::TDialogResource>& WallpaperDialogResources();
// Registers them with the window layer (idempotent).
void RegisterWallpaperDialogResources();

}  // namespace resources
