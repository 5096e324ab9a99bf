/*
 * Holds the POP3 dialogue with no socket of its own. TLineAssembler turns received pieces into
 * lines, and TPOP3Session moves from greeting through USER, PASS and STAT to QUIT, one +OK at a
 * time. Every call returns a TAnswer holding the steps to send or show, an optional count, a
 * failure text and a result (0 to go on, 1 for success, 2 for failure). Connected must come before
 * any Reply, and Closed or Silent settles the outcome.
 */
#include "actions/net/pop3_session.h"

#include "actions/net/mail_check.h"

#include <utility>

// "+OK " takes 4 characters, so "+OK 5 1200" gives 5.
short ParseStatCount(const std::string& reply) {
    return ReadMailCount(reply, 4);
}

// CR, LF and CRLF each end a line, and empty lines are dropped. Because AfterCR lasts across
// calls, a CR ending one piece and an LF starting the next count as a single break.
std::vector<std::string> TLineAssembler::Add(const std::string& piece) {
    std::vector<std::string> lines;
    for (char c : piece) {
        const bool lf = c == '\n';
        if (lf && AfterCR) {
            AfterCR = false;
            continue;
        }
        AfterCR = c == '\r';
        if (lf || AfterCR) {
            if (!Pending.empty())
                lines.push_back(std::move(Pending));
            Pending.clear();
            continue;
        }
        Pending += c;
        // A line reaching LineLimit characters is handed over as it stands, and the remainder
        // starts a new line.
        if (Pending.size() == LineLimit) {
            lines.push_back(std::move(Pending));
            Pending.clear();
        }
    }
    return lines;
}

std::string TLineAssembler::TakeRest() {
    std::string rest = std::move(Pending);
    Pending.clear();
    // Clearing AfterCR keeps an LF at the start of a later piece from being swallowed.
    AfterCR = false;
    return rest;
}

TPOP3Session::TPOP3Session(TValue username, TValue password)
    : Username(std::move(username)), Password(std::move(password)) {}

void TPOP3Session::Send(TAnswer& answer, const std::string& command, const std::string& shown) {
    // Only the command gets CRLF; the shown text is kept apart so that the password can be masked.
    answer.Steps.push_back({command + "\r\n", shown});
}

void TPOP3Session::Show(TAnswer& answer, const std::string& text) {
    answer.Steps.push_back({{}, text});
}

TPOP3Session::TAnswer TPOP3Session::Connected() {
    TAnswer answer;
    Show(answer, "Waiting For Response...");
    CurrentState = StateGreeting;
    return answer;
}

std::vector<std::string> TPOP3Session::Read(const std::string& piece) {
    return Lines.Add(piece);
}

std::vector<std::string> TPOP3Session::TakeRest() {
    // A last line the server did not end still counts.
    if (std::string rest = Lines.TakeRest(); !rest.empty())
        return {std::move(rest)};
    return {};
}

TPOP3Session::TAnswer TPOP3Session::Reply(const std::string& line) {
    TAnswer answer;
    // Lines arriving after the end, before the greeting or once QUIT is sent are not judged.
    if (Ended || CurrentState < StateGreeting || CurrentState > StateStatSent)
        return answer;  // the answer to QUIT is shown, not judged
    // An -ERR in any judged state sends QUIT and fails the check with 2 at once.
    if (line.rfind("-ERR", 0) == 0) {
        Send(answer, "QUIT", "QUIT");
        CurrentState = StateQuitSent;
        answer.Failure = "POP3 -- " + line;
        answer.Result = 2;
        Ended = true;
        return answer;
    }
    // Lines starting with neither +OK nor -ERR are ignored.
    if (line.rfind("+OK", 0) != 0)
        return answer;
    switch (CurrentState) {
        case StateGreeting: {
            const std::string username = Username();
            Send(answer, "USER " + username, "USER " + username);
            Show(answer, "Waiting For USER Response...");
            CurrentState = StateUserSent;
            break;
        }
        case StateUserSent: {
            const std::string password = Password();
            // The real password is sent but only stars are shown, so a 6-character password shows
            // as "PASS ******".
            Send(answer, "PASS " + password, "PASS " + std::string(password.size(), '*'));
            Show(answer, "Waiting For PASS Response...");
            CurrentState = StatePassSent;
            break;
        }
        case StatePassSent:
            Send(answer, "STAT", "STAT");
            Show(answer, "Waiting For STAT Response...");
            CurrentState = StateStatSent;
            break;
        case StateStatSent:
            answer.Count = ParseStatCount(line);
            CountTaken = true;
            Send(answer, "QUIT", "QUIT");
            Show(answer, "Waiting For QUIT Response...");
            CurrentState = StateQuitSent;
            break;
        default:
            break;
    }
    return answer;
}

// A close gives 1 only if Done() holds; otherwise it gives 2.
TPOP3Session::TAnswer TPOP3Session::Closed() {
    TAnswer answer;
    Show(answer, "Connection Closed");
    CurrentState = StateClosed;
    if (Done()) {
        Show(answer, "Successful...");
        answer.Result = 1;
    } else {
        // No count from this run: the job must not act on the old one.
        Show(answer, "Unexpected socket close...");
        answer.Result = 2;
    }
    Ended = true;
    return answer;
}

// QUIT is sent without waiting for a reply, and LoggingOff makes a later Stop close at once.
TPOP3Session::TAnswer TPOP3Session::LogOff() {
    TAnswer answer;
    Show(answer, "Logging Off...");
    CurrentState = StateQuitSent;
    LoggingOff = true;
    Send(answer, "QUIT", "QUIT");
    return answer;
}

// Judges a silent server without changing any state.
TPOP3Session::TAnswer TPOP3Session::Silent() const {
    TAnswer answer;
    if (Done()) {
        // The count is in (or the user asked to stop): a server that does
        // not close after QUIT changes nothing.
        Show(answer, "Connection Closed");
        Show(answer, "Successful...");
        answer.Result = 1;
    } else {
        Show(answer, "Closing Connection...");
        Show(answer, "Timeout...");
        answer.Result = 2;
    }
    return answer;
}
