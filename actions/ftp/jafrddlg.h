#pragma once

#include "engine/action.h"

#include <string>

// FTP RemoveDir (type 21), a child of an FTP Group: one command on the remote directory to remove.
class TJobAction_FTPRemoveDir : public TJobAction {
public:
    explicit TJobAction_FTPRemoveDir(short id);
    TJobAction_FTPRemoveDir(const TJobAction_FTPRemoveDir& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetDirname() const;

    std::string Dirname;
};
