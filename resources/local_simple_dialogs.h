#pragma once

#include <vector>

#include "platform/owl/resource.h"

// Properties dialogs of Run Existing Job, Log File Entry, Popup Message and
// Set User Variable.
namespace resources {

constexpr int IDD_RUNJOB = 1018;
constexpr int IDD_LOGENTRY = 1039;
constexpr int IDD_POPUPMESSAGE = 1040;
constexpr int IDD_SETUSERVARIABLE = 1051;

const std::vector<owl::TDialogResource>& LocalSimpleDialogResources();
// Registers them with the window layer (idempotent).
void RegisterLocalSimpleDialogResources();

}  // namespace resources
