#pragma once

#include "engine/action.h"
#include "engine/job_host.h"

#include <cstddef>
#include <string>
#include <string_view>

// What the two mail checks share: the mailbox's settings, their stored
// values and the counts the end of a job run acts on. The kinds differ in
// their defaults, their descriptions and what a copy keeps.
class TMailCheckAction : public TJobAction, public TMailCheckResult {
public:
    bool HasProperties() override { return true; }
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;

    std::string GetHostname() const;
    std::string GetUsername() const;
    std::string GetPassword() const;
    std::string GetWaveFile() override;
    std::string GetMailbox() override;

    short GetMessages() override;
    short GetPreviousMessages() override;
    bool GetNotify() override;
    short GetRunJobId() override;

    std::string Hostname;
    std::string Username;
    std::string Password;
    short Port;
    short Messages = 0;
    short PreviousMessages = 0;  // not stored
    std::string WaveFile;
    unsigned char Notify = 0;
    short RunJobId = 0;

protected:
    TMailCheckAction(short id, const std::string& hostname, short port);
    // Takes every field, RunJobId and both counts included.
    TMailCheckAction(const TMailCheckAction& source);
};

// A mail count as a server writes it, from `at` on: blanks skipped, an
// optional sign, the digits up to the first other character (0 without any).
// Kept within 0 to 32767, so that a huge count never reads as "no mail".
short ReadMailCount(std::string_view text, std::size_t at);
