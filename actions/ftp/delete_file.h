#pragma once

#include "engine/action.h"

#include <string>

// FTP DeleteFile (type 19), a child of an FTP Group: one command on the remote file to delete.
class TJobAction_FTPDeleteFile : public TJobAction {
public:
    explicit TJobAction_FTPDeleteFile(short id);
    TJobAction_FTPDeleteFile(const TJobAction_FTPDeleteFile& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetFilename() const;

    std::string Filename;
};
