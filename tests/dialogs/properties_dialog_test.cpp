/*
 * Tests TPropertiesDlg against its resource layout and its behaviour. The fixture's TSettings
 * holds the ten values the dialog is constructed with, and the tests read them back to see what an
 * accepted or refused close wrote. Helpers reach each control through the dialog's transfer array
 * by control id. The tests drive the dialog with WM_COMMAND messages and direct CloseWindow calls,
 * and they capture message boxes and help calls with recorders instead of showing them.
 */
#include "dialogs/properties_dialog.h"

#include "engine/settings.h"
#include "platform/owl/control.h"
#include "platform/owl/resource.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/winhelp.h"
#include "resources/ids.h"
#include "tests/support/dialog_help.h"
#include "tests/support/edit_limit.h"
#include "tests/support/test_users.h"
#include "tests/support/test_env.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace win32;

// Compared word for word with the text of the recorded message box in
// PasswordChecksKeepTheDialogOpen.
const char* const Mismatch =
    "The password field does NOT match the verify-password field.  These fields must match to "
    "continue.";
const char* const Empty =
    "You must either enter a password or disable the password option to continue.";

// The ten settings the dialog edits.
struct TSettings {
    // The starting values let a test tell written from unwritten settings. For example, JobSnooze
    // must still be 300 after a refused or cancelled close, and must become the typed 42 after an
    // accepted one.
    long ConnTimeOut = 300;
    long JobSnooze = 300;
    long Randomizer = 900;
    bool NoSplash = false;
    bool LogAll = true;
    std::string LogFilename = testenv::TempPath("quillan.log");
    bool IgnoreErrors = false;
    bool NoTrayIcon = false;
    // Left empty, the dialog opens with the password check box 1709 unchecked and both password
    // fields disabled.
    std::string Password;
    bool FlashMailIcon = true;
};

class PropertiesDlgTest : public ::testing::Test {
protected:
    // The settings are passed as S's own members, so whatever the dialog writes on OK shows up in
    // S. EXPECT is used rather than ASSERT because gtest allows ASSERT only in functions that
    // return void.
    std::unique_ptr<TPropertiesDlg> Open() {
        auto d = std::make_unique<TPropertiesDlg>(
            S.ConnTimeOut, S.JobSnooze, S.Randomizer, S.NoSplash, S.LogAll, S.LogFilename,
            S.IgnoreErrors, S.NoTrayIcon, S.Password, S.FlashMailIcon, nullptr,
            resources::IDD_PROGRAMPROPERTIES);
        EXPECT_TRUE(d->Create());
        return d;
    }
    // Finds the control bound to the id in the dialog's transfer array, so it works only for ids
    // the dialog has bound.
    static owl::TWindow* Ctl(TPropertiesDlg& d, int id) {
        return d.GetTransferArray().Element(id).GetControl();
    }
    static std::string Text(TPropertiesDlg& d, int id) { return Ctl(d, id)->GetWindowText(); }
    static void SetText(TPropertiesDlg& d, int id, const std::string& text) {
        Ctl(d, id)->SetWindowText(text);
    }
    // Reads the button state from the dialog window itself, not from its transfer element.
    static bool Checked(TPropertiesDlg& d, int id) {
        return IsDlgButtonChecked(d.GetHandle(), id) != 0;
    }
    // Sets the check state without sending a click, so none of the dialog's click handlers run.
    static void Check(TPropertiesDlg& d, int id, bool on) {
        dynamic_cast<owl::TCheckBox*>(Ctl(d, id))->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
    }
    // Sets the box and then sends the BN_CLICKED notification a real click would send, so the
    // dialog's handler enables or clears the password fields.
    static void ClickPassword(TPropertiesDlg& d, bool on) {
        Check(d, 1709, on);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(1709, BN_CLICKED), LPARAM(Ctl(d, 1709)->GetHandle()));
    }

    TSettings S;
};

