/*
 * Drives the CServe menu dialogue one read at a time. Read finds the MenuSteps row for the current
 * state whose prompt ends the read, returns what to type and the next status, then moves to the
 * next state; this works because the states from StateHostPrompt to StateMailMenu are consecutive.
 * In the mail menu each read is first searched for the count, so a count and the final prompt in
 * one read both take effect. The session only returns answers and leaves every action to the
 * dialog.
 */
#include "actions/net/cserve_session.h"

#include "actions/net/mail_check.h"
#include "actions/net/telnet_terminal.h"

#include <string_view>
#include <utility>

namespace {

// Each menu prompt, what answers it, the next wait.
constexpr TCServeMenuStep MenuSteps[] = {
    {TCServeSession::StateHostPrompt, "Host Name:", "Waiting For UserID Prompt..."},
    {TCServeSession::StateUserId, "User ID:", "Waiting For Password Prompt..."},
    {TCServeSession::StatePassword, "Password:",
     "Waiting For Menu Prompt (This May Take 10-20 Seconds)..."},
    {TCServeSession::StateMainMenu, "Enter choice !", "Waiting For Mail Count..."},
    {TCServeSession::StateMailPrompt, "(Y or N)!", "Waiting For Mail Count..."},
    {TCServeSession::StateMailMenu, "Enter choice !", "Logging Off..."},
};

constexpr std::string_view CountMarker = "1 READ mail, ";

}  // namespace

// A read in a state with no row, such as StateConnecting, StateDone or StateClosed, finds nothing.
// The two "Enter choice !" rows differ only by their state.
const TCServeMenuStep* FindMenuStep(short state, const char* text, std::size_t count) {
    for (const TCServeMenuStep& step : MenuSteps) {
        if (step.State == state && telnet::PromptMatches(text, count, step.Prompt))
            return &step;
    }
    return nullptr;
}

bool FindMailCount(const char* text, std::size_t count, short& messages) {
    const std::string_view read(text, count);
    // Only the first marker in the read counts; ReadMailCount parses from the character after it.
    const std::size_t at = read.find(CountMarker);
    if (at == std::string_view::npos)
        return false;
    messages = ReadMailCount(read, at + CountMarker.size());
    return true;
}

TCServeSession::TCServeSession(TValue userId, TValue password)
    : UserId(std::move(userId)), Password(std::move(password)) {}

TCServeSession::TAnswer TCServeSession::Connected() {
    TAnswer answer;
    answer.Steps.push_back({{}, "Waiting For Host Prompt..."});
    CurrentState = StateHostPrompt;
    return answer;
}

TCServeSession::TAnswer TCServeSession::Read(const char* text, std::size_t count) {
    TAnswer answer;
    if (CurrentState == StateMailMenu) {
        short messages = 0;
        if (FindMailCount(text, count, messages)) {
            Count = messages;
            CountRead = true;
        }
    }
    // A read that doesn't end with the expected prompt changes nothing beyond any count found
    // above.
    const TCServeMenuStep* step = FindMenuStep(CurrentState, text, count);
    if (!step)
        return answer;
    const auto type = [&answer](const std::string& line, const std::string& shown) {
        answer.Steps.push_back({line, shown});
    };
    switch (CurrentState) {
        case StateHostPrompt:
            type("CISAGREE\r", "CISAGREE\r");
            break;
        case StateUserId: {
            const std::string line = OneLine(UserId()) + "\r";
            type(line, line);
            break;
        }
        case StatePassword: {
            const std::string password = OneLine(Password());
            // The host gets the real password, while the terminal shows it masked.
            type(password + "\r", telnet::Masked(password));
            break;
        }
        case StateMainMenu:
            type("GO MAIL\r", "GO MAIL\r");
            break;
        case StateMailPrompt:
            // The menu that follows holds this run's count.
            Count = 0;
            CountRead = false;
            type("N\r", "N\r");
            break;
        case StateMailMenu:
            type("BYE\r", "BYE\r");
            break;
    }
    answer.Steps.push_back({{}, step->Status});
    // After BYE the session ends with result 1 and this run's count, which is 0 if no marker was
    // seen after the mail prompt.
    if (CurrentState == StateMailMenu) {
        CurrentState = StateDone;
        answer.Count = Count;
        answer.Result = 1;
        return answer;
    }
    // For example, an answered StateUserId becomes StatePassword.
    ++CurrentState;
    return answer;
}

TCServeSession::TAnswer TCServeSession::Closed() {
    TAnswer answer;
    answer.Steps.push_back({{}, "Connection Closed"});
    // This is tested before the state is overwritten: a close counts as success only after the
    // mail menu already gave this run's count.
    const bool counted = CurrentState == StateMailMenu && CountRead;
    CurrentState = StateClosed;
    if (counted) {
        answer.Count = Count;
        answer.Result = 1;
        return answer;
    }
    // Without the count this run learnt nothing: the counts stay as they were.
    answer.Steps.push_back({{}, "Unexpected socket close..."});
    answer.Result = 2;
    return answer;
}
