#pragma once

#include <vector>

#include "platform/owl/resource.h"
#include "resources/ids.h"

// Dialog resource 1017 "Program Properties".
namespace resources {

const std::vector<owl::TDialogResource>& PropDialogResources();
// Registers it with the window layer (idempotent).
void RegisterPropDialogResources();

}  // namespace resources