// Checks only the registered resource table, not a created window.
TEST(PropertiesDlgResource, HoldsEveryControlWithItsText) {
    TSettings s;
    TPropertiesDlg d(s.ConnTimeOut, s.JobSnooze, s.Randomizer, s.NoSplash, s.LogAll, s.LogFilename,
                     s.IgnoreErrors, s.NoTrayIcon, s.Password, s.FlashMailIcon, nullptr);
    const owl::TDialogResource* r = owl::FindDialogResource(resources::IDD_PROGRAMPROPERTIES);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->Caption, "Program Properties");
    EXPECT_EQ(r->W, 241);
    EXPECT_EQ(r->H, 212);
    struct Row {
        int id;
        owl::TControlKind kind;
        const char* text;
        DWORD style;
    } rows[] = {
        {1701, owl::TControlKind::Edit, "", ES_NUMBER},
        {1702, owl::TControlKind::Edit, "", ES_NUMBER},
        {1703, owl::TControlKind::Edit, "", ES_NUMBER},
        {1709, owl::TControlKind::CheckBox, "&Enable Password Protection", 0},
        {1710, owl::TControlKind::Edit, "", ES_PASSWORD},
        {1711, owl::TControlKind::Edit, "", ES_PASSWORD},
        {1704, owl::TControlKind::CheckBox, "&Disable Startup Splash Screen", 0},
        {1708, owl::TControlKind::CheckBox, "Enable System &Tray Icon", 0},
        {1712, owl::TControlKind::CheckBox, "&Flash Waiting Mail Tray Icon", 0},
        {1705, owl::TControlKind::CheckBox, "Log &All Actions", 0},
        {1707, owl::TControlKind::CheckBox, "&Ignore All Errors (No Popups)", 0},
        {1706, owl::TControlKind::Edit, "", 0},
        {1, owl::TControlKind::PushButton, "&OK", 0},
        {2, owl::TControlKind::PushButton, "&Cancel", 0},
        {9, owl::TControlKind::PushButton, "&Help", 0},
    };
    for (const Row& row : rows) {
        const owl::TControlResource* found = nullptr;
        // When an id appears more than once, the last matching control is the one checked.
        for (const auto& c : r->Controls)
            if (c.Id == row.id)
                found = &c;
        ASSERT_NE(found, nullptr) << row.id;
        EXPECT_EQ(found->Kind, row.kind) << row.id;
        EXPECT_STREQ(found->Text, row.text) << row.id;
        // Requires every listed style bit and allows any extra ones, so a row with style 0 checks
        // no style at all.
        EXPECT_EQ(found->Style & row.style, row.style) << row.id;
    }
    // Static labels have no ids to look up, so only whether each text is present is checked.
    std::set<std::string> labels;
    for (const auto& c : r->Controls)
        if (c.Kind == owl::TControlKind::Static)
            labels.insert(c.Text);
    for (const char* label :
         {"Co&nnection TimeOut:  (0 will disable)", "&Job Snooze Time:", "&Randomizer Time:",
          "&Password:", "&Verify Password:", "&Log Filename:", "seconds"})
        EXPECT_TRUE(labels.count(label)) << label;
}

TEST_F(PropertiesDlgTest, ShowsTheSettingsAndOkWritesThemBack) {
    // Set so that the tray check box 1708, which reads "Enable System Tray Icon", should open
    // unchecked.
    S.NoTrayIcon = true;
    auto d = Open();
    EXPECT_EQ(Text(*d, 1701), "300");
    EXPECT_EQ(Text(*d, 1703), "900");
    EXPECT_EQ(Text(*d, 1706), S.LogFilename);
    EXPECT_TRUE(Checked(*d, 1705));
    EXPECT_FALSE(Checked(*d, 1708)) << "shown inverted";
    EXPECT_TRUE(Checked(*d, 1712));
    EXPECT_FALSE(Checked(*d, 1709));
    EXPECT_FALSE(Ctl(*d, 1710)->IsWindowEnabled());
    EXPECT_FALSE(Ctl(*d, 1711)->IsWindowEnabled());
    EXPECT_EQ(Text(*d, 1710), "");

    SetText(*d, 1701, "");  // empty: 0, the idle hang-up is off
    SetText(*d, 1702, "60");
    SetText(*d, 1703, "99999999999");  // more than a stored 32-bit value holds
    const std::string log = testenv::TempPath("q.log");
    SetText(*d, 1706, log);
    Check(*d, 1704, true);
    Check(*d, 1705, false);
    Check(*d, 1707, true);
    // Checking the tray box is expected to store NoTrayIcon as false.
    Check(*d, 1708, true);
    Check(*d, 1712, false);
    // Calls the OK path directly instead of sending a button message.
    d->CloseWindow(IDOK);
    EXPECT_EQ(d->GetResult(), IDOK);
    EXPECT_EQ(S.ConnTimeOut, 0);
    EXPECT_EQ(S.JobSnooze, 60);
    // 2147483647 is the largest 32-bit signed value, so the oversized entry is expected to be
    // stored as that maximum.
    EXPECT_EQ(S.Randomizer, 2147483647L);
    EXPECT_EQ(S.LogFilename, log);
    EXPECT_TRUE(S.NoSplash);
    EXPECT_FALSE(S.LogAll);
    EXPECT_TRUE(S.IgnoreErrors);
    EXPECT_FALSE(S.NoTrayIcon);
    EXPECT_FALSE(S.FlashMailIcon);
    // The password stays empty because box 1709 was never checked.
    EXPECT_EQ(S.Password, "");
}

