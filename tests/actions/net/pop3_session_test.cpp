/*
 * Drive feeds a TPOP3Session pieces of peer input and the special events close, stop and silent,
 * and folds every answer into a TRun. The table test then compares what was sent, the STAT count,
 * the result, the last shown line and the failure text for each case. Further tests check the
 * exact lines shown for a whole check with the password masked, that credentials are read only as
 * their command goes out, how ParseStatCount reads and clamps the count, and how TLineAssembler
 * turns pieces into lines.
 */
#include "actions/net/pop3_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// What the window would do with a peer's input: each event is a piece the
// server sends, or "<close>", "<stop>" (the user's Stop) or "<silent>" (the
// silence bound ran out).
struct TRun {
    // Every command the session sent, joined in order.
    std::string Sent;
    // Peer lines and step labels in the order they appeared, so the last entry is whichever came
    // last.
    Strings Shown;
    // Left empty until some answer carries a count; later answers without one keep it.
    std::optional<short> Count;
    // Overwritten by each answer, so it holds the last answer's failure text.
    std::string Failure;
    // The last answer's result; the cases expect 1 for a good end and 2 for a failed one, and any
    // nonzero value stops the driving.
    int Result = 0;
};

// Merges one answer: each step adds its wire text to Sent and its label to Shown, in step order.
void Take(TRun& run, const TPOP3Session::TAnswer& answer) {
    for (const TPOP3Session::TStep& step : answer.Steps) {
        run.Sent += step.Send;
        run.Shown.push_back(step.Shown);
    }
    if (answer.Count)
        run.Count = answer.Count;
    run.Failure = answer.Failure;
    run.Result = answer.Result;
}

// Each whole line is shown before it is answered. Returning at the first nonzero result leaves
// later lines unanswered and unshown. In "refused password", the -ERR answer sends QUIT and ends
// the run, so "+OK 3" gives no count and the last shown line is "QUIT".
void Replies(TRun& run, TPOP3Session& session, const Strings& lines) {
    for (const std::string& line : lines) {
        run.Shown.push_back(line);
        Take(run, session.Reply(line));
        if (run.Result != 0)
            return;
    }
}

// Uses the fixed credentials that Login expects. Connected's answer comes first and yields the
// opening "Waiting For Response..." label, so Shown is never empty when the table asserts on it.
TRun Drive(const Strings& events) {
    TPOP3Session session([] { return std::string("reader"); }, [] { return std::string("secret"); });
    TRun run;
    Take(run, session.Connected());
    for (const std::string& event : events) {
        if (run.Result != 0)
            break;
        // On close, text the peer never ended is answered first. In "STAT reply the server did not
        // end", the trailing "+OK 7" still yields count 7 and success, and Closed is consulted
        // only if that left the run open.
        if (event == "<close>") {
            Replies(run, session, session.TakeRest());
            if (run.Result == 0)
                Take(run, session.Closed());
        } else if (event == "<stop>") {
            Take(run, session.LogOff());
        } else if (event == "<silent>") {
            Take(run, session.Silent());
        } else {
            Replies(run, session, session.Read(event));
        }
    }
    return run;
}

// Commands a full login sends up to STAT, with the credentials Drive passes.
const std::string Login = "USER reader\r\nPASS secret\r\nSTAT\r\n";

