#pragma once

#include "engine/action.h"

#include <string>

// Telnet Command (type 4): one command line that its Telnet Group types at
// the host's prompt; it never runs by itself.
class TJobAction_TelnetCommand : public TJobAction {
public:
    explicit TJobAction_TelnetCommand(short id);
    TJobAction_TelnetCommand(const TJobAction_TelnetCommand& source);

    bool HasProperties() override { return true; }
    // Its group does the work: as a step of its own it has nothing to do.
    int Execute(owl::TWindow*) override { return 1; }
    int EditProperties(owl::TWindow* parent) override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetCommand() const;

    std::string Command;
};
