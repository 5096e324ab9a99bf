/*
 * Works the properties dialogs of the log entry, popup message, set user variable and run job
 * kinds through the execute hook. Edit() hands the live dialog to a lambda that reads and changes
 * controls and then closes it. Each test then checks what EditProperties returned and what the
 * action stored. Make() creates an action by type number and casts it to its kind. NewJob() builds
 * jobs owned by Jobs and lists them in the global JobList, which TearDown empties before the jobs
 * are destroyed. The last test covers Help and F1 for every dialog.
 */
#include "actions/local/log_entry.h"
#include "actions/local/popup_message.h"
#include "actions/local/run_job.h"
#include "actions/local/user_variable.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "platform/owl/applicat.h"
#include "platform/owl/dialog.h"
#include "platform/owl/listbox.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "tests/actions/local/simple_fixture.h"

#include <functional>
#include <memory>
#include <optional>

namespace {

using Strings = std::vector<std::string>;

class SimpleDialogTest : public localtest::SimpleKindTest {
protected:
    void TearDown() override {
        owl::SetExecuteHook(nullptr);
        JobList.clear();
        SimpleKindTest::TearDown();
    }

    template <class Kind>
    std::unique_ptr<Kind> Make(short type) {
        // The cast happens before release(), so the returned pointer owns the same object, typed
        // as its kind.
        std::unique_ptr<TJobAction> action = CreateJobAction(type, "Test", 1);
        auto* kind = dynamic_cast<Kind*>(action.get());
        EXPECT_NE(kind, nullptr);
        action.release();
        return std::unique_ptr<Kind>(kind);
    }

    // Runs the action's properties dialog with `user` acting on it.
    int Edit(TJobAction& action, std::function<void(owl::TDialog&)> user) {
        // Unlike the run-program helper, this hook presses no button; the lambda closes the dialog
        // itself with IDOK or IDCANCEL.
        owl::SetExecuteHook([&](owl::TDialog& dialog) { user(dialog); });
        return action.EditProperties(nullptr);
    }

    static owl::TComboBox& Combo(owl::TDialog& d, int id) {
        // Looked up by id among the dialog's children. A missing control, or one of another type,
        // fails the check with the id shown.
        auto* combo = dynamic_cast<owl::TComboBox*>(d.ChildWithId(id));
        EXPECT_NE(combo, nullptr) << id;
        return *combo;
    }
    static Strings Items(owl::TDialog& d, int id) {
        Strings items;
        owl::TComboBox& combo = Combo(d, id);
        for (int i = 0; i < combo.GetCount(); ++i)
            items.push_back(combo.GetString(i));
        return items;
    }

    TJob& NewJob(short id, const std::string& name) {
        Jobs.push_back(std::make_unique<TJob>(id));
        Jobs.back()->Description.Set(name);
        // The job is owned by Jobs and only referenced from JobList.
        JobList.push_back(Jobs.back().get());
        return *Jobs.back();
    }

