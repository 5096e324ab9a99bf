#include "actions/frame/action_frame.h"
#include "actions/local/user_variable.h"
#include "engine/macro.h"

namespace {

constexpr const char* SourceModule = "jauvdlg";

}  // namespace

// The text is expanded once, here: date codes freeze at this run's time and
// variable codes copy what the variables hold now.
int TJobAction_SetUserVariable::Execute(owl::TWindow*) {
    RaiseUsageCounter(UsageSetUserVariable);
    short number;
    std::string value;
    {
        std::lock_guard guard(Lock);
        number = Num;
        value = Value;
    }
    // Only an edited store holds another number; it names no variable.
    if (number < 0 || number >= UserVariableCount) {
        SetStatus(SourceModule, 96, "No such user variable...", 0);
        SetLastRunStatus(2);
        return 2;
    }
    SetUserVariable(number, ExpandMacrosCopy(value));
    ReportStep(*this, "Successful...", StepStatusText);
    SetLastRunStatus(1);
    return 1;
}
