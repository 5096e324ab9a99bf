#pragma once

#include "engine/action.h"

#include <string>

// FTP Download File (type 17), a child of an FTP Group: copies one remote file to a local file.
class TJobAction_FTPDownloadFile : public TJobAction {
public:
    explicit TJobAction_FTPDownloadFile(short id);
    TJobAction_FTPDownloadFile(const TJobAction_FTPDownloadFile& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetFromFilename() const;
    std::string GetToFilename() const;

    std::string FromFilename;
    std::string ToFilename;
    unsigned char RemoveFails = 1;  // edited and stored; no transfer consults it
};
