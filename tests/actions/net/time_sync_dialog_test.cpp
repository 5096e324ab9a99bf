/*
 * Drives the Time Synchronization properties dialog without a user. An execute hook performs each
 * test's actions while the dialog is up and then presses a button, so EditProperties returns as if
 * a user had closed it. The tests compare the server combo box (control 901) and the randomize
 * check box (902) with the action's Hostname and Randomize. They also check what OK and Cancel
 * keep, and which help calls the help button and F1 make.
 */
#include "actions/net/time_sync.h"
#include "engine/action_key.h"
#include "platform/owl/dialog.h"
#include "platform/owl/listbox.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/support/dialog_help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using framefakes::TActionEnvironment;

class TimeSyncDlgTest : public ::testing::Test {
protected:
    // The hook captures Run's `user` by reference, and that reference dangles once Run returns, so
    // the hook is cleared before the next test.
    void TearDown() override { owl::SetExecuteHook(nullptr); }

    // Runs the dialog; `user` acts while it is up, then presses `button`.
    int Run(const std::function<void(owl::TDialog&)>& user, int button = win32::IDOK) {
        owl::SetExecuteHook([&](owl::TDialog& dialog) {
            // Dialog is set only while the hook runs, so Servers() may be called only from inside
            // `user`.
            Dialog = &dialog;
            user(dialog);
            dialog.SendMessage(win32::WM_COMMAND, win32::WPARAM(button), 0);
            Dialog = nullptr;
        });
        return Sync.EditProperties(nullptr);
    }

    owl::TComboBox& Servers() const {
        return *dynamic_cast<owl::TComboBox*>(owl::TWindow::FromHandle(Dialog->GetDlgItem(901)));
    }

    TActionEnvironment Env;
    win32::MessageBoxRecorder Boxes;
    TJobAction_TimeSync Sync{-64};
    owl::TDialog* Dialog = nullptr;
};

TEST_F(TimeSyncDlgTest, SetUpShowsTheWholeListUnselectedAndTheStoredValues) {
    Sync.Hostname = "my.clock.test";
    Sync.Randomize = 1;
    EXPECT_EQ(Run([&](owl::TDialog& dialog) {
                  EXPECT_EQ(dialog.GetCaption(), "Time Synchronization Properties");
                  owl::TComboBox& servers = Servers();
                  ASSERT_EQ(servers.GetCount(), TimeServerCount);
                  for (int i = 1; i < servers.GetCount(); ++i)
                      EXPECT_LE(servers.GetString(i - 1), servers.GetString(i));
                  // No row starts selected, even though the stored host name appears in the edit
                  // field.
                  EXPECT_EQ(servers.GetSelIndex(), -1);
                  EXPECT_EQ(dialog.GetDlgItemText(901), "my.clock.test");
                  EXPECT_TRUE(dialog.IsDlgButtonChecked(902));
              }),
              1);
    // OK without changes keeps both.
    EXPECT_EQ(Sync.Hostname, "my.clock.test");
    EXPECT_EQ(Sync.Randomize, 1);
}

TEST_F(TimeSyncDlgTest, OkTakesTheTypedOrPickedServerWithoutTrailingBlanks) {
    Run([&](owl::TDialog& dialog) {
        dialog.SetDlgItemText(901, " other.test   ");
        dialog.CheckDlgButton(902, win32::BST_CHECKED);
    });
    // Only the trailing blanks are cut; the leading blank stays.
    EXPECT_EQ(Sync.Hostname, " other.test");
    EXPECT_EQ(Sync.Randomize, 1);

    Run([&](owl::TDialog&) {
        owl::TComboBox& servers = Servers();
        servers.SetSelIndex(servers.FindString("time.nist.gov"));
    });
    EXPECT_EQ(Sync.Hostname, "time.nist.gov");

    EXPECT_EQ(Run([&](owl::TDialog& dialog) {
                  dialog.SetDlgItemText(901, "dropped.test");
                  dialog.CheckDlgButton(902, win32::BST_UNCHECKED);
              },
                  win32::IDCANCEL),
              2);
    // Cancel returned 2 and left the values from the previous OK run untouched.
    EXPECT_EQ(Sync.Hostname, "time.nist.gov");
    EXPECT_EQ(Sync.Randomize, 1);
}

TEST_F(TimeSyncDlgTest, HelpButtonAndContextHelp) {
    win32::WinHelpRecorder help;
    Run([&](owl::TDialog& dialog) {
        dialog.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
        testsupport::PressF1(dialog, {901, 902});
    });
    ASSERT_EQ(help.Calls().size(), 2u);
    EXPECT_EQ(help.Calls()[0].command, win32::HELP_CONTEXT);
    EXPECT_EQ(help.Calls()[0].data, 1079u);
    EXPECT_EQ(help.Calls()[1].command, win32::HELP_CONTEXTPOPUP);
    // F1 on control 901 gives a popup topic, while control 902 has none, so the message box below
    // appears instead of a second help call.
    EXPECT_EQ(help.Calls()[1].data, 1158u);
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].text.rfind("The help topic for control 902 (jatmsync-", 0), 0u);
}

}  // namespace
