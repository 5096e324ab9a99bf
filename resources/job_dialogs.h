#pragma once

#include <vector>

#include "platform/owl/resource.h"

// Dialog resources of the job dialogs: 1001 "Job Properties" and 1004
// "Job Action Selection".
namespace resources {

constexpr int IDD_JOBPROPERTIES = 1001;
constexpr int IDD_ACTIONSELECT = 1004;

const std::vector<owl::TDialogResource>& JobDialogResources();
// Registers them with the window layer (idempotent).
void RegisterJobDialogResources();

}  // namespace resources
