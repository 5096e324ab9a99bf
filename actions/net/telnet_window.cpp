/*
 * A shared terminal dialog that connects to a Telnet host through asynchronous Winsock notices and
 * feeds each read to the subclass. SetupWindow looks up or parses the host and starts
 * ConnectSequence. EvSocketNotify dispatches write, read, connect and close notices, and ReadStep
 * counts and answers the option commands, shows the text, trims it and passes it to PromptStep
 * before sending a go-ahead. Every end goes through Fail, FailWithText or End, which set HasEnded
 * so that only the first counts, and then through Finish, which kills both timers and closes with
 * OK only for result 1.
 */
#include "actions/net/telnet_window.h"

#include "actions/net/socket_window.h"
#include "engine/action.h"
#include "engine/report.h"
#include "platform/win32/messages.h"

namespace {

constexpr win32::UINT_PTR SilenceTimer = 1;
constexpr win32::UINT_PTR WaitTimer = 2;
constexpr const char* EndlessNegotiationText =
    "Telnet -- Option negotiation did not end (more than 300 option commands)...";
// The buffer is one byte larger, so a zero can follow a full read.
constexpr int ReadSize = 512;

}  // namespace

// Every non-empty read re-arms it, so it fires only after this long with nothing received.
win32::UINT TTelnetTerminalDlg::SilenceTimeoutMs = 60000;

TTelnetTerminalDlg::TTelnetTerminalDlg(TJobAction& action, int resId, int statusId, int topLineId,
                                       const char* module, const TFailureLines& lines,
                                       telnet::TPolicy policy)
    : TActionDlg(action, resId),
      StatusId(statusId),
      TopLineId(topLineId),
      Module(module),
      Lines(lines),
      Policy(policy) {
    // Both handlers take the event from the low word of lParam and the Winsock error from the high
    // word.
    OnMessage(owl::MSG_SOCKET_NOTIFY, [this](win32::WPARAM, win32::LPARAM lParam) -> win32::LRESULT {
        EvSocketNotify(lParam);
        return 1;
    });
    OnMessage(owl::MSG_HOST_INFO_NOTIFY, [this](win32::WPARAM, win32::LPARAM lParam) -> win32::LRESULT {
        EvHostInfo(lParam);
        return 1;
    });
}

TTelnetTerminalDlg::~TTelnetTerminalDlg() {
    // Runs on every end, successful or not, cancelling any lookup and closing the socket.
    HostInfo.CancelHostInfoAsync();
    Socket.CloseSocket();
}

void TTelnetTerminalDlg::SetupWindow() {
    TActionDlg::SetupWindow();
    Report("Initializing...");
    Socket.SetNotificationWindow(GetHandle());
    Socket.SetSocketStyle(2, 1, 6);
    const short port = Port();
    // On port 23, a failed service lookup fails the run even though its result is never used.
    if (port == 23) {
        // Looked up as the host always did, though the port stays 23.
        owl::TServiceManager services;
        win32::WORD unused = 0;
        if (services.GetServicePort("telnet", unused) != owl::WINSOCK_NOERROR) {
            Fail(Lines.ServiceLookup, owl::TWinSockDll::WSAGetLastError());
            return;
        }
    }
    Address.SetPort(owl::TWinSockDll::ToNetworkShort(static_cast<win32::WORD>(port)));
    Address.SetFamily(2);
    // The silence timer runs from here, so a lookup or connect that takes too long also fails with
    // the silence text.
    ArmSilence();
    const std::string host = Hostname();
    if (!owl::TINetSocketAddress::IsAddressDottedDecimal(host)) {
        State = StateLookingUp;
        Report("Looking Up Host '" + host + "'...");
        if (HostInfo.GetHostInfoAsync(GetHandle(), host) != owl::WINSOCK_NOERROR)
            Fail(Lines.LookupStart, HostInfo.GetLastError());
        return;
    }
    Address.SetNetworkAddress(host);
    ConnectSequence(false);
}

