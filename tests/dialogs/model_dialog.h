/*
 * Declares a small test dialog and the model it edits, laid out and handled the way the program's
 * dialogs are. RegisterResource registers a control layout under kDialogId, the same id the dialog
 * passes to TTDialog, so the two must match. The constructor binds one control per id into
 * Elements and then seeds each element from the Model. CanClose pulls the control states into the
 * elements and validates the count. CloseWindow runs that check and, on IDOK only, copies the
 * elements back into the Model, which is held by reference and so must outlive the dialog.
 */
#pragma once

#include "dialogs/framework.h"
#include "platform/owl/control.h"
#include "platform/owl/listbox.h"
#include "platform/owl/resource.h"

#include <string>

// A small dialog of the tests' own, built the way every program dialog is:
// the constructor binds the controls and fills the elements from a model,
// CanClose checks, the OK path copies the elements back.
namespace testdlg {

// The layout's id, used both when registering the resource and when constructing TModelDialog.
constexpr int kDialogId = 9100;
constexpr int kName = 201;
constexpr int kCount = 202;
constexpr int kEnabled = 203;
constexpr int kModeA = 204;
constexpr int kModeB = 205;
constexpr int kPeriod = 206;
constexpr int kKinds = 207;
constexpr int kShown = 208;
constexpr int kFixed = 209;
constexpr int kBoxes = 210;

// The two static labels use id 0 and are never bound. WS_GROUP on Mode A starts the radio group
// that Mode B joins. LBS_SORT sorts the list box, so its display order need not match the order
// the items are added in.
inline void RegisterResource() {
    using owl::TControlKind;
    using namespace win32;
    owl::RegisterDialogResource(owl::TDialogResource{
        kDialogId,
        "Model Properties",
        230,
        150,
        {
            {0, TControlKind::Static, "&Description:", 5, 7, 45, 8},
            {kName, TControlKind::Edit, "", 55, 5, 120, 12},
            {0, TControlKind::Static, "&Count:", 5, 22, 45, 8},
            {kCount, TControlKind::Edit, "", 55, 20, 30, 12, ES_NUMBER},
            {kEnabled, TControlKind::CheckBox, "&Enabled", 95, 21, 60, 10},
            {kBoxes, TControlKind::GroupBox, "Mode", 5, 36, 100, 34},
            {kModeA, TControlKind::RadioButton, "Mode &A", 10, 46, 80, 10, WS_GROUP},
            {kModeB, TControlKind::RadioButton, "Mode &B", 10, 57, 80, 10},
            {kPeriod, TControlKind::ComboBox, "", 115, 40, 90, 60, CBS_DROPDOWNLIST},
            {kKinds, TControlKind::ListBox, "", 115, 58, 90, 40, LBS_SORT},
            {kShown, TControlKind::Static, "", 5, 76, 100, 8},
            {kFixed, TControlKind::Edit, "untouched", 5, 90, 100, 12},
            {IDOK, TControlKind::PushButton, "OK", 60, 128, 50, 14, BS_DEFPUSHBUTTON},
            {IDCANCEL, TControlKind::PushButton, "Cancel", 115, 128, 50, 14},
            {IDHELP, TControlKind::PushButton, "&Help", 170, 128, 50, 14},
        },
    });
}

// The defaults line up with the dialog's items: mode 1 checks Mode B, period 4 is the index of
// "Daily" among the five combo strings, and kind 22 is the item data of "FTP Group".
struct Model {
    std::string name = "New Job";
    int count = 3;
    bool enabled = true;
    short mode = 1;  // 0 = A, 1 = B
    int period = 4;
    long kind = 22;
    std::string shown = "Last run: never";
};

class TModelDialog : public TTDialog {
public:
    TModelDialog(owl::TWindow* parent, Model& model) : TTDialog(parent, kDialogId), model_(model) {
        Elements.Bind(new owl::TEdit(this, kName, 40));
        Elements.Bind(new owl::TEdit(this, kCount, 3));
        Elements.Bind(new owl::TCheckBox(this, kEnabled));
        Elements.Bind(new owl::TRadioButton(this, kModeA));
        Elements.Bind(new owl::TRadioButton(this, kModeB));
        Elements.Bind(new owl::TComboBox(this, kPeriod));
        Elements.Bind(new owl::TListBox(this, kKinds));
        Elements.Bind(new owl::TEdit(this, kShown));  // a static showing a value
        // Transfer is switched off for this control before it is bound, yet its element still
        // receives a string below that differs from the resource text "untouched", so the two
        // values can be told apart.
        auto* fixed = new owl::TEdit(this, kFixed);
        fixed->DisableTransfer();
        Elements.Bind(fixed);

        Elements.Element(kName).SetString(model.name);
        Elements.Element(kCount).SetInt(model.count);
        Elements.Element(kEnabled).SetBool(model.enabled);
        // Both buttons are set from one mode value, which checks exactly one for modes 0 and 1 and
        // neither for any other value.
        Elements.Element(kModeA).SetBool(model.mode == 0);
        Elements.Element(kModeB).SetBool(model.mode == 1);
        owl::TComboBoxData& periods = Elements.Element(kPeriod).GetComboBoxData();
        for (const char* name : {"Once", "On Demand", "At Startup", "Hourly", "Daily"})
            periods.AddString(name);
        periods.Select(model.period);
        owl::TListBoxData& kinds = Elements.Element(kKinds).GetListBoxData();
        // Each item carries its kind as item data, and only the item whose data equals model.kind
        // starts selected. CloseWindow maps the selection back through that data rather than
        // through the item text.
        kinds.AddStringItem("Telnet Group", 25, model.kind == 25);
        kinds.AddStringItem("FTP Group", 22, model.kind == 22);
        kinds.AddStringItem("Log File Entry", 20, model.kind == 20);
        Elements.Element(kShown).SetString(model.shown);
        Elements.Element(kFixed).SetString("from the element");
    }

    bool CanClose() override {
        if (!TTDialog::CanClose())
            return false;
        // Control states are copied into the elements first, so GetInt below reads what the user
        // typed, not the constructor's value.
        TransferData(owl::tdGetData);
        int count = Elements.Element(kCount).GetInt();
        // Values outside the range 1 to 99, such as 0 or 100, show the message, and returning
        // false keeps the dialog open.
        if (count < 1 || count > 99) {
            MessageBox("The count must lie between 1 and 99.", "Count Error",
                       win32::MB_OK | win32::MB_ICONEXCLAMATION);
            return false;
        }
        return true;
    }

    // A refused CanClose returns before the base close, leaving the dialog open and the model
    // unchanged. Any result other than IDOK closes the dialog without writing anything back.
    void CloseWindow(int result) override {
        TransferData(owl::tdGetData);
        if (!CanClose())
            return;
        TTDialog::CloseWindow(result);
        if (result != win32::IDOK)
            return;
        model_.name = Elements.Element(kName).GetString();
        model_.count = Elements.Element(kCount).GetInt();
        model_.enabled = Elements.Element(kEnabled).GetBool();
        // Mode is read from Mode B alone, so an unchecked B stores 0.
        model_.mode = Elements.Element(kModeB).GetBool() ? 1 : 0;
        model_.period = Elements.Element(kPeriod).GetComboBoxData().GetSelIndex();
        owl::TListBoxData& kinds = Elements.Element(kKinds).GetListBoxData();
        // With nothing selected, model_.kind keeps its previous value.
        if (kinds.GetSelCount() > 0)
            model_.kind = kinds.GetItemDatas()[size_t(kinds.GetSelIndices()[0])];
    }

private:
    Model& model_;
};

}  // namespace testdlg
