/*
 * Declares the Telnet Group action. Its public fields are the group's settings with their
 * defaults, and the getters hand out copies taken under the action's lock.
 */
#pragma once

#include "engine/action.h"

#include <string>

// Telnet Group (type 3): logs in to a Telnet host, answers its prompts and
// types the command lines of its Telnet Command children.
class TJobAction_TelnetSuper : public TJobAction {
public:
    explicit TJobAction_TelnetSuper(short id);
    TJobAction_TelnetSuper(const TJobAction_TelnetSuper& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    // The flags and the port have no getters and are read from the fields directly.
    std::string GetHostname() const;
    std::string GetCommandPrompt() const;
    std::string GetUsernamePrompt() const;
    std::string GetUsername() const;
    std::string GetPasswordPrompt() const;
    std::string GetPassword() const;
    std::string GetThirdPrompt() const;
    std::string GetThird() const;
    std::string GetExitString() const;

    std::string Hostname;
    // These defaults hold for a new group and stay for any flag missing when a key is loaded.
    std::string CommandPrompt = "bash$";
    std::string UsernamePrompt = "login:";
    std::string Username;
    // Flags are 0 or 1, each set from one of the dialog's enable boxes; 1 leaves that box's prompt
    // and answer fields enabled. By default the username, password and exit steps are on and the
    // third step is off.
    unsigned char UsernameFlag = 1;
    std::string PasswordPrompt = "Password:";
    std::string Password;
    unsigned char PasswordFlag = 1;
    std::string ThirdPrompt = "TermType:";
    std::string Third;
    unsigned char ThirdFlag = 0;
    std::string ExitString = "exit";
    unsigned char ExitFlag = 1;
    // Default port 23, also the value the dialog's default-port box uses.
    short Port = 23;
};
