/*
 * The POP3 kind starts with an empty host and port 110. Its description shows user@host and the
 * last count, read under the lock.
 */
#include "actions/net/pop3_check.h"

#include "engine/action_type.h"

TJobAction_POP3CheckMail::TJobAction_POP3CheckMail(short id) : TMailCheckAction(id, "", 110) {}

TJobAction_POP3CheckMail::TJobAction_POP3CheckMail(const TJobAction_POP3CheckMail& source)
    : TMailCheckAction(source) {
    // The shared copy constructor takes RunJobId, so it is cleared here afterwards.
    RunJobId = 0;
}

std::string TJobAction_POP3CheckMail::GetDescription() {
    std::lock_guard guard(Lock);
    return ActionTypeName(Type) + " [" + Username + "@" + Hostname +
           "] = " + std::to_string(Messages) + " Messages";
}
