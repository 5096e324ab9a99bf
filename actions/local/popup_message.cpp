/*
 * Constructs a Popup Message; all its state lives in TMessageAction.
 */
#include "actions/local/popup_message.h"

TJobAction_PopupMessage::TJobAction_PopupMessage(short id) : TMessageAction(id) {}
