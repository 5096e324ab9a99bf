#pragma once

#include "actions/frame/action_dialog.h"
#include "actions/net/telnet_terminal.h"
#include "platform/owl/hostinfo.h"
#include "platform/owl/socket.h"

#include <array>
#include <string>

// The status dialog of a kind that talks to a Telnet host: it finds the
// host, connects, answers option negotiation, shows the conversation in its
// 17-line terminal and sends a go-ahead after every read and at every write
// notice. The kind judges the prompts. Every step is taken on a socket or
// look-up notice or the Cancel button; a host that sends nothing for
// `SilenceTimeoutMs` ends the session with 2.
class TTelnetTerminalDlg : public TActionDlg {
public:
    static constexpr short StateLookingUp = 1;
    static constexpr short StateConnecting = 2;

    // The source lines each failure is reported with.
    struct TFailureLines {
        int ServiceLookup;
        int LookupStart;
        int Create;
        int Notify;
        int Connect;
        int Notice;
        int GoAheadAtWrite;
        int Read;
        int Negotiate;
        int GoAheadAfterRead;
        int LookupAnswer;
        int CreateAfterLookup;
        int NotifyAfterLookup;
        int ConnectAfterLookup;
        int Silence;
        int WaitBound;
        int Negotiation;
    };

    short GetState() const { return State; }
    const telnet::TDisplay& GetDisplay() const { return Display; }

    // 60 s; tests shorten it.
    static win32::UINT SilenceTimeoutMs;
    // More option commands than a real host sends in a whole session.
    static constexpr std::size_t MaxOptionCommands = 300;

protected:
    TTelnetTerminalDlg(TJobAction& action, int resId, int statusId, int topLineId, const char* module,
                       const TFailureLines& lines, telnet::TPolicy policy);
    ~TTelnetTerminalDlg() override;

    void SetupWindow() override;
    void EvTimer(win32::UINT timerId) override;

    virtual std::string Hostname() const = 0;
    virtual short Port() const = 0;
    // The connect notice in the connecting state.
    virtual void Connected() = 0;
    // A read after negotiation and display, its trailing blanks cut.
    virtual void PromptStep(const char* text, std::size_t count) = 0;
    // The host ended the connection.
    virtual void Closed() = 0;
    // A reset (at a notice, a read or a go-ahead) that ends the session well.
    virtual bool ResetIsSuccess() const { return false; }
    // The end with 1 (each kind reports it its own way).
    virtual void Succeed() = 0;
    // "Host not found..." after a failed look-up.
    virtual void HostNotFound() { Report("Host not found..."); }

    // Status line, action status text, main status line and tray tip.
    void Report(const std::string& text);
    // The error with its Winsock code (and a box unless errors are ignored),
    // then the end with 2.
    void Fail(int line, int code);
    // Ends the dialog with 1 or 2 (only the first end counts).
    void End(int result);
    // The end with 2 after `text` is logged and reported (a box unless
    // errors are ignored).
    void FailWithText(int line, const std::string& text);
    // Bounds the wait that begins now, whatever the host sends meanwhile:
    // when `limitMs` runs out first, the session fails with `text`.
    void StartWaitBound(win32::UINT limitMs, const std::string& text);
    bool Ended() const { return HasEnded; }
    // Writes the bytes; 0 or the Winsock error.
    int Send(const std::string& bytes);
    // Sends a line the kind types (its failure is ignored) and shows `shown`.
    void Type(const std::string& line, const std::string& shown);
    void Type(const std::string& line) { Type(line, line); }
    void Show(const std::string& text);
    void CloseSocket() { Socket.CloseSocket(); }

    short State = 0;

private:
    void EvSocketNotify(win32::LPARAM lParam);
    void EvHostInfo(win32::LPARAM lParam);
    void ConnectSequence(bool afterLookup);
    void ReadStep();
    void GoAhead(int failureLine, bool resetCounts);
    void ArmSilence();
    void RefreshLines();
    // The end itself; the result is settled before any report, so that a
    // notice handled while a report's message box is up changes nothing.
    void Finish(int result);

    int StatusId;
    int TopLineId;
    const char* Module;
    TFailureLines Lines;
    telnet::TPolicy Policy;
    bool HasEnded = false;
    std::size_t OptionCommands = 0;
    std::string WaitBoundText;
    owl::TStreamSocket Socket;
    owl::THostInfoManager HostInfo;
    owl::TINetSocketAddress Address;
    telnet::TDisplay Display;
    std::array<std::string, telnet::TDisplay::LineCount> Shown;
};
