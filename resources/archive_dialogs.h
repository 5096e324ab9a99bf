#pragma once

#include "platform/owl/resource.h"

#include <vector>

// Dialogs of the archive kinds and of the link checker.
namespace resources {

constexpr int IDD_LINKBOT = 1019;
constexpr int IDD_LINKBOTSTATUS = 1020;
constexpr int IDD_COMPRESSFILE = 1025;
constexpr int IDD_COMPRESSFILESTATUS = 1026;
constexpr int IDD_DECOMPRESSFILE = 1027;
constexpr int IDD_DECOMPRESSFILESTATUS = 1028;

const std::vector<owl::TDialogResource>& ArchiveDialogResources();
// Registers them with the window layer (idempotent).
void RegisterArchiveDialogResources();

}  // namespace resources
