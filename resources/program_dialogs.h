#pragma once

#include "platform/owl/resource.h"
#include "resources/ids.h"

#include <vector>

// Dialogs of the send/receive e-mail, run program and close program kinds.
namespace resources {

const std::vector<owl::TDialogResource>& ProgramDialogResources();
// Registers them with the window layer (idempotent).
void RegisterProgramDialogResources();

}  // namespace resources
