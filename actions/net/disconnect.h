#pragma once

#include "engine/action.h"

// Disconnect from Internet (type 2): hangs up the connection the program
// dialled. No values, no properties; the description is the type name.
class TJobAction_NetDisconnect : public TJobAction {
public:
    explicit TJobAction_NetDisconnect(short id);
    TJobAction_NetDisconnect(const TJobAction_NetDisconnect& source) = default;
    // Hangs up the connection the program dialled, if any; always 1, not
    // stored as the last result.
    int Execute(owl::TWindow* parent) override;
};
