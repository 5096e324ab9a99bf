#pragma once

#include "actions/ftp/transfer.h"

// FTP Download File (type 17), a child of an FTP Group: copies one remote file to a local file.
class TJobAction_FTPDownloadFile : public TFTPTransferAction {
public:
    explicit TJobAction_FTPDownloadFile(short id);
    TJobAction_FTPDownloadFile(const TJobAction_FTPDownloadFile& source) = default;

    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
};
