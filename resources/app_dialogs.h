#pragma once

#include "platform/owl/resource.h"
#include "resources/ids.h"

#include <vector>

// Dialog resources of the application shell: 1012 "Password Entry", 1042
// "FTP Drop-Box Properties", 1043 "Current Message", 1044 "Version
// Information", 1045 "New-User Survey" and 22000 "About Program".
namespace resources {

const std::vector<owl::TDialogResource>& AppDialogResources();
// Registers them, and the icons their pictures show, with the window layer
// (idempotent).
void RegisterAppDialogResources();

}  // namespace resources
