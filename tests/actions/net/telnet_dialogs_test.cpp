/*
 * Opens each net action's properties dialog through an execute hook, acts as the user inside it,
 * presses a button, and then checks what the dialog showed and what the action stored. The
 * fixture's Run installs the hook and sets the Dialog pointer that every helper reads, so the
 * helpers work only inside the user callback. The tests cover the telnet group and command
 * dialogs, the POP3 and CServe mail checks sharing one body, port validation in three dialogs, and
 * the stated lengths of each edit field.
 */
#include "actions/net/cserve_check.h"
#include "actions/net/kinds.h"
#include "actions/net/mail_check.h"
#include "actions/net/pop3_check.h"
#include "actions/net/telnet_command.h"
#include "actions/net/telnet_group.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/owl/control.h"
#include "platform/owl/dialog.h"
#include "platform/owl/listbox.h"
#include "platform/owl/updown.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/support/dialog_help.h"
#include "tests/support/edit_limit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using framefakes::TActionEnvironment;

class NetDialogTest : public ::testing::Test {
protected:
    // Clears the hook so a later test's dialog is not handed to a callback that refers to this
    // test's finished locals.
    void TearDown() override { owl::SetExecuteHook(nullptr); }

    // Opens the action's dialog; `user` acts while it is up, then presses `button`.
    int Run(TJobAction& action, const std::function<void()>& user, int button = win32::IDOK) {
        // The hook captures user and button by reference. That is sound only because
        // EditProperties runs the dialog, and so the hook, before Run returns.
        owl::SetExecuteHook([&](owl::TDialog& dialog) {
            Dialog = &dialog;
            user();
            // The button arrives as a command message, as a click would send it. The tests see
            // EditProperties return 1 after OK and 2 after Cancel.
            dialog.SendMessage(win32::WM_COMMAND, win32::WPARAM(button), 0);
            Dialog = nullptr;
        });
        return action.EditProperties(nullptr);
    }
    // These helpers dereference Dialog, which is null outside Run's callback.
    bool Enabled(int id) const { return win32::IsWindowEnabled(Dialog->GetDlgItem(id)); }
    bool Checked(int id) const { return Dialog->IsDlgButtonChecked(id) != 0; }
    std::string Text(int id) const { return Dialog->GetDlgItemText(id); }
    void Set(int id, const std::string& text) const { Dialog->SetDlgItemText(id, text); }
    void Click(int id) const {
        // The click goes through the dialog's checkbox object, so the dialog reacts as it would to
        // the user, as the enable checks after each Click show. The assertion names the id when it
        // is not a checkbox.
        auto* box = dynamic_cast<owl::TCheckBox*>(owl::TWindow::FromHandle(Dialog->GetDlgItem(id)));
        ASSERT_NE(box, nullptr) << id;
        box->Click();
    }
    owl::TUpDown& Spin(int id) const {
        // Assumes the id names an up-down control.
        return *dynamic_cast<owl::TUpDown*>(owl::TWindow::FromHandle(Dialog->GetDlgItem(id)));
    }
    void F1(int id) const {
        testsupport::PressF1(*Dialog, id);
    }

    TActionEnvironment Env;
    // Records the message boxes the dialogs raise, so the port test can count the refusals.
    win32::MessageBoxRecorder Boxes;
    owl::TDialog* Dialog = nullptr;
};

