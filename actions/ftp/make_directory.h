#pragma once

#include "actions/ftp/directory.h"

// FTP MakeDir (type 20), a child of an FTP Group: one command on the remote directory to create.
class TJobAction_FTPMakeDir : public TFTPDirAction {
public:
    explicit TJobAction_FTPMakeDir(short id);
    TJobAction_FTPMakeDir(const TJobAction_FTPMakeDir& source) = default;

    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
};
