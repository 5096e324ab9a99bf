/*
 * Drives dialogs built from one registered template through the owl wrappers and checks the Qt
 * widgets behind them. Each test registers the template, builds a TTestDialog or plain TDialog,
 * and either creates it modelessly or runs Execute with a global execute hook that acts on the
 * running dialog and then ends it. Controls are reached by id through WidgetOf, and their Qt state
 * is compared with what the Win32-style calls report. TearDown clears the hook, so no test's
 * actions leak into the next one's Execute.
 */
#include "platform/owl/dialog.h"

#include "platform/owl/gauge.h"
#include "platform/owl/listbox.h"
#include "platform/win32/msgbox.h"
#include "tests/support/ui_pump.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace owl;
using namespace win32;

// Both the template and each dialog built from it use this id; an id with no template, such as
// 4711 below, makes Execute return -1.
constexpr int kTestDialogId = 9001;

// Only the listed controls get widgets: the fixture's SetUp calls this before each test, so every
// dialog built with kTestDialogId finds the template.
void RegisterTestDialog() {
    RegisterDialogResource(TDialogResource{
        kTestDialogId,
        "Test Dialog",
        220,
        160,
        {
            {101, TControlKind::Static, "&Name:", 5, 5, 40, 8},
            {102, TControlKind::Edit, "", 50, 5, 100, 12},
            {103, TControlKind::Edit, "", 50, 20, 40, 12, ES_NUMBER},
            {104, TControlKind::Edit, "", 50, 35, 60, 12, ES_PASSWORD},
            {105, TControlKind::Edit, "", 50, 50, 100, 24, ES_MULTILINE},
            {106, TControlKind::Edit, "fixed", 50, 76, 60, 12, ES_READONLY | WS_DISABLED},
            {110, TControlKind::GroupBox, "Kind", 5, 90, 90, 40},
            {111, TControlKind::RadioButton, "One", 10, 100, 40, 10, WS_GROUP},
            {112, TControlKind::RadioButton, "Two", 10, 112, 40, 10},
            {113, TControlKind::CheckBox, "Check", 100, 90, 60, 10},
            {114, TControlKind::RadioButton, "Other A", 100, 102, 50, 10, WS_GROUP},
            {115, TControlKind::RadioButton, "Other B", 100, 114, 50, 10},
            {120, TControlKind::ComboBox, "", 160, 20, 55, 60, CBS_DROPDOWNLIST},
            {121, TControlKind::ListBox, "", 160, 40, 55, 40, LBS_SORT},
            {122, TControlKind::Gauge, "", 5, 132, 100, 8},
            {130, TControlKind::GroupBox, "Hidden", 0, 0, 10, 10, 0, false},
            {IDOK, TControlKind::PushButton, "OK", 60, 142, 45, 14, BS_DEFPUSHBUTTON},
            {IDCANCEL, TControlKind::PushButton, "Cancel", 110, 142, 45, 14},
            {IDHELP, TControlKind::PushButton, "&Help", 160, 142, 45, 14},
        },
    });
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestDialog(); }
    // The execute hook is process-wide, so it is reset here; otherwise a later Execute would
    // replay this test's clicks.
    void TearDown() override { SetExecuteHook(nullptr); }
};

class TTestDialog : public TDialog {
public:
    // Only 102, 120 and 121 get owl objects; the other controls exist only as plain children
    // created from the template. The limit of 5 on 102 is expected to let the user type four
    // characters.
    explicit TTestDialog(TWindow* parent = nullptr) : TDialog(parent, kTestDialogId) {
        Name = new TEdit(this, 102, 5);
        Combo = new TComboBox(this, 120);
        List = new TListBox(this, 121);
        OnCommand(IDHELP, [this] { Log.push_back("help button"); });
    }
    // Each close attempt that reaches CanClose is logged before AllowClose is consulted, so
    // refused attempts show up in Log too.
    bool CanClose() override {
        Log.push_back("canclose");
        return AllowClose && TDialog::CanClose();
    }
    // Collects the control id each help request names, kept apart from the help button's command
    // in Log.
    void EvHelp(const HELPINFO& info) override { HelpIds.push_back(info.iCtrlId); }

