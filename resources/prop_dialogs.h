#pragma once

#include <vector>

#include "platform/owl/resource.h"

// Dialog resource 1017 "Program Properties".
namespace resources {

constexpr int IDD_PROGRAMPROPERTIES = 1017;

const std::vector<owl::TDialogResource>& PropDialogResources();
// Registers it with the window layer (idempotent).
void RegisterPropDialogResources();

}  // namespace resources