TEST_F(NetDialogTest, TelnetGroupShowsItsValuesAndEnablesFieldsByTheirBoxes) {
    TJobAction_TelnetSuper group(3);
    group.Hostname = "shell";
    // Starts with the third-prompt box off. This is why box 516 is the only step whose fields
    // begin disabled.
    group.ThirdFlag = 0;
    Run(group, [&] {
        EXPECT_EQ(Dialog->GetWindowText(), "Telnet Group Properties");
        EXPECT_EQ(Text(501), "shell");
        EXPECT_TRUE(Checked(506)) << "port 23";
        EXPECT_FALSE(Enabled(504));
        EXPECT_EQ(Text(507), "bash$");
        EXPECT_EQ(Text(508), "login:");
        EXPECT_EQ(Text(509), "Password:");
        EXPECT_EQ(Text(514), "TermType:");
        EXPECT_EQ(Text(512), "exit");
        // Each box and what it governs.
        const struct {
            int Box;
            std::vector<int> Fields;
            bool On;
        } steps[] = {{513, {502, 508}, true}, {510, {503, 509}, true}, {516, {515, 514}, false}, {511, {512}, true}};
        for (const auto& step : steps) {
            for (int field : step.Fields)
                EXPECT_EQ(Enabled(field), step.On) << field;
            Click(step.Box);
            for (int field : step.Fields)
                EXPECT_EQ(Enabled(field), !step.On) << field << " after a click on " << step.Box;
        }
        // Turning off the default-port box 506 enables the port field 504. The spin can step down
        // from 23, stops at 1 and 255, and yet a typed 2323 is stored on OK.
        Click(506);
        EXPECT_TRUE(Enabled(504));
        EXPECT_TRUE(Spin(505).Step(-1));
        Set(504, "1");
        EXPECT_FALSE(Spin(505).Step(-1)) << "no step below 1";
        Set(504, "255");
        EXPECT_FALSE(Spin(505).Step(+1)) << "no step above 255";
        Set(504, "2323");
        // On OK, trailing blanks are cut from host, prompt and username, while the username's
        // leading blank stays.
        Set(501, "host.example  ");
        Set(507, "$ ");
        Set(502, " me ");
    }, win32::IDOK);
    EXPECT_EQ(group.Hostname, "host.example");
    EXPECT_EQ(group.CommandPrompt, "$") << "a prompt never ends in a blank";
    EXPECT_EQ(group.Username, " me");
    EXPECT_EQ(group.Port, 2323) << "a port above 255 can be typed";
    // Each flag reflects one click on its box: the three that started on are now 0, and the third,
    // which started off, is 1.
    EXPECT_EQ(group.UsernameFlag, 0);
    EXPECT_EQ(group.PasswordFlag, 0);
    EXPECT_EQ(group.ThirdFlag, 1);
    EXPECT_EQ(group.ExitFlag, 0);
}

TEST_F(NetDialogTest, TelnetGroupCancelKeepsEverythingAndDefaultPortPutsTwentyThreeBack) {
    TJobAction_TelnetSuper group(3);
    group.Port = 2323;
    // Cancel stores nothing: Port stays 2323 and Hostname stays empty, although the default box
    // rewrote the field to 23 and a host was typed.
    EXPECT_EQ(Run(group, [&] {
                  EXPECT_FALSE(Checked(506));
                  EXPECT_TRUE(Enabled(504));
                  EXPECT_EQ(Text(504), "2323");
                  Click(506);
                  EXPECT_EQ(Text(504), "23");
                  EXPECT_FALSE(Enabled(504));
                  Set(501, "changed");
              }, win32::IDCANCEL),
              2);
    EXPECT_EQ(group.Port, 2323);
    EXPECT_EQ(group.Hostname, "");
}

TEST_F(NetDialogTest, TelnetCommandKeepsItsTrailingBlanks) {
    TJobAction_TelnetCommand command(4);
    command.Command = "ls";
    Run(command, [&] {
        EXPECT_EQ(Dialog->GetWindowText(), "Telnet Command Properties");
        EXPECT_EQ(Text(801), "ls");
        // Unlike the group's fields, the command text keeps its trailing blanks.
        Set(801, "echo $F  ");
    });
    EXPECT_EQ(command.Command, "echo $F  ");
}

// Describes a mail dialog by its first control id. The tests reach every other control by a fixed
// offset from First, so one body checks both dialogs. HelpTopic and HostHelp are the data expected
// in the two WinHelp calls, in that order.
struct TMailKind {
    const char* Caption;
    int First;
    const char* DefaultPort;
    std::function<std::unique_ptr<TMailCheckAction>()> Make;
    win32::DWORD HelpTopic;
    win32::DWORD HostHelp;
};

