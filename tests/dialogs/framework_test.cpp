/*
 * Tests the transfer layer that sits between a dialog's controls and its data: a TTransferArray
 * holds one TfElement per control id, each element keeping its value as text. TransferData with
 * tdGetData copies control contents into the elements, tdSetData copies them back, and creating
 * the dialog runs the first tdSetData. Most tests use the model dialog; the fixture registers its
 * resource and clears the execute hook afterwards.
 */
#include "dialogs/framework.h"

#include "platform/owl/dialog.h"
#include "platform/win32/window.h"
#include "tests/dialogs/model_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using namespace testdlg;

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterResource(); }
    // Clearing the hook stops a hook set by one test from running inside the next test's Execute.
    void TearDown() override { owl::SetExecuteHook(nullptr); }
    Model model;
};

TEST(TTransferArray, ElementsOfUnboundIdsAreCreatedEmptyOnce) {
    TTransferArray array;
    // Element creates an entry on the first request for an id and returns that same entry later,
    // so the count grows once for each distinct id.
    TfElement& element = array.Element(4711);
    EXPECT_EQ(element.GetString(), "");
    EXPECT_EQ(element.GetInt(), 0);
    EXPECT_EQ(element.GetControl(), nullptr);
    EXPECT_EQ(&array.Element(4711), &element);
    EXPECT_EQ(array.GetCount(), 1);
    array.Element(4712);
    EXPECT_EQ(array.GetCount(), 2);
}

TEST(TfElement, NumbersAreDecimalTextReadAsTheLeadingNumber) {
    // Numbers and booleans are stored as text: -1 as "-1", true as "true". GetInt and GetLong read
    // only the leading number after optional spaces and a sign, so "  -42x" gives -42 and "abc" or
    // "" give 0.
    TfElement element(1);
    element.SetShort(-1);
    EXPECT_EQ(element.GetString(), "-1");
    element.SetInt(300);
    EXPECT_EQ(element.GetString(), "300");
    element.SetBool(true);
    EXPECT_EQ(element.GetString(), "true");
    struct Case {
        const char* text;
        long number;
    } cases[] = {{"12abc", 12}, {"  -42x", -42}, {"+7", 7}, {"abc", 0}, {"", 0}, {"0", 0}};
    for (const Case& c : cases) {
        element.SetString(c.text);
        EXPECT_EQ(element.GetInt(), int(c.number)) << c.text;
        EXPECT_EQ(element.GetLong(), c.number) << c.text;
    }
    // The text is the element's own: callers may change it in place.
    element.GetString() = "55";
    EXPECT_EQ(element.GetInt(), 55);
}

TEST_F(TransferTest, BoolFormsFollowTheControlKind) {
    TModelDialog dialog(nullptr, model);
    ASSERT_TRUE(dialog.Create());
    TTransferArray& elements = dialog.GetTransferArray();
    struct Case {
        int id;
        const char* text;
        bool value;
    } cases[] = {
        // Edit fields: the leading number is not 0.
        {kName, "12 monkeys", true},
        {kName, "0", false},
        {kName, "", false},
        {kName, "letters", false},
        // Buttons: exactly "true".
        {kEnabled, "true", true},
        {kEnabled, "TRUE", false},
        {kEnabled, "1", false},
        {kModeA, "true", true},
        {kModeA, "yes", false},
        // List and combo boxes too.
        {kPeriod, "true", true},
        {kPeriod, "1", false},
        {kKinds, "1", false},
    };
    // GetBool depends on the bound control: an edit field is true when its leading number is not
    // 0, so "12 monkeys" is true; buttons, list boxes and combo boxes are true only for exactly
    // "true", so "1" is false there.
    for (const Case& c : cases) {
        TfElement& element = elements.Element(c.id);
        element.SetString(c.text);
        EXPECT_EQ(element.GetBool(), c.value) << c.id << " " << c.text;
    }
}

TEST_F(TransferTest, ControlKindsByClassNameWithoutRegardToCase) {
    // TNamed reports a chosen class name, which lets ControlKind be tested without real controls:
    // 1 for buttons (including "borcheck" and "BorRadio"), 2 for list boxes, 3 for combo boxes, 0
    // for everything else.
    struct TNamed : owl::TControl {
        TNamed(owl::TWindow* parent, const char* name)
            : owl::TControl(parent, 1, "", 0, 0, 1, 1, owl::TControlKind::Static), name_(name) {}
        std::string GetClassName() const override { return name_; }
        std::string name_;
    };
    owl::TWindow parent(nullptr);
    struct Case {
        const char* name;
        int kind;
    } cases[] = {{"BUTTON", 1},
                 {"button", 1},
                 {"borcheck", 1},
                 {"BorRadio", 1},
                 {"ComboBox", 3},
                 {"LISTBOX", 2},
                 {"EDIT", 0},
                 {"STATIC", 0},
                 // Only the first 19 characters of a name count.
                 {"LISTBOX_but_much_longer", 0}};
    for (const Case& c : cases) {
        TNamed control(&parent, c.name);
        EXPECT_EQ(TfElement::ControlKind(control), c.kind) << c.name;
    }
}