TEST_F(PropertiesDlgTest, CancelWritesNothing) {
    S.Password = "Secret";
    auto d = Open();
    EXPECT_TRUE(Checked(*d, 1709));
    EXPECT_TRUE(Ctl(*d, 1710)->IsWindowEnabled());
    EXPECT_EQ(Text(*d, 1711), "Secret");
    SetText(*d, 1702, "5");
    // Unchecking clears both fields at once, and checking again does not bring the old password
    // back.
    ClickPassword(*d, false);
    EXPECT_EQ(Text(*d, 1710), "") << "unchecking empties both fields at once";
    EXPECT_EQ(Text(*d, 1711), "");
    EXPECT_FALSE(Ctl(*d, 1710)->IsWindowEnabled());
    ClickPassword(*d, true);
    EXPECT_EQ(Text(*d, 1710), "") << "the old password does not come back";
    EXPECT_TRUE(Ctl(*d, 1711)->IsWindowEnabled());
    d->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(d->GetResult(), IDCANCEL);
    // Cancel leaves S as it was, despite the typed snooze time and the cleared password.
    EXPECT_EQ(S.Password, "Secret");
    EXPECT_EQ(S.JobSnooze, 300);
}

TEST_F(PropertiesDlgTest, PasswordChecksKeepTheDialogOpen) {
    // An empty password with an empty verify field gives Empty, while a filled password with an
    // empty verify field gives Mismatch. The comparison is case sensitive, so "Secret" and
    // "secret" do not match.
    struct Case {
        const char* password;
        const char* verify;
        const char* message;  // null: accepted
    } cases[] = {
        {"", "", Empty},
        {"Secret", "secret", Mismatch},
        {"Secret", "", Mismatch},
        {"Secret", "Secret", nullptr},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh recorder that answers IDOK and a fresh dialog, so message counts
        // start at zero.
        MessageBoxRecorder boxes(IDOK);
        auto d = Open();
        ClickPassword(*d, true);
        SetText(*d, 1710, c.password);
        SetText(*d, 1711, c.verify);
        // Typed only so the test can see whether anything was written: it stays 300 when the
        // password is refused and becomes 42 when it is accepted.
        SetText(*d, 1702, "42");
        d->CloseWindow(IDOK);
        if (c.message) {
            ASSERT_EQ(boxes.Count(), 1u) << c.password << "/" << c.verify;
            EXPECT_EQ(boxes.Calls()[0].text, c.message);
            EXPECT_EQ(boxes.Calls()[0].caption, "Password Verification Error");
            EXPECT_EQ(boxes.Calls()[0].type, MB_ICONHAND | MB_HELP);
            EXPECT_TRUE(d->IsWindow());
            EXPECT_EQ(Text(*d, 1710), c.password) << "the input stays";
            EXPECT_EQ(S.JobSnooze, 300) << "nothing written";
            // Closes the dialog that the refusal left open before the next case starts.
            d->Destroy(IDCANCEL);
        } else {
            EXPECT_EQ(boxes.Count(), 0u);
            EXPECT_EQ(d->GetResult(), IDOK);
            EXPECT_EQ(S.Password, "Secret");
            EXPECT_EQ(S.JobSnooze, 42);
        }
    }
}