TEST_F(NetDialogTest, MailChecksLoadTheirValuesAndStoreThemOnOk) {
    TJob first(1), second(2);
    first.Description.Set("Fetch");
    second.Description.Set("Notify");
    // The run-job combo lists the jobs in JobList order, so RunJobId 2 selects "Notify" and index
    // 0 stores id 1. The list is cleared at the end because these jobs are locals of this test.
    JobList = {&first, &second};
    const TMailKind kinds[] = {
        {"POP3 Check Mail Properties", 1301, "110", [] { return std::make_unique<TJobAction_POP3CheckMail>(5); },
         1067, 1090},
        {"CServe Check Mail Properties", 3401, "23", [] { return std::make_unique<TJobAction_CServeCheckMail>(6); },
         1066, 1080},
    };
    for (const auto& kind : kinds) {
        auto action = kind.Make();
        action->Port = 1100;
        action->WaveFile = "ding.wav";
        action->RunJobId = 2;
        win32::WinHelpRecorder help;
        const int f = kind.First;
        Run(*action, [&] {
            EXPECT_EQ(Dialog->GetWindowText(), kind.Caption);
            EXPECT_FALSE(Checked(f + 5));
            EXPECT_EQ(Text(f + 3), "1100");
            // Turning the default-port box on puts the kind's default port in the field and
            // disables it.
            Click(f + 5);
            EXPECT_EQ(Text(f + 3), kind.DefaultPort);
            EXPECT_FALSE(Enabled(f + 3));
            EXPECT_TRUE(Checked(f + 7));
            EXPECT_TRUE(Enabled(f + 8));
            EXPECT_EQ(Text(f + 8), "ding.wav");
            // Turning the wave box off disables the file field and f + 12, and empties the stored
            // wave file on OK.
            Click(f + 7);
            EXPECT_FALSE(Enabled(f + 8));
            EXPECT_FALSE(Enabled(f + 12));
            EXPECT_TRUE(Checked(f + 10));
            auto& jobs = *dynamic_cast<owl::TComboBox*>(owl::TWindow::FromHandle(Dialog->GetDlgItem(f + 11)));
            EXPECT_EQ(jobs.GetString(jobs.GetSelIndex()), "Notify");
            jobs.SetSelIndex(0);
            Set(f, "mail.example  ");
            Set(f + 1, "me ");
            Set(f + 2, "pw  ");
            Click(f + 9);
            // The Help button and F1 on the host field each make one WinHelp call, checked in
            // order after the dialog closes.
            Dialog->SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
            F1(f);
        });
        EXPECT_EQ(action->Hostname, "mail.example") << kind.Caption;
        EXPECT_EQ(action->Username, "me");
        EXPECT_EQ(action->Password, "pw");
        EXPECT_EQ(std::to_string(action->Port), kind.DefaultPort);
        EXPECT_EQ(action->WaveFile, "") << "the wave box was cleared";
        EXPECT_EQ(action->Notify, 1);
        EXPECT_EQ(action->RunJobId, 1);
        ASSERT_EQ(help.Calls().size(), 2u);
        EXPECT_EQ(help.Calls()[0].data, kind.HelpTopic);
        EXPECT_EQ(help.Calls()[1].data, kind.HostHelp);

        // A second run with the Run Job box turned off stores RunJobId 0.
        Run(*action, [&] { Click(f + 10); });
        EXPECT_EQ(action->RunJobId, 0) << "Run Job cleared";
    }
    JobList.clear();
}

