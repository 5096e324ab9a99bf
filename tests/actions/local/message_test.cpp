/*
 * Tests the log file entry and popup message action kinds, made through CreateJobAction from type
 * numbers 24 and 25 on the SimpleKindTest fixture. Make sets the message and a nonzero progress so
 * each test can see a run reset it, and ExpectSucceeded gathers the checks every successful run
 * shares. The cases cover variable expansion, an empty text, log file names that cannot be
 * written, the popup's owner window and the usage counter each kind keeps.
 */
#include "actions/local/log_entry.h"
#include "actions/local/popup_message.h"
#include "engine/action_type.h"
#include "platform/owl/applicat.h"
#include "platform/owl/window.h"
#include "tests/actions/local/simple_fixture.h"

#include <iterator>
#include <memory>
#include <string>

namespace {

using localtest::SimpleKindTest;
using Strings = std::vector<std::string>;

class MessageKindTest : public SimpleKindTest {
protected:
    template <class Kind>
    std::unique_ptr<Kind> Make(short type, const std::string& message) {
        // The action is handed from the base pointer to a pointer of the concrete kind; progress
        // 40 lets the tests see a run bring it back to 0.
        std::unique_ptr<TJobAction> action = CreateJobAction(type, "Test", 1);
        auto* kind = dynamic_cast<Kind*>(action.get());
        EXPECT_NE(kind, nullptr);
        action.release();
        kind->Message = message;
        kind->SetProgressValue(40);
        return std::unique_ptr<Kind>(kind);
    }

