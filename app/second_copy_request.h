#pragma once

#include "platform/owl/appinstance.h"

#include <string>

// What another copy of the program may ask of the running one over the
// instance socket. The sender is another process: its numbers are only
// compared, never used as addresses.
struct TSecondCopyRequest {
    enum TKind {
        Refused,     // anything a second copy never sends
        RunByName,   // -run:<name>
        ShowWindow,  // a start without a run request: a click on the tray icon
    };
    TKind Kind = Refused;
    std::string JobName;
    // For a refused request: what came, for the log.
    std::string Reason;
};

TSecondCopyRequest ReadSecondCopyRequest(owl::UINT msg, owl::WPARAM wParam, owl::LPARAM lParam,
                                         const std::string& text);
