/*
 * Hangs up and clears the shared dial-up handle if it is set, and reports 1 either way.
 */
#include "actions/net/connect_window.h"
#include "actions/net/disconnect.h"

int TJobAction_NetDisconnect::Execute(owl::TWindow*) {
    if (DialUpConnectionHandle) {
        ras::RasHangUp(DialUpConnectionHandle);
        DialUpConnectionHandle = 0;
    }
    return 1;
}
