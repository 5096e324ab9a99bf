/*
 * Tests the properties dialogs of the FTP action kinds by calling EditProperties with an execute
 * hook standing in for the user. Each test scripts clicks, typed text and the closing button
 * inside the hook, then checks the action's fields after OK or Cancel. It covers how the group
 * dialog enables its login, port and proxy fields and writes them back trimmed, the port spin and
 * the port range check, the length of each edit field, the file chooser of the transfer dialogs,
 * the rename and make-directory dialogs, the sync dialog's option bits and job lists, and help
 * topics and contexts. Click goes through a control object when there is one, so the dialog's own
 * handlers run.
 */
#include "actions/ftp/commands_dialog.h"
#include "actions/ftp/download_file.h"
#include "actions/ftp/group.h"
#include "actions/ftp/group_dialog.h"
#include "actions/ftp/kinds.h"
#include "actions/ftp/make_directory.h"
#include "actions/ftp/rename_file.h"
#include "actions/ftp/sync.h"
#include "actions/ftp/transfer_dialog.h"
#include "actions/ftp/upload_file.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/owl/applicat.h"
#include "platform/owl/control.h"
#include "platform/owl/dialog.h"
#include "platform/owl/listbox.h"
#include "platform/owl/opensave.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "resources/ftp_dialogs.h"
#include "tests/support/edit_limit.h"

#include <QLineEdit>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

// Shared by every dialog test: registers the kinds and removes both hooks afterwards.
class FtpDialogTest : public ::testing::Test {
public:
    // Registering the kinds lets CreateJobAction build an action from its type number.
    void SetUp() override { RegisterFtpActionKinds(); }
    void TearDown() override {
        owl::SetExecuteHook(nullptr);
        owl::SetFileDialogHook(nullptr);
    }

    // Runs the action's properties dialog with `user` acting on it.
    int Edit(TJobAction& action, std::function<void(owl::TDialog&)> user) {
        // The hook captures `user` by reference; that holds because the hook only runs inside the
        // EditProperties call below.
        owl::SetExecuteHook([&](owl::TDialog& dialog) { user(dialog); });
        // Returns the dialog's result: the tests expect 1 after IDOK and 2 after IDCANCEL.
        return action.EditProperties(nullptr);
    }

    static void Click(owl::TDialog& dialog, int id) {
        owl::TWindow* control = dialog.ChildWithId(id);
        ASSERT_NE(control, nullptr) << id;
        // A check box or button object is clicked directly so its handlers run; any other id goes
        // out as a WM_COMMAND.
        if (auto* box = dynamic_cast<owl::TCheckBox*>(control))
            box->Click();
        else if (auto* button = dynamic_cast<owl::TButton*>(control))
            button->Click();
        else  // a push button of the resource without an object of its own
            dialog.SendMessage(win32::WM_COMMAND, win32::WPARAM(id), 0);
    }
    // Reads the enabled state from the control's window handle.
    static bool Enabled(owl::TDialog& dialog, int id) {
        return win32::IsWindowEnabled(dialog.GetDlgItem(id)) != 0;
    }

    // Application object the dialogs run under.
    owl::TApplication App{"quillan-test"};
};

