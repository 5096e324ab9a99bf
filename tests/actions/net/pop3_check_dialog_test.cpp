/*
 * Tests the POP3 check's properties dialog by driving it through the execute hook. Run installs a
 * hook that stores the dialog, lets the test act on its controls and then presses OK or Cancel; it
 * returns what EditProperties gave. The fixture fills the global JobList with three jobs so the
 * job combo box has entries. The tests cover how stored values set up the controls, the enable
 * rules between the tick boxes and their fields, copying on OK but not on Cancel, the wave-file
 * chooser and help.
 */
#include "actions/net/kinds.h"
#include "actions/net/pop3_check.h"
#include "engine/job.h"
#include "platform/owl/control.h"
#include "platform/owl/dialog.h"
#include "platform/owl/listbox.h"
#include "platform/owl/opensave.h"
#include "platform/owl/updown.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/support/dialog_help.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using framefakes::TActionEnvironment;

class POP3DlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterNetActionKinds();
        // RunJobId refers to these ids: "After Mail" is 0x20 and "Backup" is 0x30.
        for (short id : {0x10, 0x20, 0x30}) {
            Jobs.push_back(std::make_unique<TJob>(id));
            JobList.push_back(Jobs.back().get());
        }
        Jobs[0]->Description.Set("Morning");
        Jobs[1]->Description.Set("After Mail");
        Jobs[2]->Description.Set("Backup");
        Mail.Hostname = "pop.example";
        Mail.Username = "reader";
        Mail.Password = "secret";
        Mail.Port = 110;
    }
    void TearDown() override {
        owl::SetExecuteHook(nullptr);
        owl::SetFileDialogHook(nullptr);
        // JobList holds raw pointers into Jobs, so it is cleared here, before the fixture's
        // members are destroyed.
        JobList.clear();
    }

    // Dialog is set only while the hook runs, so Enabled, Click and As work only inside the user
    // callback. The button goes out as WM_COMMAND after that callback, and EditProperties returns
    // 1 for OK and 2 for Cancel in these tests.
    int Run(const std::function<void(owl::TDialog&)>& user, int button = win32::IDOK) {
        owl::SetExecuteHook([&](owl::TDialog& dialog) {
            Dialog = &dialog;
            user(dialog);
            dialog.SendMessage(win32::WM_COMMAND, win32::WPARAM(button), 0);
            Dialog = nullptr;
        });
        return Mail.EditProperties(nullptr);
    }

    bool Enabled(int id) const { return win32::IsWindowEnabled(Dialog->GetDlgItem(id)); }
    void Click(int id) const {
        // Clicking goes through the box's own click handling, so the dialog's enable rules react
        // just as they would for the user.
        auto* button = dynamic_cast<owl::TCheckBox*>(owl::TWindow::FromHandle(Dialog->GetDlgItem(id)));
        ASSERT_NE(button, nullptr) << id;
        button->Click();
    }
    template <class Control>
    Control& As(int id) const {
        return *dynamic_cast<Control*>(owl::TWindow::FromHandle(Dialog->GetDlgItem(id)));
    }

    TActionEnvironment Env;
    win32::MessageBoxRecorder Boxes;
    std::vector<std::unique_ptr<TJob>> Jobs;
    TJobAction_POP3CheckMail Mail{-64};
    owl::TDialog* Dialog = nullptr;
};

TEST_F(POP3DlgTest, SetUpFollowsTheStoredValues) {
    Run([&](owl::TDialog& dialog) {
        EXPECT_EQ(dialog.GetCaption(), "POP3 Check Mail Properties");
        EXPECT_EQ(dialog.GetDlgItemText(1301), "pop.example");
        EXPECT_EQ(dialog.GetDlgItemText(1303), "secret");
        EXPECT_TRUE(dialog.IsDlgButtonChecked(1306));  // port 110 is the default
        EXPECT_FALSE(Enabled(1304));
        EXPECT_FALSE(dialog.IsDlgButtonChecked(1308));
        EXPECT_FALSE(Enabled(1309));
        EXPECT_FALSE(Enabled(1313));
        EXPECT_FALSE(dialog.IsDlgButtonChecked(1311));
        EXPECT_FALSE(Enabled(1312));
        int low = 0, high = 0;
        As<owl::TUpDown>(1305).GetRange(low, high);
        EXPECT_EQ(low, 1);
        EXPECT_EQ(high, 255);
        owl::TComboBox& jobs = As<owl::TComboBox>(1312);
        ASSERT_EQ(jobs.GetCount(), 3);
        EXPECT_EQ(jobs.GetString(0), "After Mail");  // sorted
    });

    // A non-default port, a wave file and a job enable the port, wave, chooser and job controls,
    // and the job box shows the job's description.
    Mail.Port = 995;
    Mail.WaveFile = "/ding.wav";
    Mail.RunJobId = 0x20;
    Run([&](owl::TDialog& dialog) {
        EXPECT_FALSE(dialog.IsDlgButtonChecked(1306));
        EXPECT_TRUE(Enabled(1304));
        EXPECT_EQ(dialog.GetDlgItemText(1304), "995");
        EXPECT_TRUE(Enabled(1309));
        EXPECT_TRUE(Enabled(1313));
        EXPECT_TRUE(Enabled(1312));
        EXPECT_EQ(dialog.GetDlgItemText(1312), "After Mail");
    });
}

