/*
 * Drives the connect action's properties dialog through an execute hook that runs while the dialog
 * is modal, then checks what OK or Cancel writes back into the action. It also round-trips the
 * action through registry keys. Each dialog test gets from SetUp a connection list in Nm and a
 * dial-up action, calls Run with a lambda that inspects and clicks controls, and ends the dialog
 * with a button. The record tests save an action under Parent, change the stored values, and load
 * a new action to see what is read back.
 */
#include "actions/net/connect_dialog.h"

#include "actions/net/connect.h"
#include "engine/action_key.h"
#include "platform/owl/control.h"
#include "platform/owl/dialog.h"
#include "platform/owl/listbox.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/support/dialog_help.h"
#include "tests/support/nmcli_fake.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using framefakes::TActionEnvironment;
using Strings = std::vector<std::string>;

// The entry list, the credentials and their labels.
constexpr int DialUpControls[] = {221, 205, 222, 207, 206, 223, 209, 208};
// The method buttons: the tests show 213 checked for the default method, 203 for dial-up, 211 for
// method 3 and 212 for method 4.
constexpr int MethodButtons[] = {213, 201, 203, 211, 212};

// Each test starts from a dial-up action on entry Mobile with stored credentials. The connection
// list holds two dial-up kinds and one ethernet link.
class NetConnectDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        Nm.Set("connections", "Mobile:gsm\nDSL:pppoe\nWired:802-3-ethernet\n");
        Connect.Method = TJobAction_NetConnect::MethodDialUp;
        Connect.Entry = "Mobile";
        Connect.Username = "stored";
        Connect.Password = "secret";
    }
    // The hook's lambda captures Run's arguments by reference, so it is cleared before they go out
    // of scope and before any other dialog runs.
    void TearDown() override { owl::SetExecuteHook(nullptr); }

    // Runs the dialog; `user` acts while it is up, then presses `button`.
    int Run(bool programDefault, const std::function<void(owl::TDialog&)>& user,
            int button = win32::IDOK) {
        // Dialog is set only while the hook runs, so Item and the other helpers work only inside
        // `user`. The WM_COMMAND ends the dialog, and RunPropertiesDialog returns 1 for IDOK and 2
        // for IDCANCEL, as the tests expect.
        owl::SetExecuteHook([&](owl::TDialog& dialog) {
            Dialog = &dialog;
            user(dialog);
            dialog.SendMessage(win32::WM_COMMAND, win32::WPARAM(button), 0);
            Dialog = nullptr;
        });
        // programDefault selects the program-wide variant of the dialog, in which button 213 is
        // hidden.
        return TJobAction_NetConnect::RunPropertiesDialog(Connect, nullptr, programDefault);
    }

    win32::HWND Item(int id) const { return Dialog->GetDlgItem(id); }
    bool Visible(int id) const { return win32::IsWindowVisible(Item(id)); }
    bool Enabled(int id) const { return win32::IsWindowEnabled(Item(id)); }
    bool Checked(int id) const { return Dialog->IsDlgButtonChecked(id) != 0; }
    void Click(int id) const {
        // The cast fails for any control that is not a TCheckBox or derived from one; the ASSERT
        // then leaves this helper and reports the id.
        auto* button = dynamic_cast<owl::TCheckBox*>(owl::TWindow::FromHandle(Item(id)));
        ASSERT_NE(button, nullptr) << id;
        button->Click();
    }
    // 205 is the combo box that lists the dial-up entries.
    owl::TComboBox& Entries() const {
        return *dynamic_cast<owl::TComboBox*>(owl::TWindow::FromHandle(Item(205)));
    }
    // 206 and 208 hold the user name and password. Their enabled state follows the check boxes 207
    // and 209 rather than the method, so only their visibility is checked here.
    void ExpectDialUpControls(bool shown) const {
        for (int id : DialUpControls) {
            EXPECT_EQ(Visible(id), shown) << id;
            if (id != 206 && id != 208) {
                EXPECT_EQ(Enabled(id), shown) << id;
            }
        }
    }

    TActionEnvironment Env;
    win32::MessageBoxRecorder Boxes;
    nmfake::TFakeNetworkManager Nm;
    TJobAction_NetConnect Connect{-64};
    owl::TDialog* Dialog = nullptr;
};

