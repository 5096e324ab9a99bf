#pragma once

#include "actions/local/message.h"

// Popup Message (type 25): shows its text in a message box.
class TJobAction_PopupMessage : public TMessageAction {
public:
    explicit TJobAction_PopupMessage(short id);
    TJobAction_PopupMessage(const TJobAction_PopupMessage& source) = default;

    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
};
