#pragma once

#include <vector>

#include "platform/owl/resource.h"
#include "resources/ids.h"

// Dialog resources of the application shell: 1012 "Password Entry", 1042
// "FTP Drop-Box Properties" and 1045 "New-User Survey".
namespace resources {

const std::vector<owl::TDialogResource>& AppDialogResources();
// Registers them with the window layer (idempotent).
void RegisterAppDialogResources();

}  // namespace resources
