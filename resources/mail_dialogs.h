#pragma once

#include "platform/owl/resource.h"

#include <vector>

// The properties dialogs of the two mail checks.
namespace resources {

constexpr int IDD_POP3CHECKMAIL = 1013;
constexpr int IDD_CSERVECHECKMAIL = 1034;

const std::vector<owl::TDialogResource>& MailDialogResources();
// Registers them with the window layer (idempotent).
void RegisterMailDialogResources();

}  // namespace resources
