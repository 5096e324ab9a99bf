#pragma once

#include "engine/action.h"

#include <string>

// Close Quillan Program (type 30): closes this program's own main window.
// No values, no properties; the description is the type name.
class TJobAction_CloseQuillan : public TJobAction {
public:
    explicit TJobAction_CloseQuillan(short id);
    TJobAction_CloseQuillan(const TJobAction_CloseQuillan& source) = default;

    int Execute(owl::TWindow* parent) override;  // close_program_run.cpp
};

// Close Program (type 31): closes another program's top-level window found
// by its exact title and class name (an empty one matches any).
class TJobAction_CloseProgram : public TJobAction {
public:
    explicit TJobAction_CloseProgram(short id);
    TJobAction_CloseProgram(const TJobAction_CloseProgram& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;  // close_program_dialog.cpp
    int Execute(owl::TWindow* parent) override;         // close_program_run.cpp
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetWindow() const;
    std::string GetClass() const;

    std::string Window;  // the window title
    std::string Class;   // the window class name
};
