#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A Telnet Group's dialogue with its host: logs in by answering the prompts
// the group's flags ask for, types one command line at each command-line
// prompt, then logs off. Fed each read (negotiated, its trailing blanks cut)
// it says what to type, what to report and how the session ends; the dialog
// owns the socket, the terminal and the time-outs.
class TTelnetSession {
public:
    enum : short {
        StateConnecting = 2,
        StateUsername = 3,
        StatePassword = 4,
        StateThird = 5,
        StateFirstPrompt = 6,
        StateCommands = 7,
        StateLoggingOff = 8,
        StateClosed = 9,
    };

    // The group's values, read at the moment the session needs each one.
    class TValues {
    public:
        virtual ~TValues() = default;
        // Whether the group waits for the prompt of StateUsername,
        // StatePassword or StateThird.
        virtual bool Asks(short state) const = 0;
        // The prompt awaited in `state` (the command prompt from
        // StateFirstPrompt on).
        virtual std::string Prompt(short state) const = 0;
        // The answer typed at the prompt of StateUsername, StatePassword or
        // StateThird.
        virtual std::string Answer(short state) const = 0;
        // Takes the group's command lines as they are now; returns how many.
        virtual std::size_t TakeCommands() = 0;
        // The command line `index`, its macros expanded now.
        virtual std::string CommandLine(std::size_t index) const = 0;
        // What is typed to log off, if the group types anything.
        virtual std::optional<std::string> ExitLine() const = 0;
    };

    // One thing to do, in order: `Type` (when not empty) goes to the host
    // and `Shown` shows on the terminal for it; otherwise `Shown` is
    // reported as the status.
    struct TStep {
        std::string Type;
        std::string Shown;
        bool operator==(const TStep&) const = default;
    };

    struct TAnswer {
        // A new wait for the host begins (before the steps).
        bool NewWait = false;
        std::vector<TStep> Steps;
        // A command line of the group was typed.
        bool CommandTyped = false;
        // 0 while the session goes on, else 1 or 2.
        int Result = 0;
    };

    explicit TTelnetSession(TValues& values);

    // The connection is up: the first prompt is awaited.
    TAnswer Connected();
    // One read from the host, as the terminal leaves it.
    TAnswer Read(const char* text, std::size_t count);
    // The host closed: well only when the session was logging off.
    TAnswer Closed();
    // The user's Stop while commands are typed: types "exit".
    TAnswer LogOff();

    short State() const { return CurrentState; }

private:
    void WaitFrom(TAnswer& answer, short after);
    void CommandStep(TAnswer& answer);
    static void Report(TAnswer& answer, const std::string& text);
    static void Type(TAnswer& answer, const std::string& line, const std::string& shown);
    static void Type(TAnswer& answer, const std::string& line) { Type(answer, line, line); }

    TValues& Values;
    short CurrentState = StateConnecting;
    std::size_t CommandCount = 0;
    std::size_t NextCommand = 0;
};