// A new group has port 21, so the default-port box starts checked with the port field disabled.
// Unchecking it enables the field; checking it again puts back "21" and disables it. On OK the
// host, user and password lose their trailing blanks.
TEST_F(FtpDialogTest, GroupDialogDerivesItsBoxesAndWritesTrimmedValues) {
    TJobAction_FTPSuper group(1);
    group.Type = 15;
    group.Hostname = "ftp.example.com";
    group.Username = "Anonymous";
    group.Password = "me@example.com";

    const int result = Edit(group, [](owl::TDialog& d) {
        EXPECT_EQ(d.GetWindowText(), "FTP Group Properties");
        // A new group's port is 21: the default box shows checked.
        EXPECT_TRUE(d.IsDlgButtonChecked(606));
        EXPECT_FALSE(Enabled(d, 604));
        EXPECT_TRUE(d.IsDlgButtonChecked(607));
        for (int id : {602, 603, 608})
            EXPECT_FALSE(Enabled(d, id)) << id;
        EXPECT_FALSE(d.IsDlgButtonChecked(609));
        EXPECT_FALSE(Enabled(d, 610));

        Click(d, 606);
        EXPECT_TRUE(Enabled(d, 604));
        d.SetDlgItemText(604, "2121");
        // Turning the default back on overwrites the typed 2121 with 21.
        Click(d, 606);
        EXPECT_EQ(d.GetDlgItemText(604), "21");
        EXPECT_FALSE(Enabled(d, 604));
        // Turned off again so the 2121 typed next is the port OK stores.
        Click(d, 606);
        d.SetDlgItemText(604, "2121");

        Click(d, 607);
        for (int id : {602, 603, 608})
            EXPECT_TRUE(Enabled(d, id)) << id;
        d.SetDlgItemText(602, "alice  ");
        d.SetDlgItemText(603, "pw ");
        d.SetDlgItemText(608, "acct");
        d.SetDlgItemText(601, "files.example.com   ");

        Click(d, 609);
        EXPECT_TRUE(Enabled(d, 610));
        d.SetDlgItemText(610, "proxy.example.com");
        d.CloseWindow(win32::IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(group.Hostname, "files.example.com");
    EXPECT_EQ(group.Username, "alice");
    EXPECT_EQ(group.Password, "pw");
    EXPECT_EQ(group.Account, "acct");
    EXPECT_EQ(group.Port, 2121);
    EXPECT_EQ(group.ProxyHost, "proxy.example.com");
}

// A stored proxy host shows the proxy box checked. Clicking 607 fills the login with "Anonymous"
// and the dialog's anonymous password and clears the account; unchecking the proxy box empties and
// disables its field.
TEST_F(FtpDialogTest, AnonymousFillsTheLoginAndProxyOffEmptiesTheName) {
    TJobAction_FTPSuper group(1);
    group.Username = "bob";
    group.Password = "secret";
    group.Account = "acct";
    group.ProxyHost = "proxy";
    const int result = Edit(group, [](owl::TDialog& d) {
        EXPECT_TRUE(d.IsDlgButtonChecked(609));
        Click(d, 607);
        EXPECT_EQ(d.GetDlgItemText(602), "Anonymous");
        EXPECT_EQ(d.GetDlgItemText(603), TJAFTPSuperDlg::AnonymousPassword);
        EXPECT_EQ(d.GetDlgItemText(608), "");
        Click(d, 609);
        EXPECT_EQ(d.GetDlgItemText(610), "");
        EXPECT_FALSE(Enabled(d, 610));
        d.CloseWindow(win32::IDCANCEL);
    });
    // Cancel returns 2 and writes nothing back.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(group.Username, "bob") << "Cancel keeps the action as it was";
    EXPECT_EQ(group.ProxyHost, "proxy");
}

// The spin is bound to the port field but steps only between 1 and 255, while the field itself
// takes ports up to 65535.
TEST_F(FtpDialogTest, PortSpinStepsThePortWithinOneTo255) {
    TJobAction_FTPSuper group(1);
    group.Port = 254;
    Edit(group, [](owl::TDialog& d) {
        auto* spin = dynamic_cast<owl::TUpDown*>(d.ChildWithId(605));
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->GetBuddy(), d.GetDlgItem(604)) << "bound to the port field";
        // From 254 one step up gives 255; a step past 255 is refused and the text stays.
        EXPECT_TRUE(spin->Step(+1));
        EXPECT_EQ(d.GetDlgItemText(604), "255");
        EXPECT_FALSE(spin->Step(+1)) << "no step above 255";
        EXPECT_EQ(d.GetDlgItemText(604), "255");
        win32::SetWindowText(d.GetDlgItem(604), "1");
        EXPECT_FALSE(spin->Step(-1)) << "no step below 1";
        EXPECT_EQ(d.GetDlgItemText(604), "1");
        // From 1 one step up gives 2, which OK then stores.
        EXPECT_TRUE(spin->Step(+1));
        EXPECT_EQ(d.GetDlgItemText(604), "2");
        d.CloseWindow(win32::IDOK);
    });
    EXPECT_EQ(group.Port, 2);
}

// The port takes any port from 1 to 65535, stored in its 16-bit form; OK
// with anything else is refused with a box and the dialog keeps the text.
TEST_F(FtpDialogTest, PortTakesEveryPortAndRefusesTheRest) {
    win32::MessageBoxRecorder boxes;
    // Ports are kept in a short, so 65535 is stored as -1 (65535 minus 65536); reopening shows
    // "65535" again, so the stored value is read back as unsigned.
    const std::pair<const char*, short> taken[] = {{"20241", 20241}, {"65535", -1}, {"1", 1}};
    for (const auto& port : taken) {
        const char* typed = port.first;
        const short stored = port.second;
        TJobAction_FTPSuper group(1);
        group.Port = 2121;
        EXPECT_EQ(Edit(group, [typed](owl::TDialog& d) {
                      d.SetDlgItemText(604, typed);
                      d.CloseWindow(win32::IDOK);
                  }),
                  1)
            << typed;
        EXPECT_EQ(group.Port, stored) << typed;
        Edit(group, [typed](owl::TDialog& d) {
            EXPECT_EQ(d.GetDlgItemText(604), typed);
            d.CloseWindow(win32::IDCANCEL);
        });
    }
    // 0, 65536 and an empty field are each refused: after OK the dialog is still open with the
    // typed text, and only the Cancel that follows closes it.
    for (const char* typed : {"0", "65536", ""}) {
        TJobAction_FTPSuper group(1);
        group.Port = 2121;
        Edit(group, [typed](owl::TDialog& d) {
            d.SetDlgItemText(604, typed);
            d.CloseWindow(win32::IDOK);
            EXPECT_TRUE(d.IsWindow()) << typed;
            EXPECT_EQ(d.GetDlgItemText(604), typed);
            d.CloseWindow(win32::IDCANCEL);
        });
        EXPECT_EQ(group.Port, 2121) << typed;
    }
    // One box for each refused value, three in all; the port stays at 2121.
    ASSERT_EQ(boxes.Count(), 3u);
    EXPECT_EQ(boxes.Calls()[0].text, "The port must be a number from 1 to 65535.");
}

// Typed one character at a time, as a user does: each field takes exactly
// the characters its dialog promises (2121 is a port, not 212).
TEST_F(FtpDialogTest, EditFieldsTakeTheirStatedLengths) {
    // Each row gives a kind's type, a field of its dialog, the length the field must take and the
    // character typed into it; the port field takes 5 characters.
    testsupport::ExpectEditsTakeTheirLengths({
        {15, 601, 80, 'h'},   {15, 602, 80, 'u'},   {15, 603, 80, 'p'},   {15, 608, 80, 'a'},
        {15, 604, 5, '2'},    {15, 610, 80, 'x'},   {17, 3601, 255, 'f'}, {17, 3602, 255, 't'},
        {18, 3701, 255, 'f'}, {18, 3702, 255, 't'}, {19, 3001, 255, 'n'}, {16, 3101, 255, 'o'},
        {16, 3102, 255, 'n'}, {20, 3201, 80, 'd'},  {21, 3301, 255, 'd'}, {23, 3801, 255, 'r'},
        {23, 3802, 255, 'l'},
    });
}

// "..." opens the file chooser on the local name; a confirmed choice
// replaces the field, a cancelled one leaves it.
TEST_F(FtpDialogTest, TransferChooserFillsTheLocalName) {
    // Per transfer kind: its type, the local file field, the "..." button and the chooser's
    // caption.
    struct Case {
        short Type;
        int LocalField;
        int Chooser;
        const char* Caption;
    };
    for (const Case& c : {Case{17, 3602, 3603, "Select Filename To Download To"},
                          Case{18, 3701, 3703, "Select Filename To Upload From"}}) {
        SCOPED_TRACE(c.Caption);
        std::unique_ptr<TJobAction> action = CreateJobAction(c.Type, "Test", 1);
        auto& transfer = *action;
        std::vector<owl::FileDialogCall> calls;
        // Shared with the hook by reference; resetting it makes the second chooser act as
        // cancelled.
        std::optional<std::string> answer = "/home/user/chosen file.bin";
        owl::SetFileDialogHook([&](const owl::FileDialogCall& call) {
            calls.push_back(call);
            return answer;
        });
        const int result = Edit(transfer, [&](owl::TDialog& d) {
            d.SetDlgItemText(c.LocalField, "typed.bin");
            Click(d, c.Chooser);
            EXPECT_EQ(d.GetDlgItemText(c.LocalField), "/home/user/chosen file.bin");
            answer.reset();
            Click(d, c.Chooser);
            // A cancelled chooser leaves the earlier choice in place.
            EXPECT_EQ(d.GetDlgItemText(c.LocalField), "/home/user/chosen file.bin");
            // Remote name with blanks on both sides, to show it is stored untrimmed.
            d.SetDlgItemText(c.LocalField == 3602 ? 3601 : 3702, " remote name ");
            // Clicked before OK; the checks below show RemoveFails ends at 0 for both kinds.
            Click(d, c.LocalField == 3602 ? 3604 : 3704);
            d.CloseWindow(win32::IDOK);
        });
        EXPECT_EQ(result, 1);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].title, c.Caption);
        EXPECT_EQ(calls[0].filter, "All Files (*.*)|*.*|");
        // The chooser opens on the name in the local field at the time of the click.
        EXPECT_EQ(calls[0].fileName, "typed.bin");
        EXPECT_FALSE(calls[0].save);
        EXPECT_FALSE(calls[0].flags & owl::OFN_FILEMUSTEXIST) << "a new target name is fine";
        // The local name is ToFilename for a download and FromFilename for an upload; the remote
        // name takes the other field.
        if (auto* download = dynamic_cast<TJobAction_FTPDownloadFile*>(&transfer)) {
            EXPECT_EQ(download->FromFilename, " remote name ") << "kept as typed";
            EXPECT_EQ(download->ToFilename, "/home/user/chosen file.bin");
            EXPECT_EQ(download->RemoveFails, 0);
        } else {
            auto& upload = dynamic_cast<TJobAction_FTPUploadFile&>(transfer);
            EXPECT_EQ(upload.FromFilename, "/home/user/chosen file.bin");
            EXPECT_EQ(upload.ToFilename, " remote name ");
            EXPECT_EQ(upload.RemoveFails, 0);
        }
    }
}

