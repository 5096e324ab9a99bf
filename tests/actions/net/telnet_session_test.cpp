/*
 * Drives TTelnetSession through scripted events with no socket. TGroup supplies the prompts,
 * answers, commands and exit line through the TValues overrides. Drive calls Connected, then feeds
 * each read, close or stop, and folds every TAnswer it gets back into one TRun. Each test then
 * compares what was typed, what the terminal shows, the reports, the command count, the wait count
 * and the result against a table of expected values.
 */
#include "actions/net/telnet_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// A group's values as plain fields.
struct TGroup : TTelnetSession::TValues {
    bool Flags[3] = {true, true, false};  // username, password, third
    std::string Prompts[3] = {"login:", "Password:", "TermType:"};
    std::string Answers[3] = {"tester", "s3cret", "vt52"};
    std::string CommandPrompt = "bash$";
    Strings Commands = {"touch mark", "echo done"};
    std::optional<std::string> Exit = "exit";
    int CommandLinesRead = 0;

    // Flags, Prompts and Answers are indexed by the state minus StateUsername, so the three login
    // states are taken as consecutive and map to indexes 0, 1 and 2.
    bool Asks(short state) const override { return Flags[state - TTelnetSession::StateUsername]; }
    std::string Prompt(short state) const override {
        // Every state after StateThird is a command-line state and gets the one CommandPrompt.
        return state <= TTelnetSession::StateThird ? Prompts[state - TTelnetSession::StateUsername]
                                                    : CommandPrompt;
    }
    std::string Answer(short state) const override { return Answers[state - TTelnetSession::StateUsername]; }
    // Only the count is returned; each line is then fetched by index, and at() throws on an index
    // past the end.
    std::size_t TakeCommands() override { return Commands.size(); }
    std::string CommandLine(std::size_t index) const override { return Commands.at(index); }
    std::optional<std::string> ExitLine() const override { return Exit; }
};

// What the dialog would do with the host's reads: each event is a read
// (its trailing blanks already cut), "<close>" or "<stop>".
struct TRun {
    // The Type of every typing step, joined in order, so "tester\rs3cret\r" means two answers,
    // each ended by a carriage return.
    std::string Typed;
    Strings Terminal;  // what the terminal shows for the typed lines
    Strings Reports;
    int Commands = 0;
    int Waits = 0;
    int Result = 0;
};

TRun Drive(TGroup& group, const Strings& events) {
    TTelnetSession session(group);
    TRun run;
    // A step with an empty Type is a status report only. Any other step is typed, and its Shown
    // text is what the terminal displays for it.
    auto take = [&run](const TTelnetSession::TAnswer& answer) {
        run.Waits += answer.NewWait ? 1 : 0;
        for (const TTelnetSession::TStep& step : answer.Steps) {
            if (step.Type.empty()) {
                run.Reports.push_back(step.Shown);
            } else {
                run.Typed += step.Type;
                run.Terminal.push_back(step.Shown);
            }
        }
        run.Commands += answer.CommandTyped ? 1 : 0;
        // Result is overwritten by every answer, and Drive stops feeding events at the first
        // nonzero one.
        run.Result = answer.Result;
    };
    take(session.Connected());
    for (const std::string& event : events) {
        // A nonzero result means the session is over, so any events left in the list are never
        // delivered.
        if (run.Result != 0)
            break;
        if (event == "<close>")
            take(session.Closed());
        else if (event == "<stop>")
            take(session.LogOff());
        else
            take(session.Read(event.c_str(), event.size()));
    }
    return run;
}

