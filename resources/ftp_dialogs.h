#pragma once

#include "platform/owl/resource.h"
#include "resources/ids.h"

#include <vector>

// Properties dialogs of the FTP group and of its file and directory kinds.
namespace resources {

const std::vector<owl::TDialogResource>& FtpDialogResources();
// Registers them with the window layer (idempotent).
void RegisterFtpDialogResources();

}  // namespace resources