// OK opens the log by a name the user changed, as each log line opens it: a
// name it cannot be written by keeps the dialog open and says why; the name
// a user can fix stays in the field. An empty name is no log. The name the
// dialog opened with is saved with the other settings, failing or not: the
// main window's error line tells of that failure, and it must not hold the
// other settings hostage.
TEST_F(PropertiesDlgTest, OkChecksOnlyALogNameTheUserChanged) {
    const char* home = std::getenv("HOME");
    // Uses HOME only when it is an absolute path. The expected suggestion text is built from this
    // folder.
    const std::string homeFolder = home && *home == '/' ? home : "/home/you";
    const std::string fullName = "give the full name, starting with \"/\", such as " + homeFolder;
    const std::string missing = testenv::TempPath("no-such-folder") + "/q.log";
    const std::string ownFolder = testenv::TempPath("own");
    ASSERT_EQ(::mkdir(ownFolder.c_str(), 0700), 0);
    const std::string made = ownFolder + "/quillan.log";
    const std::string blankFirst = ownFolder + "/pasted.log";
    const std::string relative = "quillan-" + std::to_string(::getpid()) + ".log";
    // A failing name of the kind the user had: it worked, then its folder
    // was removed.
    const std::string removedFolder = testenv::TempPath("removed");
    const std::string worked = removedFolder + "/quillan.log";
    ASSERT_EQ(::mkdir(removedFolder.c_str(), 0700), 0);
    // Creates a file and then removes it and its folder, leaving a name that once worked and now
    // fails.
    std::ofstream(worked) << "lines\n";
    ASSERT_EQ(::unlink(worked.c_str()), 0);
    ASSERT_EQ(::rmdir(removedFolder.c_str()), 0);

    // Another user's file in a folder everyone may write (needs root).
    std::string theirs;
    // Only root can give a file to another user, so this case runs only under root.
    const passwd* other = ::geteuid() == 0 ? testenv::OtherLocalUser() : nullptr;
    if (other) {
        const std::string shared = testenv::TempPath("shared");
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        // Mode 01777 makes the folder writable by everyone with the sticky bit set, and the file
        // inside is then given to the other user.
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        theirs = shared + "/theirs.log";
        std::ofstream(theirs) << "theirs\n";
        ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
        ASSERT_EQ(::chown(theirs.c_str(), other->pw_uid, other->pw_gid), 0);
    }

    const std::string kept = "/kept/as/it/was.log";  // fails too: no such folder
    struct Case {
        std::string opened;  // the name the dialog opens with
        std::string typed;
        std::string why;  // empty: taken
    };
    // For example, an empty name is accepted as no log, and an unchanged failing name (worked to
    // worked) is accepted as well. A valid new name is accepted even though the opened name kept
    // fails.
    std::vector<Case> cases = {
        {kept, missing, "No such file or directory"},
        {kept, testenv::TempDir(), "not a plain file"},
        {kept, "~/x.log", fullName + "/x.log"},
        {kept, relative, fullName + "/" + relative},
        {kept, made, ""},
        {kept, "", ""},
        // Unchanged: saved though the log fails by it.
        {worked, worked, ""},
        {kept, " " + blankFirst, "the name starts with a blank, before its \"/\""},
    };
    // Changed from a failing name to another: refused, with the full name
    // built from what was typed, the home folder once.
    if (homeFolder != "/")
        cases.push_back({worked, homeFolder.substr(1) + "/" + relative, fullName + "/" + relative});
    if (other)
        cases.push_back({kept, theirs, "it is another user's file in a shared folder"});
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.opened + "\" -> \"" + c.typed + "\"");
        S.LogFilename = c.opened;
        // LogAll starts false and is checked in the dialog, so a true value afterwards proves the
        // settings were written.
        S.LogAll = false;
        MessageBoxRecorder boxes(IDOK);
        auto d = Open();
        SetText(*d, 1706, c.typed);
        SetText(*d, 1702, "42");
        Check(*d, 1705, true);
        d->CloseWindow(IDOK);
        if (!c.why.empty()) {
            ASSERT_EQ(boxes.Count(), 1u);
            EXPECT_EQ(boxes.Calls()[0].text, "Cannot write the log file " + c.typed + ": " + c.why);
            EXPECT_EQ(boxes.Calls()[0].caption, "Log File Error");
            EXPECT_EQ(boxes.Calls()[0].type, UINT(MB_ICONHAND));
            EXPECT_TRUE(d->IsWindow()) << "still open to correct the name";
            EXPECT_EQ(Text(*d, 1706), c.typed) << "the name stays to be corrected";
            EXPECT_EQ(S.LogFilename, c.opened) << "nothing written";
            EXPECT_EQ(S.JobSnooze, 300);
            EXPECT_FALSE(S.LogAll);
            d->Destroy(IDCANCEL);
        } else {
            EXPECT_EQ(boxes.Count(), 0u) << boxes.Calls().front().text;
            EXPECT_EQ(d->GetResult(), IDOK);
            EXPECT_EQ(S.LogFilename, c.typed);
            EXPECT_EQ(S.JobSnooze, 42);
            EXPECT_TRUE(S.LogAll);
        }
        // Resets JobSnooze because accepted cases leave 42 in it.
        S.JobSnooze = 300;
    }
    struct stat info {};
    // Run after every case: only the accepted name made was expected to create a file, and the
    // refused names must not have created theirs.
    EXPECT_EQ(::stat(made.c_str(), &info), 0) << "the new log is made as its first line would";
    EXPECT_NE(::lstat(relative.c_str(), &info), 0) << "nothing made in the current folder";
    EXPECT_NE(::lstat(missing.c_str(), &info), 0);
    EXPECT_NE(::lstat(removedFolder.c_str(), &info), 0) << "the removed folder made again";
    EXPECT_NE(::lstat(blankFirst.c_str(), &info), 0) << "made by the name without its blank";
    if (other) {
        std::ifstream in(theirs);
        // The other user's file must still hold exactly its original text.
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "theirs\n");
    } else {
        std::cout << "[  NOTE    ] another user's file left out: it needs root\n";
    }
}

