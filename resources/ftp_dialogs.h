#pragma once

#include <vector>

#include "platform/owl/resource.h"

// Properties dialogs of the FTP group and of its file and directory kinds.
namespace resources {

constexpr int IDD_FTPGROUP = 1006;
constexpr int IDD_FTPDELETEFILE = 1030;
constexpr int IDD_FTPRENAMEFILE = 1031;
constexpr int IDD_FTPMAKEDIR = 1032;
constexpr int IDD_FTPREMOVEDIR = 1033;
constexpr int IDD_FTPDOWNLOADFILE = 1036;
constexpr int IDD_FTPUPLOADFILE = 1037;
constexpr int IDD_FTPSYNCDIR = 1038;

const std::vector<owl::TDialogResource>& FtpDialogResources();
// Registers them with the window layer (idempotent).
void RegisterFtpDialogResources();

}  // namespace resources
