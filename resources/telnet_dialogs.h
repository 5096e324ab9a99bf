#pragma once

#include "platform/owl/resource.h"

#include <vector>

// Resources of the kinds that talk to a Telnet host: the Telnet Group and
// Telnet Command properties and the two terminal status dialogs.
namespace resources {

constexpr int IDD_TELNETGROUP = 1005;
constexpr int IDD_TELNETGROUPSTATUS = 1007;
constexpr int IDD_TELNETCOMMAND = 1008;
constexpr int IDD_CSERVECHECKMAILSTATUS = 1035;

const std::vector<owl::TDialogResource>& TelnetDialogResources();
// Registers them with the window layer (idempotent).
void RegisterTelnetDialogResources();

}  // namespace resources
