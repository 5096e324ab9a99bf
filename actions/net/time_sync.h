#pragma once

#include "engine/action.h"
#include "platform/bcl/time.h"

#include <array>
#include <functional>
#include <string>

// Time Synchronization (type 6): sets the clock from a TIME server.
class TJobAction_TimeSync : public TJobAction {
public:
    explicit TJobAction_TimeSync(short id);
    // The copy's two time stamps are the time of copying.
    TJobAction_TimeSync(const TJobAction_TimeSync& source);

    bool HasProperties() override { return true; }
    // The properties dialog, resource 1009.
    int EditProperties(owl::TWindow* parent) override;
    // Sets the clock in the status window; 1 or 2.
    int Execute(owl::TWindow* parent) override;
    void Cancel() override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    // The last adjustment: new and old clock times and the difference.
    std::string GetDescription() override;

    std::string GetHostname() const;

    unsigned char Randomize = 0;  // draw the server from the built-in list
    std::string Hostname;
    bcl::TTime OldTime;  // not stored; the time of creation or loading
    bcl::TTime NewTime;
};

// The built-in time servers the dialog offers and Randomize draws from.
inline constexpr int TimeServerCount = 36;
extern const std::array<const char*, TimeServerCount> TimeServerList;

// The random numbers Randomize draws with (the C library's by default).
extern std::function<int()> TimeServerRandom;
