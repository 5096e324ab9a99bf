#pragma once

#include "engine/action.h"

#include <string>

// Run Existing Job (type 9): runs another job of the job list to its end.
class TJobAction_RunJob : public TJobAction {
public:
    explicit TJobAction_RunJob(short id);
    // A copy names no job: its RunJobId is 0.
    TJobAction_RunJob(const TJobAction_RunJob& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    // The type name and the description of the job it runs.
    std::string GetDescription() override;

    short GetRunJobId() const;

    short RunJobId = 0;  // 0 names no job
};
