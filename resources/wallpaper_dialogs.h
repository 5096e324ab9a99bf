#pragma once

#include "platform/owl/resource.h"
#include "resources/ids.h"

#include <vector>

// Properties dialogs of the two wallpaper kinds and of the anti-virus
// updater, which shares their list-and-help dialog.
namespace resources {

const std::vector<owl::TDialogResource>& WallpaperDialogResources();
// Registers them with the window layer (idempotent).
void RegisterWallpaperDialogResources();

}  // namespace resources
