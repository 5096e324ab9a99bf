/*
 * Declares the rename action: two public file names guarded by the inherited Lock, registry save,
 * load and delete, a description, and the dialog and run overrides.
 */
#pragma once

#include "engine/action.h"

#include <string>

// FTP Rename File (type 16), a child of an FTP Group: renames one remote file.
class TJobAction_FTPRenameFile : public TJobAction {
public:
    explicit TJobAction_FTPRenameFile(short id);
    TJobAction_FTPRenameFile(const TJobAction_FTPRenameFile& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetOldFilename() const;
    std::string GetNewFilename() const;

    // The fields are public for the dialog and run code; hold Lock when touching them directly, or
    // use the getters.
    std::string OldFilename;
    std::string NewFilename;
};
