#pragma once

#include "platform/owl/resource.h"
#include "resources/ids.h"

#include <vector>

// Dialog resource 1017 "Program Properties".
namespace resources {

const std::vector<owl::TDialogResource>& PropDialogResources();
// Registers it with the window layer (idempotent).
void RegisterPropDialogResources();

}  // namespace resources