    owl::TApplication App{"quillan-test"};
    std::vector<std::unique_ptr<TJob>> Jobs;
};

// Both message dialogs: the text is loaded, OK stores it without trailing
// blanks (an empty text too), Cancel keeps the action.
TEST_F(SimpleDialogTest, MessageDialogsLoadAndStoreTheText) {
    struct Case {
        short Type;
        int Field;
        const char* Title;
    };
    // Types 24 and 25 are both TMessageAction, each with its own edit field and title.
    for (const Case& c :
         {Case{24, 3901, "Log Entry Properties"}, Case{25, 4001, "Popup Message Properties"}}) {
        SCOPED_TRACE(c.Title);
        std::unique_ptr<TMessageAction> action(
            dynamic_cast<TMessageAction*>(CreateJobAction(c.Type, "Test", 1).release()));
        ASSERT_NE(action, nullptr);
        action->Message = "Backup done on $D";

        EXPECT_EQ(Edit(*action,
                       [&](owl::TDialog& d) {
                           EXPECT_EQ(d.GetWindowText(), c.Title);
                           EXPECT_EQ(d.GetDlgItemText(c.Field), "Backup done on $D");
                           d.SetDlgItemText(c.Field, "changed");
                           d.CloseWindow(win32::IDCANCEL);
                       }),
                  2);
        // Cancel (result 2) keeps the old text even though the field was changed.
        EXPECT_EQ(action->Message, "Backup done on $D");

        EXPECT_EQ(Edit(*action,
                       [&](owl::TDialog& d) {
                           d.SetDlgItemText(c.Field, "  new text $1   ");
                           d.CloseWindow(win32::IDOK);
                       }),
                  1);
        // Only trailing blanks are cut; the two leading spaces survive.
        EXPECT_EQ(action->Message, "  new text $1");

        EXPECT_EQ(Edit(*action,
                       [&](owl::TDialog& d) {
                           d.SetDlgItemText(c.Field, "   ");
                           d.CloseWindow(win32::IDOK);
                       }),
                  1);
        EXPECT_EQ(action->Message, "") << "no validation";
    }
    EXPECT_EQ(Boxes.Count(), 0u);
}

// The combo lists User Variable #1 to #10 while Num counts from 0, so list index n stores Num n.
// Choosing #1 (index 0) stores Num 0, which the description shows as #0.
TEST_F(SimpleDialogTest, UserVariableDialogListsTenVariablesFromOne) {
    auto set = Make<TJobAction_SetUserVariable>(28);
    set->Num = 3;
    set->Value = "old";

    EXPECT_EQ(Edit(*set,
                   [&](owl::TDialog& d) {
                       EXPECT_EQ(d.GetWindowText(), "Set User Variable Properties");
                       const Strings items = Items(d, 5101);
                       ASSERT_EQ(items.size(), 10u);
                       EXPECT_EQ(items.front(), "User Variable #1");
                       EXPECT_EQ(items[3], "User Variable #4");
                       EXPECT_EQ(items.back(), "User Variable #10") << "in order, not sorted";
                       EXPECT_EQ(Combo(d, 5101).GetSelIndex(), 3);
                       EXPECT_EQ(d.GetDlgItemText(5102), "old");
                       Combo(d, 5101).SetSelIndex(0);
                       d.SetDlgItemText(5102, "$Y report  ");
                       d.CloseWindow(win32::IDOK);
                   }),
              1);
    EXPECT_EQ(set->Num, 0);
    EXPECT_EQ(set->Value, "$Y report");
    EXPECT_EQ(set->GetDescription(), "Set User Variable [User Variable #0 = '$Y report']")
        << "the list's #1 is variable $0";

    EXPECT_EQ(Edit(*set,
                   [&](owl::TDialog& d) {
                       Combo(d, 5101).SetSelIndex(9);
                       d.SetDlgItemText(5102, "");
                       d.CloseWindow(win32::IDCANCEL);
                   }),
              2);
    // Cancel keeps Num 0 and the old value, despite index 9 and the emptied field.
    EXPECT_EQ(set->Num, 0);
    EXPECT_EQ(set->Value, "$Y report");

    EXPECT_EQ(Edit(*set,
                   [&](owl::TDialog& d) {
                       Combo(d, 5101).SetSelIndex(9);
                       d.SetDlgItemText(5102, "");
                       d.CloseWindow(win32::IDOK);
                   }),
              1);
    // OK with index 9 stores Num 9, the last variable.
    EXPECT_EQ(set->Num, 9);
    EXPECT_EQ(set->Value, "") << "an empty value is accepted";
}

// A stored number outside 0 to 9 selects nothing; OK without a choice keeps it.
TEST_F(SimpleDialogTest, UserVariableDialogKeepsANumberItCannotShow) {
    // Num 12 has no list entry, so GetSelIndex is -1. OK then stores the new value but leaves the
    // number at 12.
    auto set = Make<TJobAction_SetUserVariable>(28);
    set->Num = 12;
    EXPECT_EQ(Edit(*set,
                   [&](owl::TDialog& d) {
                       EXPECT_EQ(Combo(d, 5101).GetSelIndex(), -1);
                       d.SetDlgItemText(5102, "x");
                       d.CloseWindow(win32::IDOK);
                   }),
              1);
    EXPECT_EQ(set->Num, 12);
    EXPECT_EQ(set->Value, "x");
}

TEST_F(SimpleDialogTest, RunJobDialogListsEveryJobSortedAndStoresTheFirstOfAName) {
    NewJob(0x30, "Weekly");
    NewJob(0x10, "Daily");
    // A null slot in the list; the combo still shows exactly the four named jobs.
    JobList.push_back(nullptr);
    NewJob(0x20, "Daily");
    NewJob(0x40, "Archive");
    auto run = Make<TJobAction_RunJob>(9);
    run->RunJobId = 0x30;

    EXPECT_EQ(Edit(*run,
                   [&](owl::TDialog& d) {
                       EXPECT_EQ(d.GetWindowText(), "Run Job Properties");
                       EXPECT_EQ(Items(d, 1801), (Strings{"Archive", "Daily", "Daily", "Weekly"}));
                       // The stored id 0x30 selects Weekly.
                       EXPECT_EQ(Combo(d, 1801).GetString(Combo(d, 1801).GetSelIndex()), "Weekly");
                       Combo(d, 1801).SetSelIndex(2);
                       d.CloseWindow(win32::IDCANCEL);
                   }),
              2);
    // Cancel keeps 0x30.
    EXPECT_EQ(run->RunJobId, 0x30);

    EXPECT_EQ(Edit(*run,
                   [&](owl::TDialog& d) {
                       Combo(d, 1801).SetSelIndex(2);  // the second "Daily"
                       d.CloseWindow(win32::IDOK);
                   }),
              1);
    EXPECT_EQ(run->RunJobId, 0x10) << "the first job of that name in list order";

    Edit(*run, [&](owl::TDialog& d) {
        Combo(d, 1801).SetSelIndex(0);
        d.CloseWindow(win32::IDOK);
    });
    // Index 0 is Archive, so id 0x40, even though that job was added last.
    EXPECT_EQ(run->RunJobId, 0x40);
}

// A job id that no job has selects nothing; OK without a choice keeps it.
TEST_F(SimpleDialogTest, RunJobDialogWithoutAChoiceKeepsTheId) {
    NewJob(0x10, "Daily");
    auto run = Make<TJobAction_RunJob>(9);
    // 0x77 matches no job, so nothing is selected and OK keeps the id.
    run->RunJobId = 0x77;
    EXPECT_EQ(Edit(*run,
                   [&](owl::TDialog& d) {
                       EXPECT_EQ(Items(d, 1801), Strings{"Daily"});
                       EXPECT_EQ(Combo(d, 1801).GetSelIndex(), -1);
                       d.CloseWindow(win32::IDOK);
                   }),
              1);
    EXPECT_EQ(run->RunJobId, 0x77);
}

// The Help button opens the dialog's topic; F1 on a control opens its
// context, or names the control and the module when there is none. Set
// User Variable has no topic and no contexts.
TEST_F(SimpleDialogTest, HelpTopicsAndContexts) {
    // Topic and Context are empty where a dialog has none; Module is the text expected in every
    // error box.
    struct Case {
        short Type;
        std::optional<win32::DWORD> Topic;
        int Control;
        std::optional<win32::DWORD> Context;
        const char* Module;
    };
    for (const Case& c :
         {Case{24, 1073, 3901, 1146, "jaledlg"}, Case{25, 1074, 4001, 1147, "japmdlg"},
          Case{9, 1075, 1801, 1148, "jarunjob"},
          Case{28, std::nullopt, 5102, std::nullopt, "jauvdlg"}}) {
        SCOPED_TRACE(c.Module);
        std::unique_ptr<TJobAction> action = CreateJobAction(c.Type, "Test", 1);
        win32::WinHelpRecorder help;
        win32::MessageBoxRecorder boxes;
        // For each dialog: the Help button, then F1 on its field, then F1 on OK.
        Edit(*action, [&](owl::TDialog& d) {
            d.SendMessage(win32::WM_COMMAND, win32::WPARAM(win32::IDHELP), 0);
            win32::HELPINFO info;
            info.iCtrlId = c.Control;
            d.EvHelp(info);
            info.iCtrlId = win32::IDOK;
            d.EvHelp(info);
            d.CloseWindow(win32::IDCANCEL);
        });
        // Expected WinHelp calls in order: the topic, then the field's context, leaving out the
        // ones that are absent.
        std::vector<win32::DWORD> expected;
        if (c.Topic)
            expected.push_back(*c.Topic);
        if (c.Context)
            expected.push_back(*c.Context);
        std::vector<win32::DWORD> opened;
        for (const win32::WinHelpCall& call : help.Calls())
            opened.push_back(win32::DWORD(call.data));
        EXPECT_EQ(opened, expected);
        const auto calls = boxes.Calls();
        // The dialogs with a context show one box, for F1 on OK; Set User Variable opens no help
        // at all and shows two boxes.
        ASSERT_EQ(calls.size(), c.Context ? 1u : 2u);
        for (const win32::MessageBoxCall& call : calls) {
            EXPECT_EQ(call.caption, "Help Topic Error");
            EXPECT_NE(call.text.find(c.Module), std::string::npos) << call.text;
        }
        // The last box names control 1, IDOK's id. The trailing blank keeps a longer id such as
        // 1801 from matching.
        EXPECT_NE(calls.back().text.find("control 1 "), std::string::npos) << calls.back().text;
    }
}

}  // namespace