TEST_F(TransferTest, SetupShowsEveryElementAndGetDataReadsThemBack) {
    TModelDialog dialog(nullptr, model);
    ASSERT_TRUE(dialog.Create());
    win32::HWND hwnd = dialog.GetHandle();
    // Create has already run the setup transfer, so each control shows the model's values without
    // any explicit TransferData call.
    EXPECT_EQ(win32::GetWindowText(win32::GetDlgItem(hwnd, kName)), "New Job");
    EXPECT_EQ(win32::GetWindowText(win32::GetDlgItem(hwnd, kCount)), "3");
    EXPECT_EQ(win32::IsDlgButtonChecked(hwnd, kEnabled), 1u);
    EXPECT_EQ(win32::IsDlgButtonChecked(hwnd, kModeA), 0u);
    EXPECT_EQ(win32::IsDlgButtonChecked(hwnd, kModeB), 1u);
    EXPECT_EQ(win32::GetWindowText(win32::GetDlgItem(hwnd, kPeriod)), "Daily");
    EXPECT_EQ(win32::GetWindowText(win32::GetDlgItem(hwnd, kShown)), "Last run: never");

    TTransferArray& elements = dialog.GetTransferArray();
    win32::CheckDlgButton(hwnd, kEnabled, 0);
    win32::SetWindowText(win32::GetDlgItem(hwnd, kCount), "42");
    // After unchecking and typing 42, reading back gives "false" and 42, and list and combo
    // elements record their current selection.
    dialog.TransferData(owl::tdGetData);
    EXPECT_EQ(elements.Element(kEnabled).GetString(), "false");
    EXPECT_EQ(elements.Element(kCount).GetInt(), 42);
    EXPECT_EQ(elements.Element(kPeriod).GetComboBoxData().GetSelection(), "Daily");
    EXPECT_EQ(elements.Element(kKinds).GetListBoxData().GetSelString(), "FTP Group");
    // Elements record the live control at every transfer.
    EXPECT_EQ(elements.Element(kEnabled).GetControl()->GetHandle(),
              win32::GetDlgItem(hwnd, kEnabled));

    elements.Element(kEnabled).SetBool(true);
    elements.Element(kModeA).SetBool(true);
    elements.Element(kModeB).SetBool(false);
    elements.Element(kPeriod).GetComboBoxData().Select(0);
    dialog.TransferData(owl::tdSetData);
    EXPECT_EQ(win32::IsDlgButtonChecked(hwnd, kEnabled), 1u);
    EXPECT_EQ(win32::IsDlgButtonChecked(hwnd, kModeA), 1u);
    EXPECT_EQ(win32::IsDlgButtonChecked(hwnd, kModeB), 0u);
    EXPECT_EQ(win32::GetWindowText(win32::GetDlgItem(hwnd, kPeriod)), "Once");
    // Other directions do nothing.
    elements.Element(kName).SetString("not shown");
    // tdSizeData changes no control: the name field keeps "New Job" even though its element now
    // says "not shown".
    dialog.TransferData(owl::tdSizeData);
    EXPECT_EQ(win32::GetWindowText(win32::GetDlgItem(hwnd, kName)), "New Job");
}

TEST_F(TransferTest, AControlWithTransferOffKeepsItsContentsBothWays) {
    TModelDialog dialog(nullptr, model);
    ASSERT_TRUE(dialog.Create());
    // This control has transfer turned off: its element keeps "from the element" after tdGetData,
    // and tdSetData leaves the user's typing on screen.
    win32::HWND fixed = dialog.GetDlgItem(kFixed);
    EXPECT_EQ(win32::GetWindowText(fixed), "untouched");
    win32::SetWindowText(fixed, "typed by the user");
    dialog.TransferData(owl::tdGetData);
    EXPECT_EQ(dialog.GetTransferArray().Element(kFixed).GetString(), "from the element");
    dialog.TransferData(owl::tdSetData);
    EXPECT_EQ(win32::GetWindowText(fixed), "typed by the user");
}

TEST_F(TransferTest, CancelLeavesTheModelUntouchedEvenAfterElementsChanged) {
    Model before = model;
    TModelDialog dialog(nullptr, model);
    // The hook runs inside Execute while the dialog is open; even though it changes elements and
    // pushes them to the controls, Cancel leaves the model as it was.
    owl::SetExecuteHook([](owl::TDialog& running) {
        auto& d = static_cast<TModelDialog&>(running);
        d.GetTransferArray().Element(kName).SetString("changed");
        d.GetTransferArray().Element(kCount).SetInt(9);
        d.TransferData(owl::tdSetData);
        d.SendMessage(win32::WM_COMMAND, win32::MAKEWPARAM(win32::IDCANCEL, 0), 0);
    });
    EXPECT_EQ(dialog.Execute(), win32::IDCANCEL);
    EXPECT_EQ(model.name, before.name);
    EXPECT_EQ(model.count, before.count);
    EXPECT_EQ(model.enabled, before.enabled);
}

}  // namespace
