#pragma once

#include "platform/owl/resource.h"
#include "resources/ids.h"

#include <vector>

// The properties dialogs of the two mail checks.
namespace resources {

const std::vector<owl::TDialogResource>& MailDialogResources();
// Registers them with the window layer (idempotent).
void RegisterMailDialogResources();

}  // namespace resources
