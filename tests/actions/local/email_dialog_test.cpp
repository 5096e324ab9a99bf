/*
 * Tests the email action's property dialog by running it through a hook that plays the user's part
 * and then presses OK. Each test sets fields on a TJobAction_SndRcvEmail and lets Edit open the
 * dialog. It then reads or changes controls by id and checks what the action stored, which message
 * boxes appeared and which help contexts were asked for. The fixture owns a fake action
 * environment and a message-box recorder that every case in a test shares.
 */
#include "actions/local/email_dialog.h"

#include "actions/local/email.h"
#include "actions/local/email_programs.h"
#include "platform/owl/dialog.h"
#include "platform/owl/listbox.h"
#include "platform/owl/opensave.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/winhelp.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/support/dialog_help.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using framefakes::TActionEnvironment;

// Version numbers as the action stores them in Version; the tests tie them to list texts, e.g.
// Juno selects "Juno v1.x" and Pegasus25 "Pegasus Mail v2.5x".
constexpr short Eudora = 1, Netscape = 13, Juno = 14, Pegasus25 = 15;

class EmailDialogTest : public ::testing::Test {
protected:
    // Clears the execute hook, whose lambda holds a reference to Edit's argument that is valid
    // only while Edit runs, so no later test can reach it.
    ~EmailDialogTest() override { owl::SetExecuteHook(nullptr); }
    // Runs the dialog; the user's part, then OK (a refused OK is followed
    // by Cancel, so the dialog always ends).
    int Edit(const std::function<void(owl::TDialog&)>& user) {
        // The hook runs inside EditProperties once the dialog exists, so the user's part sees the
        // controls filled from the action.
        owl::SetExecuteHook([&](owl::TDialog& dialog) {
            user(dialog);
            dialog.SendMessage(win32::WM_COMMAND, win32::IDOK, 0);
            // A refused OK leaves the dialog as a window; the Cancel then closes it, so
            // EditProperties returns and the test cannot hang.
            if (dialog.IsWindow())
                dialog.SendMessage(win32::WM_COMMAND, win32::IDCANCEL, 0);
        });
        // The tests expect 1 when OK was taken and 2 when the dialog ended through Cancel.
        return Action.EditProperties(nullptr);
    }
    // Control 1504 is the email program list; the wrapper for its handle is used as a combo box.
    static owl::TComboBox& Programs(owl::TDialog& dialog) {
        return *dynamic_cast<owl::TComboBox*>(owl::TWindow::FromHandle(dialog.GetDlgItem(1504)));
    }

    TActionEnvironment Env;
    win32::MessageBoxRecorder Boxes;
    TJobAction_SndRcvEmail Action{4};
};

// Checks that the controls show the stored values, then changes all of them. Trailing spaces go
// from both texts, but a leading one stays, so " -x " is stored as " -x". 1505 sets LeaveOpen,
// 1506 sets RunIfOpen, and NewMail is left as it was.
TEST_F(EmailDialogTest, ShowsAndStoresTheValues) {
    Action.Path = "/opt/eudora";
    Action.Parameters = "-q";
    Action.Version = Juno;
    Action.RunIfOpen = 1;
    Action.NewMail = 1;
    EXPECT_EQ(Edit([](owl::TDialog& d) {
                  EXPECT_EQ(d.GetDlgItemText(1501), "/opt/eudora");
                  EXPECT_EQ(d.GetDlgItemText(1503), "-q");
                  EXPECT_NE(d.IsDlgButtonChecked(1506), 0u);
                  EXPECT_EQ(d.IsDlgButtonChecked(1505), 0u);
                  owl::TComboBox& list = Programs(d);
                  // The list holds every known program, EmailProgramCount in all, and sorts them,
                  // so its order is by name and not by version number.
                  ASSERT_EQ(list.GetCount(), EmailProgramCount);
                  EXPECT_EQ(list.GetString(0), "AK-Mail v1.2b");  // sorted by the list
                  EXPECT_EQ(list.GetString(list.GetSelIndex()), "Juno v1.x");
                  d.SetDlgItemText(1501, "/opt/pmail  ");
                  d.SetDlgItemText(1503, " -x ");
                  d.CheckDlgButton(1505, win32::BST_CHECKED);
                  d.CheckDlgButton(1506, win32::BST_UNCHECKED);
                  list.SetSelIndex(list.FindString("Pegasus Mail v2.5x"));
              }),
              1);
    EXPECT_EQ(Action.Path, "/opt/pmail");
    EXPECT_EQ(Action.Parameters, " -x");
    EXPECT_EQ(Action.Version, Pegasus25);
    EXPECT_EQ(Action.LeaveOpen, 1);
    EXPECT_EQ(Action.RunIfOpen, 0);
    EXPECT_EQ(Action.NewMail, 1);
    EXPECT_EQ(Boxes.Count(), 0u);
}

