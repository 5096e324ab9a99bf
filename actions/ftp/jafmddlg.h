#pragma once

#include "engine/action.h"

#include <string>

// FTP MakeDir (type 20), a child of an FTP Group: one command on the remote directory to create.
class TJobAction_FTPMakeDir : public TJobAction {
public:
    explicit TJobAction_FTPMakeDir(short id);
    TJobAction_FTPMakeDir(const TJobAction_FTPMakeDir& source);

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