// Unlike the group dialog, these dialogs keep trailing blanks and "$D" exactly as typed.
TEST_F(FtpDialogTest, CommandDialogsWriteTheirNamesAsTyped) {
    TJobAction_FTPRenameFile rename(1);
    rename.OldFilename = "a";
    EXPECT_EQ(Edit(rename,
                   [](owl::TDialog& d) {
                       EXPECT_EQ(d.GetWindowText(), "FTP Rename File Properties");
                       EXPECT_EQ(d.GetDlgItemText(3101), "a");
                       d.SetDlgItemText(3102, "b $D ");
                       d.CloseWindow(win32::IDOK);
                   }),
              1);
    EXPECT_EQ(rename.NewFilename, "b $D ");

    TJobAction_FTPMakeDir make(2);
    EXPECT_EQ(Edit(make,
                   [](owl::TDialog& d) {
                       EXPECT_EQ(d.GetWindowText(), "FTP Make Dir Properties");
                       d.SetDlgItemText(3201, "new");
                       d.CloseWindow(win32::IDOK);
                   }),
              1);
    EXPECT_EQ(make.Dirname, "new");
}

// The sync dialog shows the action's bits, keeps the sub-folder and
// "newer" boxes as the resource has them, enables a job list only with its
// box, and on OK rebuilds the bits and picks jobs by description.
TEST_F(FtpDialogTest, SyncDialogShowsAndRebuildsItsValues) {
    TJob alpha(0x11), beta(0x22);
    alpha.Description.Set("Alpha");
    beta.Description.Set("Beta");
    // Global job list with an empty slot; the job combo shows only the two real jobs. It is
    // cleared at the end of the test.
    JobList = {&alpha, nullptr, &beta};
    TJobAction_FTPSyncDir sync(1);
    sync.Type = 23;
    sync.RemoteDirname = "pub";
    sync.LocalDirname = "/srv/mirror";
    // Option bits the dialog reads into its boxes; the expected values after OK are the bits it
    // rebuilds.
    sync.SyncType = 0x0A | 0x10;
    sync.RunUpJobId = 0x22;
    sync.RemoveFails = 0;
    // Four controls start disabled, and the up-job list is enabled only because its box 3835 is
    // checked by the nonzero RunUpJobId.
    const int result = Edit(sync, [](owl::TDialog& d) {
        EXPECT_EQ(d.GetWindowText(), "FTP Synchronize Directory Properties");
        EXPECT_EQ(d.GetDlgItemText(3801), "pub");
        EXPECT_EQ(d.GetDlgItemText(3802), "/srv/mirror");
        for (int id : {3827, 3837, 3824, 3833})
            EXPECT_FALSE(Enabled(d, id)) << id;
        EXPECT_TRUE(d.IsDlgButtonChecked(3823));
        EXPECT_TRUE(d.IsDlgButtonChecked(3824));
        EXPECT_FALSE(d.IsDlgButtonChecked(3834));
        EXPECT_TRUE(d.IsDlgButtonChecked(3821));
        EXPECT_TRUE(d.IsDlgButtonChecked(3832));
        EXPECT_FALSE(d.IsDlgButtonChecked(3804));
        EXPECT_FALSE(d.IsDlgButtonChecked(3825));
        EXPECT_FALSE(Enabled(d, 3826));
        EXPECT_TRUE(d.IsDlgButtonChecked(3835));
        EXPECT_TRUE(Enabled(d, 3836));
        // The up-job list shows the description of the job whose id is 0x22.
        EXPECT_EQ(d.GetDlgItemText(3836), "Beta");

        Click(d, 3825);
        EXPECT_TRUE(Enabled(d, 3826));
        auto* downJobs = dynamic_cast<owl::TComboBox*>(d.ChildWithId(3826));
        ASSERT_NE(downJobs, nullptr);
        // Two entries, so the empty slot of the job list adds none.
        EXPECT_EQ(downJobs->GetCount(), 2);
        downJobs->SetSelString("Alpha");
        // Unchecking the up-job box disables its list, and OK then stores RunUpJobId as 0.
        Click(d, 3835);
        EXPECT_FALSE(Enabled(d, 3836));
        Click(d, 3822);
        Click(d, 3834);
        Click(d, 3823);
        Click(d, 3804);
        d.SetDlgItemText(3801, " remote $D ");
        d.CloseWindow(win32::IDOK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(sync.RemoteDirname, " remote $D ");
    // 0x20 | 0x08 | 0x10 | 0x01 is 0x39; the down job is found by the description selected,
    // "Alpha", whose id is 0x11.
    EXPECT_EQ(sync.SyncType, 0x20 | 0x08 | 0x10 | 0x01);
    EXPECT_EQ(sync.RunDownJobId, 0x11);
    EXPECT_EQ(sync.RunUpJobId, 0);
    // Clicking 3804 leaves RemoveFails at 1.
    EXPECT_EQ(sync.RemoveFails, 1);
    // The description is built from the remote folder as typed and the local folder.
    EXPECT_EQ(sync.GetDescription(), "FTP Synchronize Directory UD [ remote $D -->/srv/mirror]");
    JobList.clear();
}

// The Help button opens the dialog's topic; F1 on a control opens its
// context, or names the control and the module when there is none.
TEST_F(FtpDialogTest, HelpTopicsAndContexts) {
    // Per kind: its type, the Help button's topic, a control and its F1 context, and the module
    // named when F1 finds no context.
    struct Case {
        short Type;
        win32::DWORD Topic;
        int Control;
        win32::DWORD Context;
        const char* Module;
    };
    for (const Case& c :
         {Case{15, 1071, 605, 1111, "jafsdlg"}, Case{17, 1115, 3604, 1125, "jafdndlg"},
          Case{18, 1120, 3701, 1143, "jafufdlg"}, Case{19, 1114, 3001, 1122, "jafdfdlg"},
          Case{16, 1118, 3102, 1129, "jafrfdlg"}, Case{20, 1116, 3201, 1126, "jafmddlg"},
          Case{21, 1117, 3301, 1127, "jafrddlg"}, Case{23, 1119, 3826, 1137, "jafsddlg"}}) {
        SCOPED_TRACE(c.Module);
        std::unique_ptr<TJobAction> action = CreateJobAction(c.Type, "Test", 1);
        win32::WinHelpRecorder help;
        win32::MessageBoxRecorder boxes;
        Edit(*action, [&](owl::TDialog& d) {
            Click(d, win32::IDHELP);
            win32::HELPINFO info;
            info.iCtrlId = c.Control;
            d.EvHelp(info);
            // IDOK has no context in these dialogs, so F1 on it brings up the error box.
            info.iCtrlId = win32::IDOK;
            d.EvHelp(info);
            d.CloseWindow(win32::IDCANCEL);
        });
        const auto calls = help.Calls();
        // Two help calls, the topic then the context; the F1 on IDOK produces a box, not a call.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].data, c.Topic);
        EXPECT_EQ(calls[1].data, c.Context);
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Calls()[0].caption, "Help Topic Error");
        // The box's text names the dialog's module.
        EXPECT_NE(boxes.Calls()[0].text.find(c.Module), std::string::npos);
    }
}

}  // namespace
