#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One step of the menu dialogue: in `State`, a read that ends with `Prompt`
// is answered and `Status` reported.
struct TCServeMenuStep {
    short State;
    const char* Prompt;
    const char* Status;
};

// The step that a read (its trailing blanks cut) takes in `state`, or null
// when the read does not end with that state's prompt.
const TCServeMenuStep* FindMenuStep(short state, const char* text, std::size_t count);

// The number after the mail menu's "1 READ mail, " (blanks skipped, a sign,
// digits; 0 without digits), kept within 0 to 32767; false when the text is
// not in the read.
bool FindMailCount(const char* text, std::size_t count, short& messages);

// The CServe check as a dialogue: walks the service's menus through its
// Telnet gateway to the mail menu, reads the number of waiting messages
// there and logs off with BYE. Fed each read (negotiated, its trailing
// blanks cut) it says what to type, what to report, the count and how the
// check ends; the dialog owns the socket, the terminal and the time-out.
class TCServeSession {
public:
    enum : short {
        StateConnecting = 2,
        StateHostPrompt = 3,
        StateUserId = 4,
        StatePassword = 5,
        StateMainMenu = 6,
        StateMailPrompt = 7,
        StateMailMenu = 8,
        StateDone = 9,
        StateClosed = 10,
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
        std::vector<TStep> Steps;
        // This run's count, to become the action's count.
        std::optional<short> Count;
        // 0 while the check goes on, else 1 or 2.
        int Result = 0;
    };

    // Read when they are typed, so the values of that moment go out.
    using TValue = std::function<std::string()>;
    TCServeSession(TValue userId, TValue password);

    // The connection is up: the gateway's host prompt is awaited.
    TAnswer Connected();
    // One read from the host, as the terminal leaves it.
    TAnswer Read(const char* text, std::size_t count);
    // The host closed: well only once the mail menu gave this run's count.
    TAnswer Closed();

    short State() const { return CurrentState; }

private:
    TValue UserId;
    TValue Password;
    short CurrentState = StateConnecting;
    short Count = 0;
    bool CountRead = false;
};
