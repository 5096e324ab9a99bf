#include "actions/frame/action_frame.h"
#include "actions/local/log_entry.h"
#include "actions/local/popup_message.h"
#include "engine/macro.h"
#include "engine/report.h"
#include "platform/owl/window.h"
#include "platform/win32/msgbox.h"

#include <string>

namespace {

constexpr const char* Successful = "Successful...";
constexpr const char* LogEntryModule = "jaledlg";

// What both kinds report once the text is out; the tray tip stays.
int Succeed(TJobAction& action) {
    ReportStep(action, Successful, StepStatusText | StepStatusLine);
    return 1;
}

}  // namespace

// Without a log file named there is nothing to write, which is no failure;
// a log that cannot be written fails the action with the reason.
int TJobAction_LogEntry::Execute(owl::TWindow*) {
    return ExecuteWithoutWindow(*this, UsageLogFileEntry, [this] {
        const std::string failure = WriteLogLine(ExpandMacrosCopy(GetMessage()));
        if (!failure.empty()) {
            SetStatus(LogEntryModule, 88, failure, 0);
            return 2;
        }
        return Succeed(*this);
    });
}

// The job waits until the user closes the box.
int TJobAction_PopupMessage::Execute(owl::TWindow* parent) {
    return ExecuteWithoutWindow(*this, UsagePopupMessage, [this, parent] {
        win32::MessageBox(parent ? parent->GetHandle() : 0, ExpandMacrosCopy(GetMessage()),
                          ProgramTitle, win32::MB_OK);
        return Succeed(*this);
    });
}
