#pragma once

#include "actions/local/message.h"

// Log File Entry (type 24): writes its text as one line of the log file.
class TJobAction_LogEntry : public TMessageAction {
public:
    explicit TJobAction_LogEntry(short id);
    TJobAction_LogEntry(const TJobAction_LogEntry& source) = default;

    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
};
