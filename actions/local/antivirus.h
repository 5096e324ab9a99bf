#pragma once

#include "engine/action.h"
#include "platform/bcl/time.h"

#include <string>

// Anti-Virus Updater (type 32): stored, shown, copied and edited, but never
// offered and never run. Description: the type name alone.
class TJobAction_AntiVirusUpdate : public TJobAction {
public:
    explicit TJobAction_AntiVirusUpdate(short id);
    // Copies only the base part: the copy's own values start empty, zero and
    // false, its LastUpdate at the time of copying.
    TJobAction_AntiVirusUpdate(const TJobAction_AntiVirusUpdate& source);

    bool HasProperties() override { return true; }
    // The dialog shows the values and changes none of them.
    int EditProperties(owl::TWindow* parent) override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;

    short LastVersion = 0;
    std::string Name;
    std::string URL;
    std::string CommandLine;
    std::string LocalFile;  // not stored
    bcl::TTime LastUpdate;
    unsigned char Download = 0;
    unsigned char Install = 0;
};