TEST_F(POP3DlgTest, RulesAndOkCopyTheFields) {
    EXPECT_EQ(Run([&](owl::TDialog& dialog) {
                  // Trailing blanks typed into the host, user and wave fields are trimmed when OK
                  // copies them.
                  dialog.SetDlgItemText(1301, "mail.example  ");
                  dialog.SetDlgItemText(1302, "someone ");
                  Click(1306);  // clear: the port becomes editable
                  EXPECT_TRUE(Enabled(1304));
                  dialog.SetDlgItemText(1304, "2110");
                  Click(1308);
                  EXPECT_TRUE(Enabled(1309));
                  dialog.SetDlgItemText(1309, "/sounds/mail.wav ");
                  // Ticking 1310 is what makes Notify 1 after OK.
                  Click(1310);
                  Click(1311);
                  EXPECT_TRUE(Enabled(1312));
                  owl::TComboBox& jobs = As<owl::TComboBox>(1312);
                  jobs.SetSelIndex(jobs.FindString("Backup"));
              }),
              1);
    EXPECT_EQ(Mail.Hostname, "mail.example");
    EXPECT_EQ(Mail.Username, "someone");
    EXPECT_EQ(Mail.Port, 2110);
    EXPECT_EQ(Mail.WaveFile, "/sounds/mail.wav");
    EXPECT_EQ(Mail.Notify, 1);
    EXPECT_EQ(Mail.RunJobId, 0x30);

    // Ticking the default box again puts 110 back; clearing the wave and
    // job boxes clears their fields even with a job still selected.
    Run([&](owl::TDialog& dialog) {
        Click(1306);
        EXPECT_FALSE(Enabled(1304));
        EXPECT_EQ(dialog.GetDlgItemText(1304), "110");
        Click(1308);
        Click(1311);
        EXPECT_FALSE(Enabled(1312));
    });
    EXPECT_EQ(Mail.Port, 110);
    EXPECT_EQ(Mail.WaveFile, "");
    EXPECT_EQ(Mail.RunJobId, 0);

    // Cancel returns 2 and leaves the fields as the last OK stored them.
    EXPECT_EQ(Run([&](owl::TDialog& dialog) { dialog.SetDlgItemText(1301, "dropped"); },
                  win32::IDCANCEL),
              2);
    EXPECT_EQ(Mail.Hostname, "mail.example");
}

TEST_F(POP3DlgTest, ChooserOffersWaveFilesAndFillsTheName) {
    std::vector<owl::FileDialogCall> calls;
    // The hook records the call and returns a path as if the user had picked it.
    owl::SetFileDialogHook([&](const owl::FileDialogCall& call) -> std::optional<std::string> {
        calls.push_back(call);
        return std::string("/usr/share/sounds/new.wav");
    });
    Mail.WaveFile = "/old.wav";
    Run([&](owl::TDialog& dialog) {
        dialog.SendMessage(win32::WM_COMMAND, 1313, 0);
        EXPECT_EQ(dialog.GetDlgItemText(1309), "/usr/share/sounds/new.wav");
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].title, "Select Wave File To Play When New Mail");
    EXPECT_NE(calls[0].filter.find("*.wav"), std::string::npos);
    // The chooser starts from the stored file's name; only the part after the last slash is
    // compared.
    EXPECT_EQ(calls[0].fileName.substr(calls[0].fileName.rfind('/') + 1), "old.wav");
    EXPECT_EQ(Mail.WaveFile, "/usr/share/sounds/new.wav");
}

TEST_F(POP3DlgTest, HelpButtonAndContextHelp) {
    win32::WinHelpRecorder help;
    Run([&](owl::TDialog& dialog) {
        dialog.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
        // F1 on 1312 opens a context pop-up, while 1307 has no topic, so a message box names the
        // control instead.
        testsupport::PressF1(dialog, {1312, 1307});
    });
    ASSERT_EQ(help.Calls().size(), 2u);
    // The Help button's call comes first and the pop-up second.
    EXPECT_EQ(help.Calls()[0].data, 1067u);
    EXPECT_EQ(help.Calls()[1].command, win32::HELP_CONTEXTPOPUP);
    EXPECT_EQ(help.Calls()[1].data, 1098u);
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Calls()[0].text.rfind("The help topic for control 1307 (japop3cm-", 0), 0u);
}

}  // namespace
