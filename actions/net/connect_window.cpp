/*
 * Runs a dial-up connect action. Execute first looks for a connection the dialler already reports
 * as connected. Only when none is up and dialling is allowed does it build a
 * TJANetConnectActionWnd and take the window's result. The window starts RasDial in SetupWindow,
 * and RasDialNotifier posts each state change to notifyWindow, which is reset to the top window in
 * Active whenever a connect window is set up or cleaned up. Errors, a disconnect, the timer and a
 * cancel all hang up and close with 2. Only the connected state closes with 1 and keeps
 * DialUpConnectionHandle set.
 */
#include "actions/net/connect_window.h"

#include "actions/net/connect.h"
#include "actions/net/ras_errors.h"
#include "engine/report.h"
#include "platform/win32/window.h"
#include "resources/net_dialogs.h"

#include <atomic>
#include <cstdio>
#include <vector>

// RasDial writes this handle. Each hang-up here and the disconnect action clear it, and
// HoldsDialUpConnection reports whether it is nonzero.
ras::HRASCONN DialUpConnectionHandle = 0;

TActiveWindows TJANetConnectActionWnd::Active;

namespace {

constexpr const char* SourceModule = "jantcnad";
constexpr int StateTextLimit = 64;

// The notifier runs on the dialler's thread: it only reads this handle.
std::atomic<win32::HWND> notifyWindow{0};

// Once no connect window is left, the handle becomes 0 and RasDialNotifier drops every notice.
void UpdateNotifyWindow() {
    TActionWnd* top = TJANetConnectActionWnd::Active.Top();
    notifyWindow = top ? top->GetHandle() : 0;
}

std::string Format(const char* format, std::uint32_t a, std::uint32_t b) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

bool HoldsDialUpConnection() {
    return DialUpConnectionHandle != 0;
}

// The handle is read once, so the test and the post use one value even if the UI thread changes it
// between them.
void RasDialNotifier(win32::UINT, ras::RASCONNSTATE state, win32::DWORD error) {
    const win32::HWND window = notifyWindow;
    if (window)
        win32::PostMessage(window, ras::WM_RASDIALEVENT, state, error);
}

TJANetConnectActionWnd::TJANetConnectActionWnd(owl::TWindow* parent, TJobAction_NetConnect& action)
    : TActionWnd(parent, action, Active, "Network Connection Status"), Connect(action) {
    OnMessage(ras::WM_RASDIALEVENT, [this](win32::WPARAM state, win32::LPARAM error) {
        EvRasDialEvent(ras::RASCONNSTATE(state), win32::DWORD(error));
        return win32::LRESULT(0);
    });
    OnCommand(win32::IDCANCEL, [this] { CmCancel(); });
}

TJANetConnectActionWnd::~TJANetConnectActionWnd() {
    if (IsWindow())
        Destroy(0);
}

void TJANetConnectActionWnd::SetupWindow() {
    TActionWnd::SetupWindow();
    // This runs after the base setup, once the window has a handle, and before RasDial, so the
    // dial's first notice already finds it.
    UpdateNotifyWindow();

    ras::RASDIALPARAMS params;
    win32::BOOL hasPassword = 0;
    std::string username, password;
    bool defUsername, defPassword;
    {
        // The settings are copied under the action's lock, so the dial uses one consistent set
        // even if the action is edited meanwhile.
        std::lock_guard guard(Connect.Lock);
        params.szEntryName = Connect.Entry;
        username = Connect.Username;
        password = Connect.Password;
        defUsername = Connect.DefUsername != 0;
        defPassword = Connect.DefPassword != 0;
    }
    // An entry the phone book no longer has cannot be dialled: say so
    // rather than dial with whatever the record holds.
    if (const win32::DWORD rc = ras::RasGetEntryDialParams(nullptr, &params, &hasPassword)) {
        DialFailed(rc);
        return;
    }
    if (!hasPassword)
        params.szPassword.clear();
    // The Def flags keep the phone book's user name or password; otherwise the action's own value
    // replaces it, even an empty one.
    if (!defUsername)
        params.szUserName = username;
    if (!defPassword)
        params.szPassword = password;
    params.szPhoneNumber.clear();
    params.szCallbackNumber.clear();
    params.szDomain = "*";

    StartTimer(DialLimitTimer, DialLimitMs);
    // RasDial returns at once and reports progress through RasDialNotifier; a nonzero return is
    // handled like a failed dial.
    if (const win32::DWORD rc =
            ras::RasDial(nullptr, nullptr, &params, 0, RasDialNotifier, &DialUpConnectionHandle))
        DialFailed(rc);
}

void TJANetConnectActionWnd::CleanupWindow() {
    KillTimer(DialLimitTimer);
    TActionWnd::CleanupWindow();
    UpdateNotifyWindow();
}

void TJANetConnectActionWnd::EvTimer(win32::UINT timerId) {
    if (timerId != DialLimitTimer) {
        TActionWnd::EvTimer(timerId);
        return;
    }
    KillTimer(DialLimitTimer);
    // A dial that already ended another way ignores a late tick.
    if (!IsRunning())
        return;
    // A dial that neither connects nor fails must not hold the job forever.
    Connect.SetStatus(SourceModule, 330, DialTimeoutText, 0);
    Step(DialTimeoutText);
    HangUp();
    CloseWindow(2);
}

void TJANetConnectActionWnd::EvRasDialEvent(ras::RASCONNSTATE state, win32::DWORD error) {
    if (!IsRunning())
        return;
    const int id = RasStateStringId(state);
    Step(resources::LoadNetString(id).substr(0, StateTextLimit));
    // When the state maps to id 128, the raw value is shown as well; for example, state 40 shows
    // as [40/28].
    if (id == 128)
        Step(Format("Undefined RAS Connection State. [%d/%X]", state, state));
    if (error != 0) {
        DialFailed(error);
        return;
    }
    // Connected ends with 1 and leaves DialUpConnectionHandle set, so the link stays up after the
    // window closes. Other states only add their text, and the dial goes on.
    if (state == ras::RASCS_Connected) {
        Step("Successfull connection...");
        CloseWindow(1);
    } else if (state == ras::RASCS_Disconnected) {
        // The link went down before it was ever up: that is no connection.
        Connect.SetStatus(SourceModule, 340, "Disconnected", 0);
        HangUp();
        CloseWindow(2);
    }
}

// The four codes with fixed texts end the dial without setting a status. Every other code is
// looked up with GetRasErrorText, falls back to a generic text holding the code in decimal and
// hex, and is set as the action's status.
void TJANetConnectActionWnd::DialFailed(win32::DWORD error) {
    std::string text;
    switch (error) {
        case 602:
            text = "Port already opened...";
            break;
        case 676:
            text = "Line is busy...";
            break;
        case 678:
            text = "No answer...";
            break;
        case 679:
            text = "No carrier found...";
            break;
        default:
            if (GetRasErrorText(error, text) != 0)
                text = Format("Undefined RasEnumEntries Error. [%d/%X]", error, error);
            Connect.SetStatus(SourceModule, 323, text, 1);
            break;
    }
    Step(text);
    HangUp();
    CloseWindow(2);
}

// Clearing the handle makes repeated calls do nothing and turns HoldsDialUpConnection false.
void TJANetConnectActionWnd::HangUp() {
    if (DialUpConnectionHandle) {
        ras::RasHangUp(DialUpConnectionHandle);
        DialUpConnectionHandle = 0;
    }
}

void TJANetConnectActionWnd::CmCancel() {
    if (!IsRunning())
        return;
    HangUp();
    Step("User cancelled...");
    CloseWindow(2);
}

namespace {

// A dialled connection that is already up decides the connect without a
// dial: 1 or 2, or 0 when none is up.
int UseExistingConnection(TJobAction_NetConnect& action, bool useExisting, bool onlyExisting) {
    std::vector<ras::RASCONN> conns(1);
    win32::DWORD size = ras::kConnSize;
    win32::DWORD count = 0;
    win32::DWORD rc = ras::RasEnumConnections(conns.data(), &size, &count);
    if (rc == ras::ERROR_BUFFER_TOO_SMALL) {
        // The needed byte count is rounded up to whole records; a need worth 2.5 records gives 3.
        conns.resize((size + ras::kConnSize - 1) / ras::kConnSize);
        size = win32::DWORD(conns.size()) * ras::kConnSize;
        count = 0;
        // Its answer is not reported, but its records count only when it
        // succeeded.
        if (ras::RasEnumConnections(conns.data(), &size, &count) != 0)
            count = 0;
    } else if (rc != 0) {
        // Any other enumeration error is set as the status, shown, and treated as no connection
        // up.
        std::string text;
        if (GetRasErrorText(rc, text) != 0) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "Undefined RasEnumConnections Error. (%d)",
                          int(rc));
            text = buffer;
        }
        action.SetStatus(SourceModule, 90, text, 1);
        SetStatusText(text);
        count = 0;
    }
    if (count > conns.size())
        count = win32::DWORD(conns.size());
    // Connections whose status can't be read, or that aren't connected, are skipped; the first
    // connected one decides.
    for (win32::DWORD i = 0; i < count; ++i) {
        ras::RASCONNSTATUS status;
        if (ras::RasGetConnectStatus(conns[i].hrasconn, &status) != 0 ||
            status.rasconnstate != ras::RASCS_Connected)
            continue;
        int result = 1;
        // With neither option set, a live connection makes the connect fail with 2, so Execute
        // does not dial.
        if (!useExisting && !onlyExisting) {
            ReportStep(action, "Unable to use existing connection...", StepStatusText);
            result = 2;
        }
        SetStatusText(action.GetStatusText());
        return result;
    }
    return 0;
}

}  // namespace

int TJobAction_NetConnect::Execute(owl::TWindow* parent) {
    short method;
    bool useExisting, onlyExisting;
    {
        std::lock_guard guard(Lock);
        method = Method;
        useExisting = UseExisting != 0;
        onlyExisting = OnlyExisting != 0;
    }
    int result = 2;
    switch (method) {
        case MethodDirect:
        case MethodCompuServe:
        case MethodNone:
            result = 1;
            break;
        case MethodDialUp:
            result = UseExistingConnection(*this, useExisting, onlyExisting);
            // When nothing is up, only-existing fails; otherwise a connect window dials and its
            // result becomes the action's.
            if (result == 0 && onlyExisting) {
                result = 2;
            } else if (result == 0) {
                TJANetConnectActionWnd window(parent, *this);
                result = window.WaitForResult();
            }
            break;
        default:
            break;
    }
    SetLastRunStatus(short(result));
    return result;
}

void TJobAction_NetConnect::Cancel() {
    TJANetConnectActionWnd::Active.CancelTop();
}
