#pragma once

#include "actions/net/mail_check.h"

#include <string>

// Check Mailbox for Mail (POP3) (type 5): counts the messages waiting in a
// POP3 mailbox; the end of the job run acts on the count.
class TJobAction_POP3CheckMail : public TMailCheckAction {
public:
    explicit TJobAction_POP3CheckMail(short id);
    // A copy runs no follow-up job: its RunJobId is 0.
    TJobAction_POP3CheckMail(const TJobAction_POP3CheckMail& source);

    int EditProperties(owl::TWindow* parent) override;
    // Counts the mail in the status window; 1 or 2.
    int Execute(owl::TWindow* parent) override;
    void Cancel() override;
    std::string GetDescription() override;
};
