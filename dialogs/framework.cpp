/*
 * Implements the element store behind the dialogs. Each TfElement keeps one control's value as
 * text, or as list or combo data, and converts it to numbers and booleans when asked.
 * TTransferArray finds or creates elements by control id, and its Transfer walks the dialog's
 * transfer-flagged controls, calling each element's GetData or SetData. How a value moves depends
 * on ControlKind, which classifies a control by its window class name. TTDialog routes
 * TransferData through its array.
 */
#include "dialogs/framework.h"

#include "platform/owl/control.h"
#include "platform/win32/window.h"

#include <cstdio>
#include <cstdlib>

#include <strings.h>

using owl::TTransferDirection;
using owl::TWindow;

TfElement::TfElement(int controlId) : ControlId(controlId) {}

int TfElement::GetInt() const {
    // strtol stops at the first non-digit, so "12:30" gives 12 and "abc" gives 0; the long is then
    // narrowed to int.
    return int(std::strtol(Value.c_str(), nullptr, 10));
}

long TfElement::GetLong() const {
    return std::strtol(Value.c_str(), nullptr, 10);
}

bool TfElement::GetBool() const {
    // Without a live control the kind is unknown: both forms are honoured.
    if (!Control || !Control->IsWindow())
        return Value == "true" || GetInt() != 0;
    // Buttons, list and combo boxes keep "true" or "false" here, so any other text, even "1",
    // reads as false.
    if (ControlKind(*Control) != 0)
        return Value == "true";
    return GetInt() != 0;
}

void TfElement::SetInt(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    Value = text;
}

void TfElement::SetShort(short value) {
    SetInt(int(value));
}

int TfElement::ControlKind(const TWindow& control) {
    // The class name as a 20-byte buffer holds it: at most 19 characters.
    char name[20] = "";
    if (control.IsWindow()) {
        win32::GetClassName(control.GetHandle(), name, sizeof name);
    } else {
        // Before the window exists the class name comes from the wrapper; snprintf cuts it to 19
        // characters.
        std::snprintf(name, sizeof name, "%s", control.GetClassName().c_str());
    }
    if (strcasecmp(name, "BUTTON") == 0 || strcasecmp(name, "BorRadio") == 0 ||
        strcasecmp(name, "BorCheck") == 0)
        return 1;
    if (strcasecmp(name, "COMBOBOX") == 0)
        return 3;
    if (strcasecmp(name, "LISTBOX") == 0)
        return 2;
    return 0;
}

namespace {

win32::HWND DialogOf(const TWindow& control) {
    // Check state is queried through the parent dialog and the control's id, so a control without
    // a parent passes handle 0.
    return control.GetParent() ? control.GetParent()->GetHandle() : 0;
}

}  // namespace

void TfElement::GetData(TWindow& control) {
    Control = &control;
    switch (ControlKind(control)) {
        case 1:
            Value =
                win32::IsDlgButtonChecked(DialogOf(control), control.GetId()) ? "true" : "false";
            break;
        case 2:
            control.Transfer(&ListData, owl::tdGetData);
            break;
        case 3:
            control.Transfer(&ComboData, owl::tdGetData);
            break;
        default:
            Value = control.GetWindowText();
            break;
    }
}

void TfElement::SetData(TWindow& control) {
    Control = &control;
    switch (ControlKind(control)) {
        case 1:
            win32::CheckDlgButton(DialogOf(control), control.GetId(), GetBool() ? 1 : 0);
            break;
        case 2:
            control.Transfer(&ListData, owl::tdSetData);
            break;
        case 3:
            control.Transfer(&ComboData, owl::tdSetData);
            break;
        default:
            control.SetWindowText(Value);
            break;
    }
}

TfElement& TTransferArray::Element(int controlId) {
    for (const auto& item : Items) {
        if (item->GetControlId() == controlId)
            return *item;
    }
    // An unknown id creates a new element, so a misspelled id yields an empty element rather than
    // a failure.
    Items.push_back(std::make_unique<TfElement>(controlId));
    return *Items.back();
}

TfElement& TTransferArray::Bind(TWindow& control) {
    TfElement& element = Element(control.GetId());
    element.Control = &control;
    return element;
}

void TTransferArray::Transfer(TWindow& dialog, TTransferDirection direction) {
    if (direction != owl::tdGetData && direction != owl::tdSetData)
        return;
    dialog.ForEach([&](TWindow& child) {
        // Only controls with the transfer flag take part; a flagged child that is not a TControl
        // is skipped.
        if (!child.IsFlagSet(owl::wfTransfer) || !dynamic_cast<owl::TControl*>(&child))
            return;
        TfElement& element = Element(child.GetId());
        if (direction == owl::tdGetData)
            element.GetData(child);
        else
            element.SetData(child);
    });
}

TTDialog::TTDialog(TWindow* parent, int resId, owl::TModule* module)
    : owl::TDialog(parent, resId, module) {}

TTDialog::~TTDialog() {
    // The elements go before the controls they point at.
    if (IsWindow())
        Destroy(win32::IDCANCEL);
    ElementArray = nullptr;
}

void TTDialog::TransferData(TTransferDirection direction) {
    if (ElementArray)
        ElementArray->Transfer(*this, direction);
}
