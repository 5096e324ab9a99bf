#pragma once

#include "platform/owl/resource.h"
#include "resources/ids.h"

#include <vector>

// Dialog resources of the job dialogs: 1001 "Job Properties" and 1004
// "Job Action Selection".
namespace resources {

const std::vector<owl::TDialogResource>& JobDialogResources();
// Registers them with the window layer (idempotent).
void RegisterJobDialogResources();

}  // namespace resources