// Cancel asks nothing of the log's name.
TEST_F(PropertiesDlgTest, CancelDoesNotCheckTheLogName) {
    MessageBoxRecorder boxes(IDOK);
    auto d = Open();
    // A relative name that OK would refuse, to show that Cancel does not check it.
    SetText(*d, 1706, "x.log");
    d->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(d->GetResult(), IDCANCEL);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(PropertiesDlgTest, HelpButtonAndContextHelp) {
    std::string log = testenv::TempPath("prprtsdl.log");
    AppSettings().LogFilename.Set(log);
    WinHelpRecorder help;
    MessageBoxRecorder boxes(IDOK);
    auto d = Open();
    // Id 9 is the Help push button in the resource table, and it must make exactly one
    // HELP_CONTEXT call.
    d->SendMessage(WM_COMMAND, MAKEWPARAM(9, BN_CLICKED), 0);
    ASSERT_EQ(help.Calls().size(), 1u);
    EXPECT_EQ(help.Calls()[0].command, HELP_CONTEXT);
    EXPECT_EQ(help.Calls()[0].data, 1018u);

    struct Row {
        int id;
        DWORD context;
    } rows[] = {{1701, 1005}, {1702, 1012}, {1703, 1020}, {1704, 1009},
                {1705, 1014}, {1706, 1015}, {1707, 1011}};
    // F1 on each listed control must add a HELP_CONTEXTPOPUP call with that control's context.
    // Only the latest call is checked each time.
    for (const Row& row : rows) {
        testsupport::PressF1(*d, row.id);
        EXPECT_EQ(help.Calls().back().command, HELP_CONTEXTPOPUP) << row.id;
        EXPECT_EQ(help.Calls().back().data, row.context) << row.id;
    }
    EXPECT_EQ(boxes.Count(), 0u);

    // Control 1710 has no context row, and F1 on it must give one error box and a matching log
    // line.
    testsupport::PressF1(*d, 1710);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].caption, "Help Topic Error");
    // An rfind from position 0 that returns 0 means the message starts with this text.
    EXPECT_EQ(boxes.Calls()[0].text.rfind(
                  "The help topic for control 1710 (prprtsdl-6AEh) was not found.", 0),
              0u);
    EXPECT_EQ(boxes.Calls()[0].type, MB_ICONHAND | MB_HELP);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("control 1710 (prprtsdl-6AEh)"), std::string::npos);
    d->Destroy(IDCANCEL);
    AppSettings().LogFilename.Set("");
}

// "Text limit N" counts the terminating zero: N - 1 characters.
TEST_F(PropertiesDlgTest, EditFieldsTakeTheirStatedLengths) {
    auto d = Open();
    // Each entry gives the control id, the stated limit and a fill character. By the rule above,
    // 10 allows 9 characters and 255 allows 254.
    testsupport::ExpectFieldsTakeTheirLengths(*d, {{1701, 10, '1'},
                                                   {1702, 10, '2'},
                                                   {1703, 10, '3'},
                                                   {1710, 10, 'p'},
                                                   {1711, 10, 'v'},
                                                   {1706, 255, 'l'}});
}

}  // namespace