    TEdit* Name;
    TComboBox* Combo;
    TListBox* List;
    bool AllowClose = true;
    std::vector<std::string> Log;
    std::vector<int> HelpIds;
};

// Returns null when the id has no window; the tests dereference the result directly, so they only
// pass ids from the template.
QWidget* WidgetOf(TDialog& dialog, int id) {
    TWindow* control = TWindow::FromHandle(dialog.GetDlgItem(id));
    return control ? control->GetWidget() : nullptr;
}

TEST_F(DialogTest, ControlsFollowTheTemplateWithTheirClassNames) {
    TTestDialog dialog;
    ASSERT_TRUE(dialog.Create());
    HWND hwnd = dialog.GetHandle();
    EXPECT_EQ(dialog.GetWindowText(), "Test Dialog");
    EXPECT_EQ(GetClassName(hwnd), "#32770");
    struct Case {
        int id;
        const char* className;
    } cases[] = {
        {101, "STATIC"},  {102, "EDIT"},    {110, "BUTTON"},
        {111, "BUTTON"},  {113, "BUTTON"},  {120, "COMBOBOX"},
        {121, "LISTBOX"}, {IDOK, "BUTTON"}, {122, "msctls_progress32"},
    };
    for (const Case& c : cases) {
        char name[20];
        GetClassName(GetDlgItem(hwnd, c.id), name, sizeof name);
        EXPECT_STREQ(name, c.className) << c.id;
    }
    // Controls with an object are bound to it; the rest have plain ones.
    EXPECT_EQ(dialog.GetDlgItem(102), dialog.Name->GetHandle());
    EXPECT_EQ(GetWindowText(GetDlgItem(hwnd, 101)), "&Name:");
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(hwnd, 113)), 113);
    EXPECT_EQ(GetParent(GetDlgItem(hwnd, 113)), hwnd);
    // An id not in the template yields a zero handle rather than an error.
    EXPECT_EQ(GetDlgItem(hwnd, 4242), 0u);
}

