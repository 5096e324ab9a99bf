#pragma once

#include "engine/action.h"
#include "engine/registry_value.h"
#include "platform/win32/registry/registry.h"

#include <memory>
#include <string>

// Run External Program (type 10): starts a program with a command line and a
// starting directory, in a chosen window mode, and can wait for its end.
// Its values are registry-backed: bound to the action's own key, read on
// first use and written back when changed.
class TJobAction_RunProgram : public TJobAction {
public:
    // Window modes.
    static constexpr short ModeDefault = 1;
    static constexpr short ModeMinimized = 2;
    static constexpr short ModeNormal = 3;
    static constexpr short ModeMaximized = 4;

    // Bound to FormatKeyPath(parentKeyPath, id) below `root`; the key is not
    // created until a value is set or saved.
    TJobAction_RunProgram(win32::HKEY root, const std::string& parentKeyPath, short id);
    // A copy holds the source's values but is bound to no key: its first
    // SaveToRegistry binds it to its own key and writes every value there,
    // so a copy never writes into the source's record.
    TJobAction_RunProgram(const TJobAction_RunProgram& source);
    ~TJobAction_RunProgram() override;

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;  // run_program_dialog.cpp
    int Execute(owl::TWindow* parent) override;         // run_program_window.cpp
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetCmdLine();
    std::string GetProgram();
    std::string GetStartupDir();
    bool GetWait();  // bit 0 of Flags: wait until the program has ended
    short GetMode();
    void SetCmdLine(const std::string& cmdLine);
    void SetProgram(const std::string& program);
    void SetStartupDir(const std::string& startupDir);
    void SetWait(bool wait);
    void SetMode(short mode);

    // The key the values are bound to; empty while unbound.
    std::string GetBoundKeyPath();

private:
    struct TPlainValues {
        std::string CmdLine;
        std::string Program;
        std::string StartupDir;
        long Flags = 0;
        short Mode = ModeDefault;
    };
    struct TBoundValues;

    // The bound values, built on first use; null while unbound.
    TBoundValues* Bound() const;
    TPlainValues Current() const;
    void BindTo(const std::string& keyPath);

    win32::HKEY Root;
    std::string BoundKeyPath;
    mutable std::unique_ptr<TBoundValues> Values;
    TPlainValues Unbound;  // the values of an unbound copy
};
