#pragma once

#include "actions/ftp/directory.h"

// FTP RemoveDir (type 21), a child of an FTP Group: one command on the remote directory to remove.
class TJobAction_FTPRemoveDir : public TFTPDirAction {
public:
    explicit TJobAction_FTPRemoveDir(short id);
    TJobAction_FTPRemoveDir(const TJobAction_FTPRemoveDir& source) = default;

    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
};
