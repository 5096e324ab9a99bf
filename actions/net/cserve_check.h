#pragma once

#include "actions/net/mail_check.h"

#include <string>

// Check CServe For Mail (Winsock) (type 22): counts the messages waiting in
// a CompuServe mailbox through the service's Telnet gateway. Username holds
// the CompuServe user id.
class TJobAction_CServeCheckMail : public TMailCheckAction {
public:
    // The factory's gateway host: a reserved name that resolves nowhere, so a
    // new action fails cleanly until the user names the gateway.
    static constexpr const char* DefaultHostname = "cserve-gateway.invalid";

    explicit TJobAction_CServeCheckMail(short id);
    // A copy takes every field, RunJobId and both counts included.
    TJobAction_CServeCheckMail(const TJobAction_CServeCheckMail& source) = default;

    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
    std::string GetDescription() override;
};
