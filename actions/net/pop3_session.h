#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The message count of a STAT reply: the decimal number from its fifth
// character on (after "+OK" and one more), read as ReadMailCount reads it.
short ParseStatCount(const std::string& reply);

// Whole lines out of the pieces a connection delivers: text up to each CR,
// LF or CR LF. A line longer than the limit is handed out in pieces of it.
class TLineAssembler {
public:
    static constexpr size_t LineLimit = 512;

    // The lines that the piece completes, without their ends; empty lines
    // are dropped.
    std::vector<std::string> Add(const std::string& piece);
    // What is left without an end (at a close).
    std::string TakeRest();

private:
    std::string Pending;
    bool AfterCR = false;
};

// One POP3 check as a dialogue: logs in with USER and PASS, takes the count
// from STAT and logs off with QUIT, every step started by the server's reply
// to the one before. The window owns the socket, the timers and the status
// lines; this says what to show and send and how the check ends.
class TPOP3Session {
public:
    enum : short {
        StateConnecting = 2,
        StateGreeting = 3,
        StateUserSent = 4,
        StatePassSent = 5,
        StateStatSent = 6,
        StateQuitSent = 7,
        StateClosed = 8,
    };

    // One thing to do, in order: `Send` (when not empty) goes out and
    // `Shown` stands for it; otherwise `Shown` is only shown.
    struct TStep {
        std::string Send;
        std::string Shown;
        bool operator==(const TStep&) const = default;
    };

    struct TAnswer {
        std::vector<TStep> Steps;
        // The STAT count, taken in this answer.
        std::optional<short> Count;
        // A refusal's status text (the check fails with it).
        std::string Failure;
        // 0 while the check goes on, else 1 or 2.
        int Result = 0;
    };

    // Read when a command needs them, so the values of that moment go out.
    using TValue = std::function<std::string()>;
    TPOP3Session(TValue username, TValue password);

    // The connection is up: the greeting is awaited.
    TAnswer Connected();
    // The whole lines the piece completes. Each is shown, then judged with
    // Reply: a Stop while it is shown leaves it unjudged.
    std::vector<std::string> Read(const std::string& piece);
    // The server closed: a last line it did not end (still a reply).
    std::vector<std::string> TakeRest();
    // Judges one line the server sent; nothing once the check has a result.
    TAnswer Reply(const std::string& line);
    // The server closed (after its last line): the end.
    TAnswer Closed();
    // The user's Stop once connected: QUIT, and the close is awaited.
    TAnswer LogOff();
    // The server went silent: fine once the count is in or a log-off began.
    TAnswer Silent() const;

    short State() const { return CurrentState; }
    // The count is in or the user asked to stop: the close ends well.
    bool Done() const { return CountTaken || LoggingOff; }
    bool IsLoggingOff() const { return LoggingOff; }

private:
    // Sends `command` with CR LF, shown as `shown`.
    static void Send(TAnswer& answer, const std::string& command, const std::string& shown);
    static void Show(TAnswer& answer, const std::string& text);

    TValue Username;
    TValue Password;
    TLineAssembler Lines;
    short CurrentState = StateConnecting;
    bool CountTaken = false;
    bool LoggingOff = false;
    bool Ended = false;
};
