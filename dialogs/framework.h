#pragma once

#include "platform/owl/dialog.h"
#include "platform/owl/listdata.h"
#include "platform/owl/window.h"

#include <memory>
#include <string>
#include <vector>

// The dialog framework every dialog of the program is built on: each control's
// value is kept as text in an element keyed by the control id; the dialog
// moves the values between elements and controls when it is set up and when
// it closes, so dialog code reads and writes elements, never controls.

// One control's value.
class TfElement {
public:
    explicit TfElement(int controlId);

    int GetControlId() const { return ControlId; }
    // The control last bound to or transferred with this element, or null.
    owl::TWindow* GetControl() const { return Control; }

    std::string& GetString() { return Value; }
    // The leading decimal number of the text (blanks, sign, digits); 0 when
    // there is none.
    int GetInt() const;
    long GetLong() const;
    // Check boxes, radio buttons, list and combo boxes: the text is "true".
    // Other controls (and an element without a control): the leading number
    // is not 0.
    bool GetBool() const;
    void SetString(const std::string& text) { Value = text; }
    void SetString(const char* text) { Value = text ? text : ""; }
    void SetInt(int value);
    void SetShort(short value);
    void SetBool(bool value) { Value = value ? "true" : "false"; }

    owl::TComboBoxData& GetComboBoxData() { return ComboData; }
    owl::TListBoxData& GetListBoxData() { return ListData; }

    // Control to element (GetData) and element to control (SetData); both
    // record the control in the element first.
    void GetData(owl::TWindow& control);
    void SetData(owl::TWindow& control);

    // 1 button, 2 list box, 3 combo box, 0 anything else; from the control's
    // window class name.
    static int ControlKind(const owl::TWindow& control);

private:
    friend class TTransferArray;

    int ControlId;
    std::string Value;
    owl::TWindow* Control = nullptr;
    owl::TComboBoxData ComboData;
    owl::TListBoxData ListData;
};

// The elements of one dialog in creation order; owns them.
class TTransferArray {
public:
    TTransferArray() = default;
    TTransferArray(const TTransferArray&) = delete;
    TTransferArray& operator=(const TTransferArray&) = delete;

    // The element of a control id, created empty when there is none yet.
    TfElement& Element(int controlId);
    // The element of the control's id, with the control recorded in it.
    TfElement& Bind(owl::TWindow& control);
    TfElement& Bind(owl::TWindow* control) { return Bind(*control); }
    // Visits the dialog's children in creation order; each control whose
    // transfer flag is set moves its value: tdGetData control to element,
    // tdSetData element to control.
    void Transfer(owl::TWindow& dialog, owl::TTransferDirection direction);

    int GetCount() const { return int(Items.size()); }

private:
    std::vector<std::unique_ptr<TfElement>> Items;
};

// A dialog with a transfer array.
class TTDialog : public owl::TDialog {
public:
    TTDialog(owl::TWindow* parent, int resId, owl::TModule* module = nullptr);
    ~TTDialog() override;

    void TransferData(owl::TTransferDirection direction) override;

    TTransferArray& GetTransferArray() { return Elements; }

protected:
    TTransferArray Elements;
    TTransferArray* ElementArray = &Elements;
};
