/*
 * Builds a Log File Entry action on its message base, with the given id.
 */
#include "actions/local/jaledlg.h"

TJobAction_LogEntry::TJobAction_LogEntry(short id) : TMessageAction(id) {}
