#pragma once

#include "engine/action.h"

#include <string>

// What FTP MakeDir and FTP RemoveDir share: the remote directory's name, its
// stored value and the description. The kinds differ only in the command.
class TFTPDirAction : public TJobAction {
public:
    bool HasProperties() override { return true; }
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetDirname() const;

    std::string Dirname;

protected:
    explicit TFTPDirAction(short id);
    TFTPDirAction(const TFTPDirAction& source);
};