TEST_F(DialogTest, TabOrderIsTemplateOrderAndStylesApply) {
    TTestDialog dialog;
    ASSERT_TRUE(dialog.Create());
    std::vector<int> expected = {102, 103, 104, 105, 106,  111,      112,   113,
                                 114, 115, 120, 121, IDOK, IDCANCEL, IDHELP};
    // Walks Qt's focus chain from the first edit, which follows the template order.
    QWidget* widget = WidgetOf(dialog, 102);
    for (size_t i = 1; i < expected.size(); ++i) {
        widget = widget->nextInFocusChain();
        // Skips widgets that take no focus, have no handle, or are the dialog itself, so the
        // static, group boxes and gauge are expected not to appear in the order.
        while (widget->focusPolicy() == Qt::NoFocus || !HandleFromWidget(widget) ||
               HandleFromWidget(widget) == dialog.GetHandle())
            widget = widget->nextInFocusChain();
        EXPECT_EQ(GetDlgCtrlID(HandleFromWidget(widget)), expected[i]) << i;
    }
    EXPECT_TRUE(WidgetOf(dialog, 130)->isHidden());
    EXPECT_FALSE(IsWindowEnabled(dialog.GetDlgItem(106)));
    EXPECT_TRUE(qobject_cast<QLineEdit*>(WidgetOf(dialog, 106))->isReadOnly());
    EXPECT_EQ(qobject_cast<QLineEdit*>(WidgetOf(dialog, 104))->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(qobject_cast<QPushButton*>(WidgetOf(dialog, IDOK))->isDefault());
}

TEST_F(DialogTest, EditFieldsLimitWhatTheUserTypes) {
    TTestDialog dialog;
    ASSERT_TRUE(dialog.Create());
    QTest::keyClicks(WidgetOf(dialog, 103), "12ab3");
    EXPECT_EQ(dialog.GetDlgItemText(103), "123");
    // A text limit counts the terminating zero, as callers give it.
    QTest::keyClicks(WidgetOf(dialog, 102), "abcdefgh");
    // With a limit of 5 counting the terminating zero, "abcdefgh" stops after four characters.
    EXPECT_EQ(dialog.Name->GetWindowText(), "abcd");
    // The program may set more than the user may type.
    dialog.Name->SetWindowText("a longer text");
    EXPECT_EQ(dialog.Name->GetWindowText(), "a longer text");
    EXPECT_EQ(dialog.Name->GetWindowTextLength(), 13);
    dialog.SetDlgItemText(105, "line one\r\nline two");
    EXPECT_EQ(dialog.GetDlgItemText(105), "line one\r\nline two");
}

TEST_F(DialogTest, RadioButtonsFormGroupsByWsGroup) {
    TTestDialog dialog;
    ASSERT_TRUE(dialog.Create());
    // 111 starts a group through WS_GROUP and 114 starts another, so clicking 112 later unchecks
    // 111 while 114 stays checked.
    qobject_cast<QRadioButton*>(WidgetOf(dialog, 111))->click();
    qobject_cast<QRadioButton*>(WidgetOf(dialog, 114))->click();
    EXPECT_EQ(dialog.IsDlgButtonChecked(111), BST_CHECKED);
    EXPECT_EQ(dialog.IsDlgButtonChecked(114), BST_CHECKED);
    qobject_cast<QRadioButton*>(WidgetOf(dialog, 112))->click();
    EXPECT_EQ(dialog.IsDlgButtonChecked(111), BST_UNCHECKED);
    EXPECT_EQ(dialog.IsDlgButtonChecked(112), BST_CHECKED);
    EXPECT_EQ(dialog.IsDlgButtonChecked(114), BST_CHECKED);
    // The program can clear a group entirely.
    dialog.CheckDlgButton(112, BST_UNCHECKED);
    EXPECT_EQ(dialog.IsDlgButtonChecked(112), BST_UNCHECKED);
    dialog.CheckDlgButton(113, BST_CHECKED);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(WidgetOf(dialog, 113))->isChecked());
}

TEST_F(DialogTest, ComboAndListBoxesTransferTheirData) {
    TTestDialog dialog;
    ASSERT_TRUE(dialog.Create());
    TComboBoxData combo;
    combo.AddString("Hourly");
    combo.AddString("Daily", true);
    combo.AddString("Weekly");
    // The second string was added as selected, so after the transfer the combo's selection is
    // index 1, "Daily".
    dialog.Combo->Transfer(combo, tdSetData);
    EXPECT_EQ(dialog.Combo->GetCount(), 3);
    EXPECT_EQ(dialog.Combo->GetSelIndex(), 1);
    dialog.Combo->SetSelIndex(2);
    dialog.Combo->Transfer(combo, tdGetData);
    EXPECT_EQ(combo.GetSelIndex(), 2);
    char selected[4];
    // A four-byte buffer takes three characters plus the terminator: "Weekly" comes back as "Wee"
    // and the count is 3.
    EXPECT_EQ(combo.GetSelString(selected, sizeof selected), 3);
    EXPECT_STREQ(selected, "Wee");
    // An emptied list with no selection reads as the empty text.
    TComboBoxData empty;
    dialog.Combo->Transfer(empty, tdSetData);
    dialog.Combo->Transfer(empty, tdGetData);
    EXPECT_EQ(empty.GetSelIndex(), -1);
    EXPECT_EQ(empty.GetSelection(), "");

    TListBoxData list;
    list.AddStringItem("telnet", 11);
    list.AddStringItem("Ftp", 22, true);
    list.AddStringItem("archive", 33);
    dialog.List->Transfer(list, tdSetData);
    // Sorted without regard to case, each string keeping its item data.
    ASSERT_EQ(dialog.List->GetCount(), 3);
    EXPECT_EQ(dialog.List->GetString(0), "archive");
    EXPECT_EQ(dialog.List->GetString(1), "Ftp");
    EXPECT_EQ(dialog.List->GetItemData(2), 11);
    EXPECT_EQ(dialog.List->GetSelString(), "Ftp");
    // A new string goes to its sorted place: Mail falls between Ftp and telnet, so index 2.
    EXPECT_EQ(dialog.List->AddString("Mail"), 2);
    dialog.List->SetSelIndex(0);
    dialog.List->Transfer(list, tdGetData);
    EXPECT_EQ(list.GetStrings().size(), 4u);
    EXPECT_EQ(list.GetSelString(), "archive");
    EXPECT_EQ(list.GetItemDatas()[0], 33);
}