// Any port from 1 to 65535 is taken and stored in its 16-bit form (ports
// above 32767 as negative numbers); anything else is refused on OK with a
// box, and the dialog stays open with what was typed.
TEST_F(NetDialogTest, PortFieldsTakeEveryPortAndRefuseTheRest) {
    struct {
        const char* Name;
        int Field;
        std::function<std::unique_ptr<TJobAction>()> Make;
        // Returns a reference into the action, so one loop can set and read the port for any of
        // the three kinds.
        std::function<short&(TJobAction&)> Port;
    } dialogs[] = {
        {"Telnet Group", 504, [] { return std::make_unique<TJobAction_TelnetSuper>(3); },
         [](TJobAction& a) -> short& { return dynamic_cast<TJobAction_TelnetSuper&>(a).Port; }},
        {"POP3", 1304, [] { return std::make_unique<TJobAction_POP3CheckMail>(5); },
         [](TJobAction& a) -> short& { return dynamic_cast<TMailCheckAction&>(a).Port; }},
        {"CServe", 3404, [] { return std::make_unique<TJobAction_CServeCheckMail>(6); },
         [](TJobAction& a) -> short& { return dynamic_cast<TMailCheckAction&>(a).Port; }},
    };
    struct {
        const char* Typed;
        bool Taken;
        short Stored;
    } ports[] = {
        {"20241", true, 20241}, {"65535", true, -1}, {"40000", true, short(40000 - 65536)},
        {"1", true, 1},         {"0", false, 0},     {"65536", false, 0},
        {"99999", false, 0},    {"", false, 0},
    };
    for (const auto& d : dialogs) {
        for (const auto& port : ports) {
            const std::string name = std::string(d.Name) + " \"" + port.Typed + "\"";
            auto action = d.Make();
            d.Port(*action) = 1100;
            // Taken before the run, so only this case's box is counted.
            const size_t boxes = Boxes.Count();
            if (port.Taken) {
                EXPECT_EQ(Run(*action, [&] { Set(d.Field, port.Typed); }), 1) << name;
                EXPECT_EQ(d.Port(*action), port.Stored) << name;
                // Reopening shows the stored short back as the number typed, for example -1 as
                // "65535".
                Run(*action, [&] { EXPECT_EQ(Text(d.Field), port.Typed) << name; }, win32::IDCANCEL);
            } else {
                Run(*action, [&] {
                    Set(d.Field, port.Typed);
                    // OK is sent inside the callback so the test can see the dialog stay open
                    // after the refusal. Run's Cancel then closes it, leaving the port at 1100.
                    Dialog->SendMessage(win32::WM_COMMAND, win32::IDOK, 0);
                    EXPECT_TRUE(Dialog->IsWindow()) << name << ": the dialog stays";
                    EXPECT_EQ(Text(d.Field), port.Typed) << name;
                }, win32::IDCANCEL);
                EXPECT_EQ(d.Port(*action), 1100) << name;
                ASSERT_EQ(Boxes.Count(), boxes + 1) << name;
                EXPECT_EQ(Boxes.Calls().back().text, "The port must be a number from 1 to 65535.");
            }
        }
    }
}

// "Text limit N" counts the terminating zero (N - 1 characters); "at most N
// characters" means N.
TEST_F(NetDialogTest, EditFieldsTakeTheirStatedLengths) {
    // Registered first, so the helper can create the actions whose fields are listed.
    RegisterNetActionKinds();
    testsupport::ExpectEditsTakeTheirLengths({
        {1, 206, 40, 'u'},   {1, 208, 40, 'p'},   {3, 501, 80, 'h'},   {3, 504, 5, '2'},
        {3, 507, 20, '>'},   {3, 508, 20, 'l'},   {3, 502, 80, 'u'},   {3, 509, 20, 'w'},
        {3, 503, 80, 'p'},   {3, 514, 20, 't'},   {3, 515, 80, 'a'},   {3, 512, 80, 'q'},
        {4, 801, 255, 'c'},  {5, 1301, 127, 'h'}, {5, 1302, 127, 'u'}, {5, 1303, 127, 'p'},
        {5, 1304, 5, '2'},   {5, 1309, 254, 'w'}, {22, 3401, 80, 'h'}, {22, 3402, 80, 'u'},
        {22, 3403, 80, 'p'}, {22, 3404, 5, '2'},  {22, 3409, 254, 'w'},
    });
}

}  // namespace
