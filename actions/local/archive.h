#pragma once

#include "engine/action.h"

#include <string>

// What Compress File and Decompress File share: the source, the destination
// and the mode, their stored values and the description. The kinds differ
// only in which way they run.
class TArchiveAction : public TJobAction {
public:
    bool HasProperties() override { return true; }
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;
    int EditProperties(owl::TWindow* parent) override = 0;  // archive_dialog.cpp
    int Execute(owl::TWindow* parent) override = 0;         // archive_window.cpp

    std::string GetSource() const;
    std::string GetDestination() const;
    short GetMode() const;

    std::string Source;
    std::string Destination;
    short Mode = 1;

protected:
    explicit TArchiveAction(short id);
    TArchiveAction(const TArchiveAction& source);
};
