#pragma once

#include "engine/action.h"
#include "engine/jobhost.h"

#include <string>

// Check Mailbox for Mail (POP3) (type 5): counts the messages waiting in a
// POP3 mailbox; the end of the job run acts on the count.
class TJobAction_POP3CheckMail : public TJobAction, public TMailCheckResult {
public:
    explicit TJobAction_POP3CheckMail(short id);
    // A copy runs no follow-up job: its RunJobId is 0.
    TJobAction_POP3CheckMail(const TJobAction_POP3CheckMail& source);

    bool HasProperties() override { return true; }
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetHostname() const;
    std::string GetUsername() const;
    std::string GetPassword() const;
    std::string GetWaveFile() override;

    short GetMessages() override;
    short GetPreviousMessages() override;
    bool GetNotify() override;
    short GetRunJobId() override;

    std::string Hostname;
    std::string Username;
    std::string Password;
    short Port = 110;
    short Messages = 0;
    short PreviousMessages = 0;  // not stored
    std::string WaveFile;
    unsigned char Notify = 0;
    short RunJobId = 0;
};
