/*
 * Registers each network action class with the factory under its type number: 1 and 2 for
 * connecting and disconnecting, 3 and 4 for Telnet, 5 and 22 for the mail checks and 6 for time.
 */
#include "actions/net/netkinds.h"

#include "actions/net/jacs.h"
#include "actions/net/jantcnad.h"
#include "actions/net/jantcnnd.h"
#include "actions/net/japop3cm.h"
#include "actions/net/jatlntcd.h"
#include "actions/net/jatlntsd.h"
#include "actions/net/jatmsync.h"
#include "engine/actiontype.h"

void RegisterNetActionKinds() {
    RegisterActionKind<TJobAction_NetConnect>(1);
    RegisterActionKind<TJobAction_NetDisconnect>(2);
    RegisterActionKind<TJobAction_TelnetSuper>(3);
    RegisterActionKind<TJobAction_TelnetCommand>(4);
    RegisterActionKind<TJobAction_POP3CheckMail>(5);
    RegisterActionKind<TJobAction_TimeSync>(6);
    RegisterActionKind<TJobAction_CServeCheckMail>(22);
}