TEST(POP3SessionTest, PeerInputsDecideWhatIsSentAndHowTheCheckEnds) {
    // LineLimit + 88 x's after "+OK" overflow one line. The first LineLimit characters begin with
    // "+OK" and are answered with USER. The remaining x's end at the CRLF and form a line that is
    // shown but not answered, so the close then fails.
    const std::string longLine(TLineAssembler::LineLimit + 88, 'x');
    struct Case {
        const char* Name;
        Strings Events;
        std::string Sent;
        std::optional<short> Count;
        int Result;
        std::string Last;  // the last line shown
        std::string Failure = {};
    };
    // Examples: in "replies cut anywhere", "+OK 1" and "2\r\n" join to "+OK 12", giving count 12.
    // In "stop, then the close", Stop after the USER exchange sends QUIT at once, and the
    // following +OK and close end the run well.
    const Case cases[] = {
        {"whole check", {"+OK ready\r\n", "+OK\r\n", "+OK in\r\n", "+OK 5 1200\r\n", "+OK bye\r\n", "<close>"},
         Login + "QUIT\r\n", 5, 1, "Successful..."},
        {"every reply in one piece", {"+OK\r\n+OK\r\n+OK\r\n+OK 2\r\n+OK\r\n", "<close>"},
         Login + "QUIT\r\n", 2, 1, "Successful..."},
        {"replies cut anywhere", {"+O", "K\r", "\n+OK\n+", "OK\r\n+OK 1", "2\r\n", "<close>"},
         Login + "QUIT\r\n", 12, 1, "Successful..."},
        {"STAT reply the server did not end", {"+OK\r\n+OK\r\n+OK\r\n+OK 7", "<close>"},
         Login + "QUIT\r\n", 7, 1, "Successful..."},
        {"refused password", {"+OK\r\n", "+OK\r\n", "-ERR [AUTH] failed.\r\n+OK 3\r\n"},
         "USER reader\r\nPASS secret\r\nQUIT\r\n", std::nullopt, 2, "QUIT",
         "POP3 -- -ERR [AUTH] failed."},
        {"refused greeting", {"-ERR busy\r\n"}, "QUIT\r\n", std::nullopt, 2, "QUIT", "POP3 -- -ERR busy"},
        {"close right after the greeting", {"+OK\r\n", "<close>"}, "USER reader\r\n", std::nullopt, 2,
         "Unexpected socket close..."},
        {"close before anything", {"<close>"}, "", std::nullopt, 2, "Unexpected socket close..."},
        {"wrong replies are shown, not answered", {"hello\r\n", "OK\r\n", "+ok\r\n", "<close>"}, "",
         std::nullopt, 2, "Unexpected socket close..."},
        {"-ERR after QUIT changes nothing", {"+OK\r\n+OK\r\n+OK\r\n+OK 4\r\n-ERR no\r\n", "<close>"},
         Login + "QUIT\r\n", 4, 1, "Successful..."},
        {"over-long line: only its first part is a reply", {"+OK" + longLine + "\r\n", "<close>"},
         "USER reader\r\n", std::nullopt, 2, "Unexpected socket close..."},
        {"silence before the count", {"+OK\r\n", "<silent>"}, "USER reader\r\n", std::nullopt, 2,
         "Timeout..."},
        {"silence after the count", {"+OK\r\n+OK\r\n+OK\r\n+OK 1\r\n", "<silent>"}, Login + "QUIT\r\n", 1,
         1, "Successful..."},
        {"stop, then the close", {"+OK\r\n", "<stop>", "+OK\r\n", "<close>"}, "USER reader\r\nQUIT\r\n",
         std::nullopt, 1, "Successful..."},
        {"stop, then silence", {"+OK\r\n", "<stop>", "<silent>"}, "USER reader\r\nQUIT\r\n", std::nullopt,
         1, "Successful..."},
    };
    for (const Case& c : cases) {
        const TRun run = Drive(c.Events);
        EXPECT_EQ(run.Sent, c.Sent) << c.Name;
        EXPECT_EQ(run.Count, c.Count) << c.Name;
        EXPECT_EQ(run.Result, c.Result) << c.Name;
        // The assertion guards back(), which would be undefined on an empty vector.
        ASSERT_FALSE(run.Shown.empty()) << c.Name;
        EXPECT_EQ(run.Shown.back(), c.Last) << c.Name;
        EXPECT_EQ(run.Failure, c.Failure) << c.Name;
    }
}

