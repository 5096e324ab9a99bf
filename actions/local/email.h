#pragma once

#include "engine/action.h"
#include "engine/job_host.h"

#include <string>

// Send/Receive Email (POP3) (type 7): drives an outside e-mail program through
// its send and receive.
class TJobAction_SndRcvEmail : public TJobAction, public TEmailProgramAction {
public:
    explicit TJobAction_SndRcvEmail(short id);
    TJobAction_SndRcvEmail(const TJobAction_SndRcvEmail& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;
    // Runs the program through its send and receive in a status window: 1
    // or 2.
    int Execute(owl::TWindow* parent) override;
    void Cancel() override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetPath() const override;
    std::string GetParameters() const override;
    bool GetNewMail() const override;
    void LaunchProgram() override;

    std::string Path;        // the e-mail program
    std::string Parameters;  // its command-line arguments
    short Version = 1;       // which e-mail program: the row of the program table
    unsigned char NewMail = 0;
    unsigned char LeaveOpen = 0;
    unsigned char RunIfOpen = 0;
};