// DefUsername 1 makes 206 start disabled, while DefPassword 0 leaves 208 enabled.
TEST_F(NetConnectDlgTest, DialUpShowsItsControlsAndEditsFollowUseDefault) {
    Connect.DefUsername = 1;
    Connect.DefPassword = 0;
    const int result = Run(false, [&](owl::TDialog&) {
        EXPECT_TRUE(Visible(213));
        EXPECT_TRUE(Checked(203));
        ExpectDialUpControls(true);
        EXPECT_FALSE(Enabled(206));
        EXPECT_TRUE(Enabled(208));
        // Dial-up kinds only, sorted, the action's entry selected.
        EXPECT_EQ(Entries().GetCount(), 2);
        // The ethernet link is left out and sorting puts DSL first, so Mobile is at index 1.
        EXPECT_EQ(Entries().GetString(0), "DSL");
        EXPECT_EQ(Entries().GetString(Entries().GetSelIndex()), "Mobile");
        EXPECT_EQ(Dialog->GetDlgItemText(206), "stored");
        EXPECT_EQ(Dialog->GetDlgItemText(208), "secret");

        // Each click on 207 or 209 flips its edit's enabled state; 209 is clicked twice so the
        // password ends up not default.
        Click(207);
        EXPECT_TRUE(Enabled(206));
        Click(209);
        EXPECT_FALSE(Enabled(208));
        Click(209);

        // Leaving dial-up and coming back hides and reshows the group without resetting either
        // edit's state.
        Click(201);
        ExpectDialUpControls(false);
        Click(203);
        ExpectDialUpControls(true);
        EXPECT_TRUE(Enabled(206));

        // Both edits get trailing blanks to show how OK trims them.
        Entries().SetSelIndex(0);
        Dialog->SetDlgItemText(206, "guest  ");
        Dialog->SetDlgItemText(208, " pw  ");
        Click(210);
    });
    // OK gives 1. DefUsername is 0 because 207 was clicked once, and Method 2 is dial-up.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Connect.Method, 2);
    EXPECT_EQ(Connect.Entry, "DSL");
    EXPECT_EQ(Connect.Username, "guest");
    EXPECT_EQ(Connect.Password, " pw");  // only trailing blanks go
    EXPECT_EQ(Connect.DefUsername, 0);
    EXPECT_EQ(Connect.DefPassword, 0);
    EXPECT_EQ(Connect.UseExisting, 1);
    EXPECT_EQ(Connect.OnlyExisting, 0);
    EXPECT_EQ(Boxes.Count(), 0u);
}

// In the program-default dialog, the default method's button is hidden and disabled yet stays
// checked. OK keeps method 5 and the entry that was never shown.
TEST_F(NetConnectDlgTest, ProgramDefaultHidesItsOwnChoiceAndKeepsIt) {
    Connect.Method = TJobAction_NetConnect::MethodDefault;
    EXPECT_EQ(Run(true,
                  [&](owl::TDialog&) {
                      EXPECT_FALSE(Visible(213));
                      EXPECT_FALSE(Enabled(213));
                      EXPECT_TRUE(Checked(213));
                      ExpectDialUpControls(false);
                  }),
              1);
    EXPECT_EQ(Connect.Method, 5);
    EXPECT_EQ(Connect.Entry, "Mobile");
}

// A method with a disabled button (3) or with no button (9, -1) is written back unchanged on OK.
// Methods without a button leave every button unchecked yet show the dial-up group; 3 and 4 hide
// it.
TEST_F(NetConnectDlgTest, MethodsWithoutAButtonOrWithADisabledOneAreKept) {
    struct Case {
        short Method;
        int Checked;  // 0: none
        bool DialUpShown;
    } cases[] = {{3, 211, false}, {9, 0, true}, {-1, 0, true}, {4, 212, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Method);
        Connect.Method = c.Method;
        Run(false, [&](owl::TDialog&) {
            for (int id : MethodButtons)
                EXPECT_EQ(Checked(id), id == c.Checked) << id;
            EXPECT_FALSE(Enabled(211));
            ExpectDialUpControls(c.DialUpShown);
        });
        EXPECT_EQ(Connect.Method, c.Method);
    }
}

// An entry missing from the list leaves the combo box with no selection, and OK then stores an
// empty entry.
TEST_F(NetConnectDlgTest, EntryNoLongerListedSelectsNothingAndOkClearsIt) {
    Connect.Entry = "Old ISP";
    Run(false, [&](owl::TDialog&) { EXPECT_EQ(Entries().GetSelIndex(), -1); });
    EXPECT_EQ(Connect.Entry, "");
}

// Cancel returns 2 and discards both the method change from clicking 212 and the edited user name.
TEST_F(NetConnectDlgTest, CancelLeavesTheActionAlone) {
    const int result = Run(
        false,
        [&](owl::TDialog&) {
            Click(212);
            Dialog->SetDlgItemText(206, "someone");
        },
        win32::IDCANCEL);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(Connect.Method, 2);
    EXPECT_EQ(Connect.Username, "stored");
}

