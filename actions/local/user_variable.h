/*
 * Declares the action that holds one variable number and one text, with the properties, run and
 * registry hooks of a job action.
 */
#pragma once

#include "engine/action.h"

#include <string>

// Set User Variable (type 28): gives one of the user variables $0 to $9 a new text.
class TJobAction_SetUserVariable : public TJobAction {
public:
    explicit TJobAction_SetUserVariable(short id);
    TJobAction_SetUserVariable(const TJobAction_SetUserVariable& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetValue() const;

    // Valid from 0 to UserVariableCount - 1; a run with any other number fails.
    short Num = 0;
    std::string Value;
};
