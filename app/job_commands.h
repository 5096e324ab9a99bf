#pragma once

#include <functional>

class TQuillanDlgClient;

// The random numbers that new job and action ids are drawn from: the C
// library's generator, seeded from the clock at start-up. Tests replace it.
extern std::function<int()> IdRandomSource;

// Shows what the pending-notice flags announce (the version information,
// then the message), clearing them; true when there was something to show
// (a command gated by notices then does nothing more).
bool ShowPendingNotices(TQuillanDlgClient& client);

class TJob;
class TJobAction;

// Whether the action is still one of the job's top-level actions, and the
// child still one of the group's children (a command given late must not
// reach an object that has gone).
bool JobHoldsAction(TJob& job, const TJobAction* action);
bool GroupHoldsChild(TJobAction& group, const TJobAction* child);