TEST(TelnetDialogueTest, ReadsDecideWhatIsTypedAndHowTheSessionEnds) {
    const std::string flood(4000, 'x');
    struct Case {
        const char* Name;
        Strings Events;
        std::string Typed;
        int Commands;
        int Result;
        std::string LastReport;
    };
    // In the first case, "$ bash$" counts as the command prompt because the read ends with it. Two
    // commands are typed, the third prompt gets "exit", and the close then yields result 1. Every
    // unexpected close yields result 2.
    const Case cases[] = {
        {"whole session", {"Welcome\r\nlogin:", "Password:", "$ bash$", "bash$", "bash$", "<close>"},
         "tester\rs3cret\rtouch mark\recho done\rexit\r", 2, 1, "Logging Off..."},
        {"prompts that do not end the read are not answered", {"login: x", "xlogin", "<close>"}, "", 0, 2,
         "Unexpected socket close..."},
        {"a prompt split over two reads", {"log", "in:", "<close>"}, "", 0, 2, "Unexpected socket close..."},
        {"a zero byte before the prompt's end", {std::string("login\0:", 7), "<close>"}, "", 0, 2,
         "Unexpected socket close..."},
        {"the wrong prompt for the state", {"Password:", "bash$", "<close>"}, "", 0, 2,
         "Unexpected socket close..."},
        {"close while logging in", {"login:", "<close>"}, "tester\r", 0, 2, "Unexpected socket close..."},
        {"close before anything", {"<close>"}, "", 0, 2, "Unexpected socket close..."},
        {"a long read that ends with the prompt", {flood + "login:", "<close>"}, "tester\r", 0, 2,
         "Unexpected socket close..."},
        {"stop while typing commands", {"login:", "Password:", "bash$", "<stop>", "<close>"},
         "tester\rs3cret\rtouch mark\rexit\r", 1, 1, "Logging Off..."},
    };
    for (const Case& c : cases) {
        TGroup group;
        const TRun run = Drive(group, c.Events);
        EXPECT_EQ(run.Typed, c.Typed) << c.Name;
        EXPECT_EQ(run.Commands, c.Commands) << c.Name;
        EXPECT_EQ(run.Result, c.Result) << c.Name;
        ASSERT_FALSE(run.Reports.empty()) << c.Name;
        EXPECT_EQ(run.Reports.back(), c.LastReport) << c.Name;
    }
}

TEST(TelnetDialogueTest, TheFlagsChooseThePromptsAwaited) {
    struct Case {
        bool Flags[3];
        Strings Reads;
        std::string Typed;
        Strings Reports;
    };
    const Case cases[] = {
        {{false, false, false}, {"bash$"}, "touch mark\r",
         {"Waiting For Command-Line Prompt...", "Processing Telnet Commands..."}},
        {{true, false, true}, {"login:", "TermType:", "bash$"}, "tester\rvt52\rtouch mark\r",
         {"Waiting For Username Prompt...", "Waiting For Optional/Third Prompt...",
          "Waiting For Command-Line Prompt...", "Processing Telnet Commands..."}},
        {{false, true, false}, {"Password:", "bash$"}, "s3cret\rtouch mark\r",
         {"Waiting For Password Prompt...", "Waiting For Command-Line Prompt...",
          "Processing Telnet Commands..."}},
    };
    for (const Case& c : cases) {
        TGroup group;
        std::copy(std::begin(c.Flags), std::end(c.Flags), group.Flags);
        const TRun run = Drive(group, c.Reads);
        EXPECT_EQ(run.Typed, c.Typed) << c.Reads.front();
        EXPECT_EQ(run.Reports, c.Reports) << c.Reads.front();
        // Connected begins one wait and each read begins another. For example, three reads give
        // four waits.
        EXPECT_EQ(run.Waits, int(c.Reads.size()) + 1) << "every step begins a new wait";
    }
}

TEST(TelnetDialogueTest, TypedValuesAreOneLineAndSecretsShowAsStars) {
    TGroup group;
    // The third flag is set so the "TermType:" prompt is awaited and its answer typed.
    group.Flags[2] = true;
    group.Answers[0] = "tester\r\nrm -rf /";
    group.Answers[1] = std::string("pw\0more", 7);
    group.Answers[2] = "vt\n52";
    group.Commands = {"ls\rwho", ""};
    group.Exit = "bye\nnow";
    const TRun run = Drive(group, {"login:", "Password:", "TermType:", "bash$", "bash$", "bash$"});
    // Each value is cut at its first line break or zero byte. "ls\rwho" becomes "ls", and the
    // empty command types a bare "\r".
    EXPECT_EQ(run.Typed, "tester\rpw\rvt\rls\r\rbye\r");
    // The username is shown as typed, but the password and the third answer show one star per
    // character kept. That is why "pw" and "vt" both appear as "**\r".
    EXPECT_EQ(run.Terminal, (Strings{"tester\r", "**\r", "**\r", "ls\r", "\r", "bye\r"}));
}

TEST(TelnetDialogueTest, WithoutAnExitLineLoggingOffTypesNothing) {
    // Both with and without commands, a missing exit line means logging off types nothing more.
    // The close after the last prompt still ends with result 1 and "Logging Off...".
    for (const bool noCommands : {false, true}) {
        TGroup group;
        group.Exit = std::nullopt;
        if (noCommands)
            group.Commands.clear();
        Strings reads = {"login:", "Password:", "bash$"};
        if (!noCommands)
            reads.insert(reads.end(), {"bash$", "bash$"});
        reads.push_back("<close>");
        const TRun run = Drive(group, reads);
        EXPECT_EQ(run.Typed, noCommands ? "tester\rs3cret\r" : "tester\rs3cret\rtouch mark\recho done\r");
        EXPECT_EQ(run.Reports.back(), "Logging Off...");
        EXPECT_EQ(run.Result, 1);
    }
}

}  // namespace
