#include "actions/local/close_program_run.h"

#include "actions/frame/action_frame.h"
#include "actions/local/close_program.h"
#include "engine/action.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"
#include "platform/win32/xwindow/xwindow.h"

#include <thread>

namespace {

// The main window's class name.
constexpr const char* QuillanClassName = "Merrowind Quillan";

// Another program's window on the display.
class TOtherProgramWindow : public TCloseTarget {
public:
    TOtherProgramWindow(const std::string& title, const std::string& className)
        : Title(title), ClassName(className) {}

    bool Find() override {
        Found = win32::FindWindow(ClassName.empty() ? nullptr : ClassName.c_str(),
                                  Title.empty() ? nullptr : Title.c_str());
        return bool(Found);
    }
    bool PostClose() override { return win32::PostMessage(Found, win32::WM_CLOSE, 0, 0) != 0; }

private:
    std::string Title;
    std::string ClassName;
    win32::XHWND Found;
};

// Quillan's own main window: the request is queued for its thread, which is
// this one, so it is handled only once the job lets messages move again.
class TOwnMainWindow : public TCloseTarget {
public:
    bool Find() override {
        Found = win32::FindOwnTopLevelWindow(QuillanClassName);
        return Found != 0;
    }
    bool PostClose() override { return win32::PostMessage(Found, win32::WM_CLOSE, 0, 0) != 0; }

private:
    win32::HWND Found = 0;
};

int CloseProcedure(TJobAction& action, TCloseTarget& target) {
    ReportProgress(action, 0);
    CloseAndWait(target, CloseNap);
    action.SetLastRunStatus(1);
    return 1;
}

}  // namespace

void CloseAndWait(TCloseTarget& target, const std::function<void()>& nap) {
    if (!target.Find() || !target.PostClose())
        return;
    bool found = true;
    for (int attempt = 0; attempt < CloseWaitAttempts && found; ++attempt) {
        found = target.Find();
        nap();
    }
}

void CloseNap() {
    std::this_thread::sleep_for(CloseWaitNap);
}

int TJobAction_CloseProgram::Execute(owl::TWindow*) {
    const std::string title = GetWindow();
    const std::string className = GetClass();
    if (title.empty() && className.empty()) {
        // Without either the request would go to whatever window is on top.
        ReportProgress(*this, 0);
        SetStatus("jacpdlg", 120, NoWindowGivenText, 0);
        SetLastRunStatus(1);
        return 1;
    }
    TOtherProgramWindow target(title, className);
    return CloseProcedure(*this, target);
}

int TJobAction_CloseQuillan::Execute(owl::TWindow*) {
    TOwnMainWindow target;
    return CloseProcedure(*this, target);
}
