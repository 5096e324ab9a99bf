/*
 * Builds a Popup Message action on its message base, with the given id.
 */
#include "actions/local/japmdlg.h"

TJobAction_PopupMessage::TJobAction_PopupMessage(short id) : TMessageAction(id) {}
