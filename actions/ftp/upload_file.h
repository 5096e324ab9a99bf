#pragma once

#include "actions/ftp/transfer.h"

// FTP Upload File (type 18), a child of an FTP Group: copies one local file to a remote name.
class TJobAction_FTPUploadFile : public TFTPTransferAction {
public:
    explicit TJobAction_FTPUploadFile(short id);
    TJobAction_FTPUploadFile(const TJobAction_FTPUploadFile& source) = default;

    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
};