TEST_F(DialogTest, ExecuteReturnsOkOnlyWhenCanCloseAgrees) {
    TTestDialog dialog;
    // The hook runs while the dialog is up; the first click is refused because AllowClose is
    // false, so the dialog must still exist.
    SetExecuteHook([](TDialog& running) {
        auto& d = static_cast<TTestDialog&>(running);
        d.AllowClose = false;
        qobject_cast<QPushButton*>(WidgetOf(d, IDOK))->click();
        EXPECT_TRUE(d.IsWindow());  // refused: still open
        d.AllowClose = true;
        // Return in an edit presses the default button (BS_DEFPUSHBUTTON on IDOK), the second
        // CanClose call the Log shows.
        QTest::keyClick(WidgetOf(d, 102), Qt::Key_Return);  // the default button
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_FALSE(dialog.IsWindow());
    EXPECT_EQ(dialog.Log, (std::vector<std::string>{"canclose", "canclose"}));
}

// Cancel, Escape and the close box all end the dialog with IDCANCEL, and none of them calls
// CanClose, so Log stays empty.
TEST_F(DialogTest, CancelEscapeAndTheCloseBoxGiveTwoWithoutCanClose) {
    struct Case {
        const char* name;
        std::function<void(TDialog&)> end;
    } cases[] = {
        {"cancel", [](TDialog& d) { qobject_cast<QPushButton*>(WidgetOf(d, IDCANCEL))->click(); }},
        {"escape", [](TDialog& d) { QTest::keyClick(WidgetOf(d, 102), Qt::Key_Escape); }},
        {"close box", [](TDialog& d) { d.GetWidget()->close(); }},
    };
    for (const Case& c : cases) {
        TTestDialog dialog;
        SetExecuteHook(c.end);
        EXPECT_EQ(dialog.Execute(), IDCANCEL) << c.name;
        EXPECT_TRUE(dialog.Log.empty()) << c.name;
    }
}

// An orderly close before the program is up: the dialog that waits for its
// user ends as Cancel ends it (what was ticked is no answer), and one asked
// for later does not show.
TEST_F(DialogTest, RefusedDialogsEndWithCancelAndLaterOnesDoNotShow) {
    TTestDialog dialog;
    SetExecuteHook([](TDialog& d) {
        qobject_cast<QCheckBox*>(WidgetOf(d, 113))->click();
        // Posted rather than called, so the refusal takes effect from inside the running dialog's
        // loop after the hook returns.
        PostToUiThread([] { RefuseModalDialogs(true); });
    });
    EXPECT_EQ(dialog.Execute(), IDCANCEL);
    EXPECT_TRUE(dialog.Log.empty()) << "never closed as OK";
    EXPECT_FALSE(dialog.IsWindow());

    bool shown = false;
    SetExecuteHook([&](TDialog& d) {
        shown = true;
        d.CloseWindow(IDOK);
    });
    TTestDialog later;
    // While refusal is on, Execute ends with IDCANCEL without the hook ever running.
    EXPECT_EQ(later.Execute(), IDCANCEL);
    EXPECT_FALSE(shown);
    RefuseModalDialogs(false);
    // Turning refusal off lets the same dialog object run again normally.
    EXPECT_EQ(later.Execute(), IDOK);
    EXPECT_TRUE(shown);
}

TEST_F(DialogTest, HelpButtonIsCommandNineAndF1NamesTheFocusControl) {
    TTestDialog dialog;
    SetExecuteHook([](TDialog& running) {
        auto& d = static_cast<TTestDialog&>(running);
        // The dialog is made the active window before the F1 key is sent to its edit.
        QApplication::setActiveWindow(d.GetWidget());
        qobject_cast<QPushButton*>(WidgetOf(d, IDHELP))->click();
        WidgetOf(d, 103)->setFocus();
        QTest::keyClick(WidgetOf(d, 103), Qt::Key_F1);
        // The help button's click runs the OnCommand handler, not EvHelp, so only the F1 press
        // adds an id, the focused control's 103.
        d.CmCancel();
    });
    dialog.Execute();
    EXPECT_EQ(dialog.Log, std::vector<std::string>{"help button"});
    EXPECT_EQ(dialog.HelpIds, std::vector<int>{103});
}

TEST_F(DialogTest, TheNestedLoopKeepsTimersAndPostedMessagesRunning) {
    TTestDialog owner;  // any window will do as the owner
    ASSERT_TRUE(owner.Create());
    TTestDialog dialog(&owner);
    int ticks = 0;
    bool posted = false;
    // A bare window used only to receive the posted message and the timer while the dialog's loop
    // runs.
    struct TTicker : TWindow {
        using TWindow::OnMessage;
        using TWindow::TWindow;
    } ticker(nullptr);
    ASSERT_TRUE(ticker.Create());
    ticker.OnMessage(WM_USER + 5, [&](WPARAM, LPARAM) {
        posted = true;
        return LRESULT(0);
    });
    ticker.OnMessage(WM_TIMER, [&](WPARAM, LPARAM) {
        // The third tick closes the dialog, so Execute returns only after three timer messages
        // were delivered inside its nested loop.
        if (++ticks == 3)
            dialog.CloseWindow(IDOK);
        return LRESULT(0);
    });
    SetExecuteHook([&](TDialog& d) {
        // With an owner the dialog is expected to block only its owner's window.
        EXPECT_EQ(static_cast<QDialog*>(d.GetWidget())->windowModality(), Qt::WindowModal);
        ticker.PostMessage(WM_USER + 5);
        ticker.SetTimer(1, 1);
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_TRUE(posted);
    EXPECT_EQ(ticks, 3);
}

TEST_F(DialogTest, WithoutAnOwnerTheRestStaysUsableAndItCanRunAgain) {
    TTestDialog dialog;
    // Starts at a value the dialog should not have, so a hook that never ran fails the check.
    Qt::WindowModality modality = Qt::ApplicationModal;
    SetExecuteHook([&](TDialog& d) {
        modality = static_cast<QDialog*>(d.GetWidget())->windowModality();
        d.CloseWindow(IDOK);
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_EQ(modality, Qt::NonModal);
    EXPECT_EQ(dialog.Execute(), IDOK);
    // No template is registered for 4711, so Execute reports -1 instead of showing anything.
    TDialog missing(nullptr, 4711);
    EXPECT_EQ(missing.Execute(), -1);
}

TEST_F(DialogTest, ModelessDialogsLiveUntilDestroyed) {
    TTestDialog dialog;
    ASSERT_TRUE(dialog.Create());
    EXPECT_TRUE(dialog.GetWidget()->isVisible());
    // A created dialog is modeless: the OK command destroys it at once and leaves IDOK as its
    // result.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_FALSE(dialog.IsWindow());
    EXPECT_EQ(dialog.GetResult(), IDOK);
}

TEST_F(DialogTest, GaugeKeepsItsValueInRange) {
    TDialog dialog(nullptr, kTestDialogId);
    // Range and value are set before Create and are expected to survive it.
    auto* gauge = new TGauge(&dialog, 122);
    gauge->SetRange(0, 100);
    gauge->SetValue(40);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(gauge->GetValue(), 40);
    // 250 is above the range 0 to 100 and reads back as 100.
    gauge->SetValue(250);
    EXPECT_EQ(gauge->GetValue(), 100);
}

}  // namespace
