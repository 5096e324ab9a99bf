/*
 * Registers each network action class with the factory under its type number: 1 and 2 for
 * connecting and disconnecting, 3 and 4 for Telnet, 5 and 22 for the mail checks and 6 for time.
 */
#include "actions/net/kinds.h"

#include "actions/net/connect.h"
#include "actions/net/cserve_check.h"
#include "actions/net/disconnect.h"
#include "actions/net/pop3_check.h"
#include "actions/net/telnet_command.h"
#include "actions/net/telnet_group.h"
#include "actions/net/time_sync.h"
#include "engine/action_type.h"

void RegisterNetActionKinds() {
    RegisterActionKind<TJobAction_NetConnect>(1);
    RegisterActionKind<TJobAction_NetDisconnect>(2);
    RegisterActionKind<TJobAction_TelnetSuper>(3);
    RegisterActionKind<TJobAction_TelnetCommand>(4);
    RegisterActionKind<TJobAction_POP3CheckMail>(5);
    RegisterActionKind<TJobAction_TimeSync>(6);
    RegisterActionKind<TJobAction_CServeCheckMail>(22);
}
