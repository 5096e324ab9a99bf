#pragma once

#include "engine/action.h"

#include <string>

// Log File Entry (type 24): writes its text as one line of the log file.
class TJobAction_LogEntry : public TJobAction {
public:
    explicit TJobAction_LogEntry(short id);
    TJobAction_LogEntry(const TJobAction_LogEntry& source);

    bool HasProperties() override { return true; }
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetMessage() const;

    std::string Message;
};