void TTelnetTerminalDlg::EvHostInfo(win32::LPARAM lParam) {
    // A lookup answer that comes after a cancel or an earlier failure is dropped.
    if (State != StateLookingUp || Ended())
        return;
    const int error = int((win32::DWORD(lParam) >> 16) & 0xFFFF);
    if (error != 0) {
        // HasEnded is set here by hand because the status carries a text made from the error
        // rather than a code; HostNotFound runs before the dialog ends with 2.
        HasEnded = true;
        Action.SetStatus(Module, Lines.LookupAnswer, HostLookupErrorText(error), 1);
        HostNotFound();
        Finish(2);
        return;
    }
    Address.SetNetworkAddress(HostInfo.GetHostEntry().GetINetAddress());
    ConnectSequence(true);
}

void TTelnetTerminalDlg::ConnectSequence(bool afterLookup) {
    Report("Creating Socket...");
    if (Socket.CreateSocket() != owl::WINSOCK_NOERROR) {
        Fail(afterLookup ? Lines.CreateAfterLookup : Lines.Create, owl::TWinSockDll::WSAGetLastError());
        return;
    }
    if (Socket.StartRegularNotification() != owl::WINSOCK_NOERROR) {
        Fail(afterLookup ? Lines.NotifyAfterLookup : Lines.Notify, owl::TWinSockDll::WSAGetLastError());
        return;
    }
    Report("Connecting Socket...");
    State = StateConnecting;
    if (Socket.Connect(Address) != owl::WINSOCK_NOERROR) {
        const int error = owl::TWinSockDll::WSAGetLastError();
        // WSAEWOULDBLOCK is the normal result of a non-blocking connect; the outcome comes later
        // as FD_CONNECT or as an error notice.
        if (error != winsock::WSAEWOULDBLOCK)
            Fail(afterLookup ? Lines.ConnectAfterLookup : Lines.Connect, error);
    }
}

void TTelnetTerminalDlg::EvSocketNotify(win32::LPARAM lParam) {
    if (Ended())
        return;
    const auto event = win32::WORD(win32::DWORD(lParam) & 0xFFFF);
    const int error = int((win32::DWORD(lParam) >> 16) & 0xFFFF);
    if (error != 0) {
        // A reset counts as success only while the subclass says so, for example after the log-off
        // was sent.
        if (error == winsock::WSAECONNRESET && ResetIsSuccess())
            Succeed();
        else
            // A refused connect or a reset mid-session ends it: nothing more
            // would ever come.
            Fail(Lines.Notice, error);
        return;
    }
    switch (event) {
        case owl::FD_WRITE:
            GoAhead(Lines.GoAheadAtWrite, false);
            break;
        case owl::FD_READ:
            ReadStep();
            break;
        case owl::FD_CONNECT:
            // A connect notice outside StateConnecting is ignored, so Connected runs at most once.
            if (State == StateConnecting)
                Connected();
            break;
        case owl::FD_CLOSE:
            Closed();
            break;
        default:
            break;
    }
}

void TTelnetTerminalDlg::ReadStep() {
    char buffer[ReadSize + 1];
    const int read = Socket.Read(buffer, ReadSize);
    if (read < 0) {
        const int error = Socket.GetLastError();
        if (error == winsock::WSAEWOULDBLOCK)
            return;
        if (error == winsock::WSAECONNRESET && ResetIsSuccess())
            Succeed();
        else
            Fail(Lines.Read, error);
        return;
    }
    if (read == 0)
        return;  // the host has closed; its close notice follows
    ArmSilence();
    std::size_t count = std::size_t(read);
    buffer[count] = '\0';
    // The count adds up over every read of the session, so a host that keeps negotiating across
    // many small reads still reaches the cap.
    OptionCommands += telnet::CountOptionCommands(buffer, count);
    if (OptionCommands > MaxOptionCommands) {
        FailWithText(Lines.Negotiation, EndlessNegotiationText);
        return;
    }
    // Answered commands are blanked in the buffer before it is shown, so they neither appear on
    // screen nor get in the way of the prompt test.
    const int error = telnet::Negotiate(buffer, count, Policy, [this](const char* bytes, std::size_t size) {
        return Send(std::string(bytes, size));
    });
    if (error != 0) {
        Fail(Lines.Negotiate, error);
        return;
    }
    // The text is shown before trimming, so its trailing blanks still reach the display; only the
    // prompt test sees the trimmed read.
    Show(std::string(buffer, count));
    count = telnet::TrimTrailingBlanks(buffer, count);
    PromptStep(buffer, count);
    // PromptStep may have ended the dialog, and then no go-ahead is sent.
    if (!Ended())
        GoAhead(Lines.GoAheadAfterRead, true);
}

