#pragma once

#include "engine/action.h"

#include <string>

// Linkbot URL Analysis (type 11): runs the outside link checker on a report file and waits for it.
class TJobAction_Linkbot : public TJobAction {
public:
    explicit TJobAction_Linkbot(short id);
    TJobAction_Linkbot(const TJobAction_Linkbot& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;  // linkbot_dialog.cpp
    int Execute(owl::TWindow* parent) override;         // linkbot_window.cpp
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetExeFile() const;
    std::string GetConfigFile() const;

    std::string ExeFile;
    std::string ConfigFile;
    short ProgramOpt = 1;
};