TEST_F(NetConnectDlgTest, WithoutNetworkManagerTheListIsEmptyAndNothingIsSaid) {
    // With PATH narrowed to the temp directory, the entry list comes back empty, no message box is
    // shown and OK stores an empty entry.
    setenv("PATH", testenv::TempDir().c_str(), 1);
    Run(false, [&](owl::TDialog&) { EXPECT_EQ(Entries().GetCount(), 0); });
    EXPECT_EQ(Boxes.Count(), 0u);
    EXPECT_EQ(Connect.Entry, "");
}

TEST_F(NetConnectDlgTest, HelpButtonAndContextHelp) {
    win32::WinHelpRecorder help;
    Run(false, [&](owl::TDialog& dialog) {
        // IDHELP asks for the dialog's context topic, and F1 over 205 opens a popup. F1 over 221
        // finds no topic and raises one Help Topic Error box.
        dialog.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
        testsupport::PressF1(dialog, {205, 221});
    });
    ASSERT_EQ(help.Calls().size(), 2u);
    EXPECT_EQ(help.Calls()[0].command, win32::HELP_CONTEXT);
    EXPECT_EQ(help.Calls()[0].data, 1031u);
    EXPECT_EQ(help.Calls()[1].command, win32::HELP_CONTEXTPOPUP);
    EXPECT_EQ(help.Calls()[1].data, 1055u);
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].caption, "Help Topic Error");
    // rfind with position 0 tests that the box text starts with the given prefix.
    EXPECT_EQ(Boxes.Calls()[0].text.rfind("The help topic for control 221 (jantcnnd-DDh)", 0), 0u);
}

// The hook is set directly because the call under test is EditProperties, whose dialog shows 213,
// so an action can be switched to the default method.
TEST_F(NetConnectDlgTest, EditPropertiesOffersTheProgramDefault) {
    owl::SetExecuteHook([&](owl::TDialog& dialog) {
        Dialog = &dialog;
        EXPECT_TRUE(Visible(213));
        Click(213);
        dialog.SendMessage(win32::WM_COMMAND, win32::IDOK, 0);
    });
    EXPECT_EQ(Connect.EditProperties(nullptr), 1);
    EXPECT_EQ(Connect.Method, 5);
}

class NetConnectRecordTest : public ::testing::Test {
protected:
    std::string Parent = "Quillan\\Jobs\\1";
};

// The stored blob is the password length rounded up to the next multiple of 8, longer than the
// password in every case listed: 0 and 7 give 8, 8 and 15 give 16, 40 gives 48. Loading returns
// exactly the original characters.
TEST_F(NetConnectRecordTest, PasswordsAreStoredInWholeBlocks) {
    const std::pair<size_t, size_t> cases[] = {{0, 8}, {7, 8}, {8, 16}, {15, 16}, {40, 48}};
    for (auto [length, stored] : cases) {
        TJobAction_NetConnect saved(-64);
        saved.Password = std::string(length, 'p');
        saved.SaveToRegistry(Parent);
        const TActionKey key(saved.KeyPath(Parent), TActionKey::OpenOnly);
        win32::DWORD type = 0;
        std::vector<win32::BYTE> data;
        ASSERT_EQ(key.GetKey().QueryValue("Password", &type, data), 0);
        EXPECT_EQ(type, win32::REG_BINARY);
        EXPECT_EQ(data.size(), stored) << length;
        TJobAction_NetConnect loaded(-64);
        loaded.LoadFromRegistry(Parent);
        EXPECT_EQ(loaded.Password, saved.Password);
    }
}

// A full key restores OnlyExisting. Six values are then deleted to leave seven, and with seven the
// loader leaves OnlyExisting at 0 but still reads Method.
TEST_F(NetConnectRecordTest, OnlyExistingIsReadFromKeysOfEightValuesOrMore) {
    TJobAction_NetConnect saved(-64);
    saved.OnlyExisting = 1;
    saved.Method = 2;
    saved.Entry = "Mobile";
    saved.SaveToRegistry(Parent);
    TJobAction_NetConnect loaded(-64);
    loaded.LoadFromRegistry(Parent);
    EXPECT_EQ(loaded.OnlyExisting, 1);
    EXPECT_EQ(loaded.Entry, "Mobile");

    {
        // The block ends this key object's lifetime before the key is reopened for counting and
        // loading.
        const TActionKey key(saved.KeyPath(Parent), TActionKey::OpenOnly);
        for (const char* name :
             {"Type", "Status", "LastRunStatus", "MajorVersion", "MinorVersion", "Password"})
            key.Delete(name);
    }
    ASSERT_EQ(TActionKey(saved.KeyPath(Parent), TActionKey::OpenOnly).GetValueCount(), 7u);
    TJobAction_NetConnect older(-64);
    older.LoadFromRegistry(Parent);
    EXPECT_EQ(older.OnlyExisting, 0);
    EXPECT_EQ(older.Method, 2);
}

}  // namespace