void TTelnetTerminalDlg::GoAhead(int failureLine, bool resetCounts) {
    const int error = Send(std::string(telnet::GoAhead, sizeof telnet::GoAhead));
    if (error == 0 || error == winsock::WSAEWOULDBLOCK)
        return;
    // At a write notice resetCounts is false, so a reset there always fails.
    if (resetCounts && error == winsock::WSAECONNRESET && ResetIsSuccess())
        Succeed();
    else
        Fail(failureLine, error);
}

int TTelnetTerminalDlg::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Loops until every byte is written; a partial write goes on with the rest, and any error,
        // WSAEWOULDBLOCK included, is returned at once.
        const int wrote = Socket.Write(bytes.data() + sent, int(bytes.size() - sent));
        if (wrote < 0)
            return Socket.GetLastError();
        sent += std::size_t(wrote);
    }
    return 0;
}

void TTelnetTerminalDlg::Type(const std::string& line, const std::string& shown) {
    Send(line);
    Show(shown);
}

void TTelnetTerminalDlg::Show(const std::string& text) {
    Display.AppendText(text);
    RefreshLines();
}

void TTelnetTerminalDlg::RefreshLines() {
    // Before the window exists nothing is drawn and Shown keeps its old values, so the first
    // refresh afterwards draws every line that differs.
    if (!IsWindow())
        return;
    const auto& lines = Display.Lines();
    for (int line = 0; line < telnet::TDisplay::LineCount; ++line) {
        if (Shown[line] == lines[line])
            continue;
        Shown[line] = lines[line];
        SetDlgItemText(TopLineId - line, lines[line]);
    }
}

void TTelnetTerminalDlg::Report(const std::string& text) {
    if (IsWindow())
        SetDlgItemText(StatusId, text);
    Step(text);
}

void TTelnetTerminalDlg::Fail(int line, int code) {
    // Only the first end is recorded; a later failure, such as a timer that fires while the socket
    // closes, is ignored.
    if (HasEnded)
        return;
    HasEnded = true;
    Action.SetStatusCode(Module, line, code, 1);
    Finish(2);
}

void TTelnetTerminalDlg::FailWithText(int line, const std::string& text) {
    if (HasEnded)
        return;
    HasEnded = true;
    Action.SetStatus(Module, line, text, 1);
    Report(text);
    Finish(2);
}

void TTelnetTerminalDlg::End(int result) {
    if (HasEnded)
        return;
    HasEnded = true;
    Finish(result);
}

void TTelnetTerminalDlg::Finish(int result) {
    KillTimer(SilenceTimer);
    KillTimer(WaitTimer);
    // Only result 1 closes with IDOK; 2 and any other value close with IDCANCEL.
    Destroy(result == 1 ? win32::IDOK : win32::IDCANCEL);
}

void TTelnetTerminalDlg::StartWaitBound(win32::UINT limitMs, const std::string& text) {
    // Setting the same timer id again replaces a running wait, so the limit counts from the latest
    // StartWaitBound.
    if (HasEnded)
        return;
    WaitBoundText = text;
    SetTimer(WaitTimer, limitMs);
}

void TTelnetTerminalDlg::ArmSilence() {
    SetTimer(SilenceTimer, SilenceTimeoutMs);
}

void TTelnetTerminalDlg::EvTimer(win32::UINT timerId) {
    if (Ended())
        return;
    // Each timer ends the run with its own failure number. The silence text is fixed; the wait
    // text is the one given to the last StartWaitBound.
    if (timerId == SilenceTimer)
        FailWithText(Lines.Silence, "Host stopped answering (time-out)...");
    else if (timerId == WaitTimer)
        FailWithText(Lines.WaitBound, WaitBoundText);
}
