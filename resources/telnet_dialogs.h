#pragma once

#include "platform/owl/resource.h"
#include "resources/ids.h"

#include <vector>

// Resources of the kinds that talk to a Telnet host: the Telnet Group and
// Telnet Command properties and the two terminal status dialogs.
namespace resources {

const std::vector<owl::TDialogResource>& TelnetDialogResources();
// Registers them with the window layer (idempotent).
void RegisterTelnetDialogResources();

}  // namespace resources
