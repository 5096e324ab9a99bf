/*
 * Builds a CServe check aimed at the default gateway host on port 23, and describes it by host and
 * last message count.
 */
#include "actions/net/cserve_check.h"

#include "engine/action_type.h"

TJobAction_CServeCheckMail::TJobAction_CServeCheckMail(short id)
    : TMailCheckAction(id, DefaultHostname, 23) {}

std::string TJobAction_CServeCheckMail::GetDescription() {
    std::lock_guard guard(Lock);
    return ActionTypeName(Type) + " [" + Hostname + "] = " + std::to_string(Messages) + " Messages";
}
