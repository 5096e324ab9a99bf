#pragma once

#include <vector>

#include "platform/owl/resource.h"

// Dialogs of the send/receive e-mail, run program and close program kinds.
namespace resources {

constexpr int IDD_SNDRCVEMAIL = 1015;
constexpr int IDD_RUNPROGRAM = 1023;
constexpr int IDD_RUNPROGRAMSTATUS = 1024;
constexpr int IDD_CLOSEPROGRAM = 1053;

const std::vector<owl::TDialogResource>& ProgramDialogResources();
// Registers them with the window layer (idempotent).
void RegisterProgramDialogResources();

}  // namespace resources
