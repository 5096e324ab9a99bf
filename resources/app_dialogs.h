#pragma once

#include <vector>

#include "platform/owl/resource.h"

// Dialog resources of the application shell: 1012 "Password Entry" and 1045
// "New-User Survey".
namespace resources {

constexpr int IDD_PASSWORD = 1012;
constexpr int IDD_SURVEY = 1045;

const std::vector<owl::TDialogResource>& AppDialogResources();
// Registers them with the window layer (idempotent).
void RegisterAppDialogResources();

}  // namespace resources
