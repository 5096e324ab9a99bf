/*
 * Constructs a Log File Entry; all its state lives in TMessageAction.
 */
#include "actions/local/log_entry.h"

TJobAction_LogEntry::TJobAction_LogEntry(short id) : TMessageAction(id) {}