// OK either stores the chosen program's version or is refused with the under-development notice.
// After a refusal Version keeps its old value and the run ends through Cancel with 2. An empty
// selection is refused the same way.
TEST_F(EmailDialogTest, RefusesProgramsThatCannotBeDriven) {
    const struct {
        const char* choice;  // null: no selection
        bool accepted;
    } cases[] = {
        {"Eudora Pro v2.2/v3.0", true}, {"Eudora Light v1.54", true},
        {"Pegasus Mail v2.42", true},   {"WinCIM v2.01 (Winsock Config)", true},
        {"Juno v1.x", true},            {"Pegasus Mail v2.5x", true},
        {"Netscape Mail v3.0", false},  {"WebPhone v2.x", false},
        {"WebInk v1.1b", false},        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice ? c.choice : "(none)");
        // Starting from Netscape makes an accepted choice show as a change and a refused one as
        // none.
        Action.Version = Netscape;  // held, though the dialog would not accept it
        // The recorder keeps the calls of all earlier cases, so each case compares against its own
        // starting count.
        const size_t boxes = Boxes.Count();
        const int result = Edit([&](owl::TDialog& d) {
            owl::TComboBox& list = Programs(d);
            // -1 clears the selection.
            list.SetSelIndex(c.choice ? list.FindString(c.choice) : -1);
        });
        EXPECT_EQ(result, c.accepted ? 1 : 2);
        if (c.accepted) {
            EXPECT_EQ(Boxes.Count(), boxes);
            // The stored version maps back through EmailProgramOf to the very text chosen in the
            // list.
            EXPECT_STREQ(EmailProgramOf(Action.Version)->ListText, c.choice);
        } else {
            ASSERT_EQ(Boxes.Count(), boxes + 1);
            EXPECT_EQ(Boxes.Calls().back().text, EmailUnderDevelopmentText);
            EXPECT_EQ(Boxes.Calls().back().caption, "Quillan for Win95");
            EXPECT_EQ(Action.Version, Netscape);
        }
    }
}

// Checks the chooser button and help. The file dialog starts from the typed path, and its answer
// is the path stored on OK. Each F1 press and the Help button give one WinHelp call.
TEST_F(EmailDialogTest, ChooserAndHelp) {
    std::vector<owl::FileDialogCall> calls;
    owl::SetFileDialogHook([&](const owl::FileDialogCall& call) {
        calls.push_back(call);
        return std::optional<std::string>("/usr/bin/mailer");
    });
    win32::WinHelpRecorder help;
    Action.Version = Eudora;
    Edit([](owl::TDialog& d) {
        d.SetDlgItemText(1501, "typed");
        d.SendMessage(win32::WM_COMMAND, 1502, 0);
        // The expected data list has one context per press in this order, ids 1501 to 1506 and
        // then 1, with the Help button's context last; 1501 and 1502 share 1153.
        testsupport::PressF1(d, {1501, 1502, 1503, 1504, 1505, 1506, 1});
        d.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
    });
    // Reset before the asserts, so a failing ASSERT cannot leave the hook set for later tests.
    owl::SetFileDialogHook(nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].title, "Select Email Executable");
    EXPECT_EQ(calls[0].fileName, "typed");
    EXPECT_EQ(Action.Path, "/usr/bin/mailer");
    std::vector<std::uintptr_t> data;
    for (const auto& call : help.Calls())
        data.push_back(call.data);
    EXPECT_EQ(data, (std::vector<std::uintptr_t>{1153, 1153, 1154, 1152, 1156, 1155, 1077}));
    // One message box appeared during this run; the test checks only that its text holds the
    // marker string.
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_NE(Boxes.Calls()[0].text.find("jaedremd"), std::string::npos);
}

}  // namespace
