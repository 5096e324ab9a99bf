#pragma once

#include <string>
#include <vector>

#include "platform/owl/resource.h"
#include "resources/ids.h"

// Resources of the connection actions: dialog 1002 "Network Connection
// Properties" and the string table of the dialler's connection states.
namespace resources {

const std::vector<owl::TDialogResource>& NetDialogResources();
// Registers them with the window layer (idempotent).
void RegisterNetDialogResources();

// The string of the connection-state table (ids 100 to 128); "" for any
// other id.
std::string LoadNetString(int id);

}  // namespace resources
