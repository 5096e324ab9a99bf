#pragma once

#include "platform/owl/resource.h"
#include "resources/ids.h"

#include <string>
#include <vector>

// Resources of the connection, time and mail actions: dialogs 1002 "Network
// Connection Properties", 1009 "Time Synchronization Properties", 1013 "POP3
// Check Mail Properties" and the string table of the dialler's connection
// states.
namespace resources {

const std::vector<owl::TDialogResource>& NetDialogResources();
// Registers them with the window layer (idempotent).
void RegisterNetDialogResources();

// The string of the connection-state table (ids 100 to 128); "" for any
// other id.
std::string LoadNetString(int id);

}  // namespace resources