TEST(POP3SessionTest, StepsShownForAWholeCheckHideThePassword) {
    const TRun run = Drive({"+OK ready\r\n", "+OK\r\n", "+OK in\r\n", "+OK 5 1\r\n", "+OK bye\r\n", "<close>"});
    // Each command's label comes before its "Waiting For ... Response..." label and the peer's
    // reply after. PASS is shown masked, although Sent carries the real password.
    EXPECT_EQ(run.Shown, (Strings{"Waiting For Response...", "+OK ready", "USER reader",
                                  "Waiting For USER Response...", "+OK", "PASS ******",
                                  "Waiting For PASS Response...", "+OK in", "STAT",
                                  "Waiting For STAT Response...", "+OK 5 1", "QUIT",
                                  "Waiting For QUIT Response...", "+OK bye", "Connection Closed",
                                  "Successful..."}));
}

// The values go out as they are when each command is sent.
TEST(POP3SessionTest, CredentialsAreReadWhenTheirCommandGoesOut) {
    // The getter captures user by reference, so the change after Connected shows that USER is
    // built from the value at send time.
    std::string user = "first";
    TPOP3Session session([&user] { return user; }, [] { return std::string("pw"); });
    session.Connected();
    user = "second";
    // The greeting's +OK is what makes the session send USER and move to StateUserSent.
    const TPOP3Session::TAnswer answer = session.Reply("+OK");
    ASSERT_FALSE(answer.Steps.empty());
    EXPECT_EQ(answer.Steps[0], (TPOP3Session::TStep{"USER second\r\n", "USER second"}));
    EXPECT_EQ(session.State(), TPOP3Session::StateUserSent);
}

// Counts beyond the 16-bit field are held at its ends: a full mailbox never
// reads as an empty one.
TEST(StatCountTest, NumberAfterTheFourthCharacterWithinZeroTo32767) {
    // Parsing starts after "+OK" and one more character. Blanks, tabs and a plus sign are skipped;
    // anything else, or nothing, gives 0. "+OK 65536" and values far past 64 bits give 32767
    // rather than wrapping, and negatives give 0.
    const std::pair<const char*, short> cases[] = {
        {"+OK 5 1200", 5},       {"+OK", 0},
        {"+OK ", 0},             {"+OK    42", 42},
        {"+OK \t7", 7},          {"+OK +8", 8},
        {"+OK x", 0},            {"+OK9", 0},
        {"+OK 32767", 32767},    {"+OK 32768", 32767},
        {"+OK 65535", 32767},    {"+OK 65536", 32767},
        {"+OK 70000", 32767},    {"+OK 1000000000000", 32767},
        {"+OK 99999999999999999999", 32767},
        {"+OK 0 0", 0},          {"+OK -5", 0},
        {"+OK -3 0", 0},         {"+OK -99999999999", 0},
    };
    for (auto [reply, count] : cases)
        EXPECT_EQ(ParseStatCount(reply), count) << reply;
}

TEST(LineAssemblerTest, PiecesBecomeWholeLines) {
    TLineAssembler lines;
    // A piece without a line end is held back until the end arrives.
    EXPECT_TRUE(lines.Add("+O").empty());
    // A carriage return ends the line at once. The "\n" that follows in the next piece produces
    // nothing, and the empty line between "two" and "thr" is dropped.
    EXPECT_EQ(lines.Add("K a\r"), Strings{"+OK a"});
    EXPECT_TRUE(lines.Add("\n").empty());
    EXPECT_EQ(lines.Add("one\ntwo\r\n\r\nthr"), (Strings{"one", "two"}));
    EXPECT_EQ(lines.TakeRest(), "thr");
    // A piece with no line end that is LineLimit + 10 long yields its first LineLimit characters
    // as a line and keeps the other 10 as the rest.
    const std::string longLine(TLineAssembler::LineLimit + 10, 'x');
    const Strings parts = lines.Add(longLine);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].size(), TLineAssembler::LineLimit);
    EXPECT_EQ(lines.TakeRest(), std::string(10, 'x'));
}

}  // namespace
