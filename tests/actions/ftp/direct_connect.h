/*
 * Two job actions for the FTP tests that succeed without doing any work: each Execute returns 1.
 * TDirectConnect also answers the connection-settings queries with fixed values, and its setters
 * ignore what they are given.
 */
#pragma once

#include "engine/action.h"
#include "engine/job_host.h"

#include <string>

namespace ftptest {

// The connection of the test jobs: direct, always up.
class TDirectConnect : public TJobAction, public TNetConnectSettings {
public:
    explicit TDirectConnect(short id) : TJobAction(id) {}
    short GetMethod() override { return 1; }
    void SetMethod(short) override {}
    unsigned short GetConnectionMask() override { return 1; }
    std::string GetConnectionName() override { return ""; }
    bool GetUseExisting() override { return false; }
    void SetUseExisting(bool) override {}
    int Execute(owl::TWindow*) override { return 1; }
};

class TNoDisconnect : public TJobAction {
public:
    using TJobAction::TJobAction;
    int Execute(owl::TWindow*) override { return 1; }
};

}  // namespace ftptest
