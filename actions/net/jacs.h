#pragma once

#include "engine/action.h"
#include "engine/jobhost.h"

#include <string>

// Check CServe For Mail (Winsock) (type 22): counts the messages waiting in
// a CompuServe mailbox through the service's Telnet gateway.
class TJobAction_CServeCheckMail : public TJobAction, public TMailCheckResult {
public:
    // The factory's gateway host: a reserved name that resolves nowhere, so a
    // new action fails cleanly until the user names the gateway.
    static constexpr const char* DefaultHostname = "cserve-gateway.invalid";

    explicit TJobAction_CServeCheckMail(short id);
    // A copy takes every field, RunJobId and both counts included.
    TJobAction_CServeCheckMail(const TJobAction_CServeCheckMail& source);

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

    std::string Hostname = DefaultHostname;
    std::string Username;  // the CompuServe user id
    std::string Password;
    short Port = 23;
    short Messages = 0;
    short PreviousMessages = 0;  // not stored
    std::string WaveFile;
    unsigned char Notify = 0;
    short RunJobId = 0;
};
