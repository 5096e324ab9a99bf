#pragma once

#include <string>
#include <vector>

#include "platform/owl/resource.h"

// Resources of the connection, time and mail actions: dialogs 1002 "Network
// Connection Properties", 1009 "Time Synchronization Properties", 1013 "POP3
// Check Mail Properties" and the string table of the dialler's connection
// states.
namespace resources {

constexpr int IDD_NETCONNECT = 1002;
constexpr int IDD_TIMESYNC = 1009;
constexpr int IDD_POP3CHECKMAIL = 1013;

const std::vector<owl::TDialogResource>& NetDialogResources();
// Registers them with the window layer (idempotent).
void RegisterNetDialogResources();

// The string of the connection-state table (ids 100 to 128); "" for any
// other id.
std::string LoadNetString(int id);

}  // namespace resources