    // What every run of both kinds leaves behind.
    void ExpectSucceeded(TJobAction& action) {
        EXPECT_EQ(action.GetStatusText(), "Successful...");
        EXPECT_EQ(action.GetLastRunStatus(), 1);
        EXPECT_EQ(action.GetProgressValue(), 0);
        EXPECT_EQ(Main.StatusTexts, Strings{"Successful..."});
        ASSERT_FALSE(Main.Progress.empty());
        EXPECT_EQ(Main.Progress.back(), 0);
        EXPECT_TRUE(Main.Tray.empty()) << "the tray tip is left alone";
    }
};

TEST_F(MessageKindTest, LogEntryWritesTheExpandedTextAsOneLine) {
    SetUserVariable(2, "night run");
    auto entry = Make<TJobAction_LogEntry>(24, "Backup $2 on $D");

    EXPECT_EQ(entry->Execute(nullptr), 1);

    // "$2" takes user variable 2 set above and "$D" the fixture's fixed date; the line starts with
    // the fixture's fixed time.
    EXPECT_EQ(Log(), "12/11 10:00:00 Backup night run on 12-11-26\n");
    ExpectSucceeded(*entry);
    EXPECT_EQ(entry->GetDescription(), "Log File Entry [Backup $2 on $D]")
        << "the tree shows the text as typed";
    EXPECT_EQ(Counter(UsageLogFileEntry), 1);
    EXPECT_EQ(Counter(UsagePopupMessage), 0);
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(MessageKindTest, LogEntryWithAnEmptyTextOrNoLogFileStillSucceeds) {
    auto entry = Make<TJobAction_LogEntry>(24, "");
    EXPECT_EQ(entry->Execute(nullptr), 1);
    EXPECT_EQ(Log(), "12/11 10:00:00 \n");

    // With no log named, nothing is written and the log keeps its one line.
    AppSettings().LogFilename.Set("");
    entry->Message = "not written";
    Main.StatusTexts.clear();
    EXPECT_EQ(entry->Execute(nullptr), 1) << "no log named: nothing to write";
    ExpectSucceeded(*entry);
    EXPECT_EQ(Log(), "12/11 10:00:00 \n");
    EXPECT_EQ(Counter(UsageLogFileEntry), 2);
}

// The line the action is for was not written: it fails with the reason, and
// a later entry into a log that works succeeds again.
TEST_F(MessageKindTest, LogEntryIntoALogThatCannotBeWrittenFailsWithTheReason) {
    // A missing folder, a folder instead of a file, a relative name and a name led by a blank.
    const std::string missing = testenv::TempPath("missing-folder") + "/quillan.log";
    const struct {
        std::string Name;
        std::string Why;
    } cases[] = {
        {missing, "No such file or directory"},
        {testenv::TempDir(), "not a plain file"},
        {"quillan.log", "give the full name, starting with \"/\""},
        {" " + LogPath, "the name starts with a blank, before its \"/\""},
    };
    auto entry = Make<TJobAction_LogEntry>(24, "Backup done");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        AppSettings().LogFilename.Set(c.Name);
        Main.StatusTexts.clear();
        Main.ErrorBar.clear();
        EXPECT_EQ(entry->Execute(nullptr), 2);
        const std::string failure = entry->GetStatusText();
        // rfind at 0 tests that the text starts with this; more may follow the reason.
        EXPECT_EQ(failure.rfind("Cannot write the log file " + c.Name + ": " + c.Why, 0), 0u)
            << failure;
        EXPECT_EQ(entry->GetLastRunStatus(), 2);
        EXPECT_EQ(Main.ErrorBar, Strings{"jaledlg(88) " + failure});
        EXPECT_TRUE(Main.StatusTexts.empty()) << "no \"Successful...\"";
        EXPECT_EQ(Boxes.Count(), 0u) << "a run is not held up by a box";

        // Each failure is followed by a run into the working log, so the log ends with one line
        // per case, four in all.
        AppSettings().LogFilename.Set(LogPath);
        EXPECT_EQ(entry->Execute(nullptr), 1);
        EXPECT_EQ(entry->GetStatusText(), "Successful...");
    }
    std::string written;
    for (std::size_t n = 0; n < std::size(cases); ++n)
        written += "12/11 10:00:00 Backup done\n";
    EXPECT_EQ(Log(), written) << "only the runs into the log that works";
}

TEST_F(MessageKindTest, PopupShowsTheExpandedTextAndTheJobWaitsForIt) {
    SetUserVariable(0, "42");
    auto popup = Make<TJobAction_PopupMessage>(25, "Mail count: $0");
    Boxes.OnCall([&](const win32::MessageBoxCall&) {
        // The status is still the default while the box is up, so it is set only after the box
        // closes.
        EXPECT_EQ(popup->GetStatusText(), "No errors...") << "not done while the box is up";
    });

    EXPECT_EQ(popup->Execute(nullptr), 1);

    const auto calls = Boxes.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Mail count: 42");
    EXPECT_EQ(calls[0].caption, "Quillan for Win95");
    EXPECT_EQ(calls[0].type, win32::UINT(win32::MB_OK)) << "one OK button, no icon";
    EXPECT_EQ(calls[0].owner, win32::HWND(0));
    ExpectSucceeded(*popup);
    EXPECT_EQ(Log(), "") << "nothing is logged";
    EXPECT_EQ(Counter(UsagePopupMessage), 1);
}

// The window that runs the job owns the box.
TEST_F(MessageKindTest, PopupIsOwnedByTheCallersWindow) {
    owl::TApplication app{"quillan-test"};
    owl::TWindow parent(nullptr, "main client");
    // Hidden, but Create gives it a real handle to own the box.
    parent.Attr.Style &= ~win32::WS_VISIBLE;
    ASSERT_TRUE(parent.Create());
    auto popup = Make<TJobAction_PopupMessage>(25, "hello");
    EXPECT_EQ(popup->Execute(&parent), 1);
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].owner, parent.GetHandle());
    EXPECT_NE(parent.GetHandle(), win32::HWND(0));
}

TEST_F(MessageKindTest, EachKindCountsItsOwnPosition) {
    auto entry = Make<TJobAction_LogEntry>(24, "x");
    auto popup = Make<TJobAction_PopupMessage>(25, "");
    EXPECT_EQ(entry->Execute(nullptr), 1);
    EXPECT_EQ(popup->Execute(nullptr), 1);
    EXPECT_EQ(Counter(UsageLogFileEntry), 1);
    EXPECT_EQ(Counter(UsagePopupMessage), 1);
    EXPECT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].text, "") << "an empty message shows an empty box";
}

}  // namespace
