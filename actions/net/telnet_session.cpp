/*
 * Runs the login and the commands as a state machine that does no I/O itself. Each entry point
 * builds a TAnswer of steps for the dialog to carry out and moves CurrentState forward: from
 * StateConnecting through the login states the group asks for, to the first command prompt, one
 * command per prompt, then logging off. Each value is pulled from TValues when it is needed.
 * NextCommand counts up to the CommandCount taken at the first command prompt.
 */
#include "actions/net/telnet_session.h"

#include "actions/net/telnet_terminal.h"

TTelnetSession::TTelnetSession(TValues& values) : Values(values) {}

void TTelnetSession::Report(TAnswer& answer, const std::string& text) {
    answer.Steps.push_back({{}, text});
}

void TTelnetSession::Type(TAnswer& answer, const std::string& line, const std::string& shown) {
    answer.Steps.push_back({line, shown});
}

TTelnetSession::TAnswer TTelnetSession::Connected() {
    TAnswer answer;
    WaitFrom(answer, StateConnecting);
    return answer;
}

// after is the state just left, and the first asked state beyond it is awaited. Example: with only
// the password asked, Connected passes StateConnecting, the username is skipped and StatePassword
// is chosen; after the password, StateThird is not asked, so the command prompt is awaited.
void TTelnetSession::WaitFrom(TAnswer& answer, short after) {
    answer.NewWait = true;
    if (after < StateUsername && Values.Asks(StateUsername)) {
        Report(answer, "Waiting For Username Prompt...");
        CurrentState = StateUsername;
    } else if (after < StatePassword && Values.Asks(StatePassword)) {
        Report(answer, "Waiting For Password Prompt...");
        CurrentState = StatePassword;
    } else if (after < StateThird && Values.Asks(StateThird)) {
        Report(answer, "Waiting For Optional/Third Prompt...");
        CurrentState = StateThird;
    } else {
        Report(answer, "Waiting For Command-Line Prompt...");
        CurrentState = StateFirstPrompt;
    }
}

TTelnetSession::TAnswer TTelnetSession::Read(const char* text, std::size_t count) {
    TAnswer answer;
    const short state = CurrentState;
    // Reads before the connection is up, or while logging off or closed, are ignored, so output
    // after the exit line cannot start another step.
    if (state < StateUsername || state > StateCommands)
        return answer;
    // A read that does not end in the prompt leaves the state as it is and returns an empty
    // answer, so the dialog's running wait timer is not reset.
    if (!telnet::PromptMatches(text, count, Values.Prompt(state)))
        return answer;
    switch (state) {
        case StateUsername:
            // The username is shown as typed, CR included.
            Type(answer, OneLine(Values.Answer(state)) + "\r");
            WaitFrom(answer, state);
            break;
        case StatePassword:
        case StateThird: {
            // A secret shows as stars.
            const std::string secret = OneLine(Values.Answer(state));
            Type(answer, secret + "\r", telnet::Masked(secret));
            WaitFrom(answer, state);
            break;
        }
        case StateFirstPrompt:
            Report(answer, "Processing Telnet Commands...");
            CurrentState = StateCommands;
            // This is the only call to TakeCommands, so it happens once per session.
            CommandCount = Values.TakeCommands();
            CommandStep(answer);
            break;
        case StateCommands:
            CommandStep(answer);
            break;
        default:
            break;
    }
    return answer;
}

void TTelnetSession::CommandStep(TAnswer& answer) {
    answer.NewWait = true;
    // Example: with two commands, the first, second and third command prompts type command 0,
    // command 1 and then the exit line.
    if (NextCommand < CommandCount) {
        Type(answer, OneLine(Values.CommandLine(NextCommand++)) + "\r");
        answer.CommandTyped = true;
        return;
    }
    Report(answer, "Logging Off...");
    CurrentState = StateLoggingOff;
    // Without an exit line nothing is typed, and the session waits in StateLoggingOff for the host
    // to close.
    if (const std::optional<std::string> exit = Values.ExitLine())
        Type(answer, OneLine(*exit) + "\r");
}

TTelnetSession::TAnswer TTelnetSession::Closed() {
    TAnswer answer;
    // Every host ends a session it was asked to end by closing it.
    if (CurrentState == StateLoggingOff) {
        answer.Result = 1;
        return answer;
    }
    Report(answer, "Connection Closed");
    CurrentState = StateClosed;
    Report(answer, "Unexpected socket close...");
    answer.Result = 2;
    return answer;
}

// Types exit whatever the group's exit line is, and leaves NewWait false, so the running wait
// timer is not replaced.
TTelnetSession::TAnswer TTelnetSession::LogOff() {
    TAnswer answer;
    Report(answer, "Logging Off...");
    CurrentState = StateLoggingOff;
    Type(answer, "exit\r");
    return answer;
}
