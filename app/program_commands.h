#pragma once

#include <functional>

namespace owl {
class TWindow;
}
class TJobAction;

// What the program-wide commands need of the action kinds, which the
// application library does not link: the program sets them at start-up,
// tests set their own.

// The connect action's properties dialog on the default connection, without
// the "program-wide default" choice; 1 after OK, 2 after Cancel. Unset: no
// dialog (2).
extern std::function<int(TJobAction& connection, owl::TWindow* parent)> DefaultConnectionDialog;

// Whether a Send/Receive Email action that is not a TEmailProgramAction
// (a test's) has flagged new mail. Unset: never.
extern std::function<bool(TJobAction& action)> SendReceiveNewMail;

// Test seam: when set, receives what TQuillanDlgClient::SetAnimateMail would
// hand the tray-icon thread.
extern std::function<void(bool animate)> AnimateMailIcon;

// What the mail icon follows, over the top-level actions of every job: mail
// waits when a POP3 check counts messages or a send/receive action has new
// mail (its own flag, else SendReceiveNewMail).
struct TMailState {
    bool Waiting = false;
    bool SendReceive = false;  // a send/receive action exists
    bool NewMail = false;      // one of them has new mail
};
TMailState MailStateOfJobs();
