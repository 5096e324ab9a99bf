/*
 * Builds the disconnect action from its id alone; it has no settings of its own.
 */
#include "actions/net/jantcnad.h"

TJobAction_NetDisconnect::TJobAction_NetDisconnect(short id) : TJobAction(id) {}
