/*
 * Builds the disconnect action; it holds nothing beyond what TJobAction keeps.
 */
#include "actions/net/disconnect.h"

TJobAction_NetDisconnect::TJobAction_NetDisconnect(short id) : TJobAction(id) {}
