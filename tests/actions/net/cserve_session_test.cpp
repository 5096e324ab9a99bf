/*
 * Tests TCServeSession, the gateway dialogue with no socket. Drive feeds it reads and closes as
 * strings and gathers every step it answers with. Each answer carries steps, an optional count and
 * a result; a step with an empty Type is a status report, and any other step is text typed to the
 * host together with how the terminal shows it. Connected is called once first, then Read or
 * Closed for each event until a result other than 0 appears. FindMailCount is also checked on its
 * own, including how it holds a count within the range of a short.
 */
#include "actions/net/cserve_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// What the dialog would do with the gateway's reads: each event is a read
// (its trailing blanks already cut) or "<close>".
struct TRun {
    std::string Typed;
    Strings Terminal;
    Strings Reports;
    std::optional<short> Count;
    int Result = 0;
};

TRun Drive(const Strings& events, const std::string& userId = "70000,1",
           const std::string& password = "pw") {
    // The user ID and password reach the session as callables that return the given values.
    TCServeSession session([userId] { return userId; }, [password] { return password; });
    TRun run;
    // An answer without a count leaves an earlier count in place, so Count is the last count any
    // answer gave, while Result is overwritten by every answer.
    auto take = [&run](const TCServeSession::TAnswer& answer) {
        for (const TCServeSession::TStep& step : answer.Steps) {
            if (step.Type.empty()) {
                run.Reports.push_back(step.Shown);
            } else {
                run.Typed += step.Type;
                run.Terminal.push_back(step.Shown);
            }
        }
        if (answer.Count)
            run.Count = answer.Count;
        run.Result = answer.Result;
    };
    take(session.Connected());
    for (const std::string& event : events) {
        // Events after the result is decided are not fed, as a dialog stops reading once the check
        // ended.
        if (run.Result != 0)
            break;
        if (event == "<close>")
            take(session.Closed());
        else
            take(session.Read(event.c_str(), event.size()));
    }
    return run;
}

// The five prompts up to the mail question, each arriving as a read of its own.
const Strings ToTheMailMenu = {"Host Name:", "User ID:", "Password:", "Enter choice !", "(Y or N)!"};

Strings Then(Strings events, const Strings& more) {
    events.insert(events.end(), more.begin(), more.end());
    return events;
}

TEST(CServeDialogueTest, ReadsDecideWhatIsTypedTheCountAndTheEnd) {
    // The five answers typed to reach the mail menu; BYE follows only when a menu prompt comes
    // after the mail question.
    const std::string all = "CISAGREE\r70000,1\rpw\rGO MAIL\rN\r";
    struct Case {
        const char* Name;
        Strings Events;
        std::string Typed;
        std::optional<short> Count;
        int Result;
        std::string LastReport;
    };
    // A close after the count still succeeds with the count kept, and a count of 99999999 is held
    // at 32767; a close before any count after the mail question gives 2.
    const Case cases[] = {
        {"whole check", Then(ToTheMailMenu, {"1 READ mail, 3 waiting\r\nEnter choice !"}), all + "BYE\r", 3, 1,
         "Logging Off..."},
        {"count and prompt in separate reads", Then(ToTheMailMenu, {"1 READ mail, 12", "Enter choice !"}),
         all + "BYE\r", 12, 1, "Logging Off..."},
        {"mail menu without a count", Then(ToTheMailMenu, {"Enter choice !"}), all + "BYE\r", 0, 1,
         "Logging Off..."},
        {"a huge count is held at the field's end", Then(ToTheMailMenu, {"1 READ mail, 99999999", "<close>"}),
         all, 32767, 1, "Connection Closed"},
        {"close after the count", Then(ToTheMailMenu, {"1 READ mail, 4", "<close>"}), all, 4, 1,
         "Connection Closed"},
        {"close in the mail menu before the count", Then(ToTheMailMenu, {"<close>"}), all, std::nullopt, 2,
         "Unexpected socket close..."},
        {"a count before the mail menu is not this run's",
         {"Host Name:", "User ID:", "Password:", "1 READ mail, 9", "Enter choice !", "(Y or N)!", "<close>"},
         all, std::nullopt, 2, "Unexpected socket close..."},
        {"prompts out of order are not answered", {"User ID:", "Password:", "Enter choice !", "<close>"}, "",
         std::nullopt, 2, "Unexpected socket close..."},
        {"a prompt that does not end the read", {"Host Name: x", "<close>"}, "", std::nullopt, 2,
         "Unexpected socket close..."},
        {"close at once", {"<close>"}, "", std::nullopt, 2, "Unexpected socket close..."},
        {"a long read that ends with the prompt", {std::string(5000, '*') + "Host Name:", "<close>"},
         "CISAGREE\r", std::nullopt, 2, "Unexpected socket close..."},
    };
    for (const Case& c : cases) {
        const TRun run = Drive(c.Events);
        EXPECT_EQ(run.Typed, c.Typed) << c.Name;
        EXPECT_EQ(run.Count, c.Count) << c.Name;
        EXPECT_EQ(run.Result, c.Result) << c.Name;
        ASSERT_FALSE(run.Reports.empty()) << c.Name;
        EXPECT_EQ(run.Reports.back(), c.LastReport) << c.Name;
    }
}

TEST(CServeDialogueTest, StepsReportedAndTheMaskedPassword) {
    // A line break in the user ID or password cuts what is typed at the break, and the terminal
    // shows the typed password as one star per character, so "se" is shown as "**".
    const TRun run = Drive(Then(ToTheMailMenu, {"1 READ mail, 1\r\nEnter choice !"}), "me\nGO MAIL", "se\rcret");
    EXPECT_EQ(run.Typed, "CISAGREE\rme\rse\rGO MAIL\rN\rBYE\r");
    EXPECT_EQ(run.Terminal, (Strings{"CISAGREE\r", "me\r", "**\r", "GO MAIL\r", "N\r", "BYE\r"}));
    EXPECT_EQ(run.Reports,
              (Strings{"Waiting For Host Prompt...", "Waiting For UserID Prompt...",
                       "Waiting For Password Prompt...", "Waiting For Menu Prompt (This May Take 10-20 Seconds)...",
                       "Waiting For Mail Count...", "Waiting For Mail Count...", "Logging Off..."}));
}

TEST(CServeCount, IsReadAfterTheMarkerWithinBounds) {
    struct {
        std::string Text;
        bool Found;
        short Messages;
    } cases[] = {
        {"1 READ mail, 3", true, 3},
        {"x 1 READ mail,    12 waiting", true, 12},
        {"1 READ mail, +7", true, 7},
        {"1 READ mail, none", true, 0},
        {"1 READ mail, 99999999999999", true, 32767},
        {"1 READ mail, -4", true, 0},
        {"1 READ mail,", false, 0},
        {"2 SEND mail", false, 0},
    };
    for (const auto& c : cases) {
        // messages starts at -1 so a found case must have written it. Over 32767 is held at 32767,
        // a negative or a non-number gives 0 but still counts as found, and the marker alone or
        // another marker is not found.
        short messages = -1;
        EXPECT_EQ(FindMailCount(c.Text.data(), c.Text.size(), messages), c.Found) << c.Text;
        if (c.Found) {
            EXPECT_EQ(messages, c.Messages) << c.Text;
        }
    }
}

}  // namespace
