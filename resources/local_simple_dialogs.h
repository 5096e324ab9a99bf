#pragma once

#include "platform/owl/resource.h"
#include "resources/ids.h"

#include <vector>

// Properties dialogs of Run Existing Job, Log File Entry, Popup Message and
// Set User Variable.
namespace resources {

const std::vector<owl::TDialogResource>& LocalSimpleDialogResources();
// Registers them with the window layer (idempotent).
void RegisterLocalSimpleDialogResources();

}  // namespace resources
