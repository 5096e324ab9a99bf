/*
 * Runs the set-user-variable kind directly under the shared fixture's fixed clock. The tests check
 * the variable it sets and its own status text. They also check that the main window's status
 * line, tray and gauge stay untouched, and they check the usage counter and the log. Make()
 * creates each action as type 28, keeps ownership in Actions so the returned reference lasts the
 * whole test, and sets Num and Value.
 */
#include "actions/local/user_variable.h"

#include "engine/action_type.h"
#include "tests/actions/local/simple_fixture.h"

#include <memory>

namespace {

using localtest::Now;

class UserVariableTest : public localtest::SimpleKindTest {
protected:
    TJobAction_SetUserVariable& Make(short num, const std::string& value) {
        std::unique_ptr<TJobAction> action = CreateJobAction(28, "Test", 1);
        auto* kind = dynamic_cast<TJobAction_SetUserVariable*>(action.get());
        EXPECT_NE(kind, nullptr);
        // Moved into Actions before the reference is returned, so the action lives until the
        // fixture is destroyed.
        Actions.push_back(std::move(action));
        kind->Num = num;
        kind->Value = value;
        return *kind;
    }

    std::vector<std::unique_ptr<TJobAction>> Actions;
};

TEST_F(UserVariableTest, SetsTheVariableOnlyInItsOwnStatusText) {
    TJobAction_SetUserVariable& set = Make(3, "report-$Y");
    // A progress value set beforehand survives the run, because the gauge is not touched.
    set.SetProgressValue(40);

    EXPECT_EQ(set.Execute(nullptr), 1);

    // The value is expanded before it is stored, and ExpandMacrosCopy reads it back through $3.
    EXPECT_EQ(GetUserVariable(3), "report-2026");
    EXPECT_EQ(ExpandMacrosCopy("[$3]"), "[report-2026]");
    EXPECT_EQ(set.GetStatusText(), "Successful...");
    EXPECT_EQ(set.GetLastRunStatus(), 1);
    EXPECT_TRUE(Main.StatusTexts.empty()) << "no status line";
    EXPECT_TRUE(Main.Tray.empty()) << "no tray tip";
    EXPECT_TRUE(Main.Progress.empty()) << "the gauge is left alone";
    EXPECT_EQ(set.GetProgressValue(), 40);
    EXPECT_EQ(Counter(UsageSetUserVariable), 1);
    EXPECT_EQ(Log(), "");
}

// The value is expanded once, when the action runs.
TEST_F(UserVariableTest, ExpansionHappensOnceAtTheRun) {
    SetUserVariable(1, "first");
    // $1 and $D are expanded at this run. Changing variable 1 and moving the job start a day later
    // afterwards changes neither stored text.
    EXPECT_EQ(Make(4, "$1 on $D").Execute(nullptr), 1);
    SetUserVariable(1, "second");
    SetJobStartTime(bcl::TTime::FromUnix(Now + 86400));
    EXPECT_EQ(GetUserVariable(4), "first on 12-11-26") << "frozen at the run";
    EXPECT_EQ(ExpandMacrosCopy("$4"), "first on 12-11-26");

    // A variable holds plain text: a `$` code in it is not expanded again.
    SetUserVariable(5, "$1");
    // Variable 5 holds the text $1; $5 expands to that text, which is stored as it is.
    EXPECT_EQ(Make(6, "$5").Execute(nullptr), 1);
    EXPECT_EQ(GetUserVariable(6), "$1");
    EXPECT_EQ(ExpandMacrosCopy("$6"), "$1");
}

TEST_F(UserVariableTest, SelfReferenceKeepsAndEmptyValueEmpties) {
    SetUserVariable(0, "kept");
    // $0 expands to variable 0's own value before the store, so the variable stays "kept".
    EXPECT_EQ(Make(0, "$0").Execute(nullptr), 1);
    EXPECT_EQ(GetUserVariable(0), "kept");

    EXPECT_EQ(Make(0, "").Execute(nullptr), 1);
    EXPECT_EQ(GetUserVariable(0), "");
    EXPECT_EQ(ExpandMacrosCopy("<$0>"), "<>");

    SetUserVariable(9, "nine");
    // Unlike the dialog, the run keeps trailing blanks: "last $9 " gives "last nine ".
    EXPECT_EQ(Make(9, "last $9 ").Execute(nullptr), 1);
    EXPECT_EQ(GetUserVariable(9), "last nine ");
}

// Only an edited store gives a number outside 0 to 9: it names no variable.
TEST_F(UserVariableTest, NumberOutsideTheVariablesFailsAndChangesNothing) {
    // -1, 10 and the largest short each fail with result 2. Every variable is seeded first, so a
    // stray write would show.
    for (short num : {short(-1), short(10), short(0x7FFF)}) {
        SCOPED_TRACE(num);
        for (int n = 0; n < UserVariableCount; ++n)
            SetUserVariable(n, "v" + std::to_string(n));
        TJobAction_SetUserVariable& set = Make(num, "changed");
        EXPECT_EQ(set.Execute(nullptr), 2);
        EXPECT_EQ(set.GetLastRunStatus(), 2);
        EXPECT_EQ(set.GetStatusText(), "No such user variable...");
        for (int n = 0; n < UserVariableCount; ++n)
            EXPECT_EQ(GetUserVariable(n), "v" + std::to_string(n));
    }
    // The failure is logged under the module's name but shows no message box.
    EXPECT_NE(Log().find("jauvdlg("), std::string::npos) << Log();
    // Each failed run still counts: three numbers, three counts.
    EXPECT_EQ(Counter(UsageSetUserVariable), 3);
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(UserVariableTest, ARunCountsOnce) {
    EXPECT_EQ(Make(2, "x").Execute(nullptr), 1);
    EXPECT_EQ(Counter(UsageSetUserVariable), 1);
    EXPECT_EQ(GetUserVariable(2), "x");
}

}  // namespace
