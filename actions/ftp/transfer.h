#pragma once

#include "engine/action.h"

#include <string>

// What FTP Download File and FTP Upload File share: the two file names, the
// stored values and the description. The kinds differ in their dialogs and
// the direction they run.
class TFTPTransferAction : public TJobAction {
public:
    bool HasProperties() override { return true; }
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetFromFilename() const;
    std::string GetToFilename() const;

    std::string FromFilename;
    std::string ToFilename;
    unsigned char RemoveFails = 1;  // edited and stored; no transfer consults it

protected:
    explicit TFTPTransferAction(short id);
    TFTPTransferAction(const TFTPTransferAction& source);
};
