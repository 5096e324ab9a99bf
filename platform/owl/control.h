#pragma once

#include "platform/owl/resource.h"
#include "platform/owl/window.h"

#include <memory>
#include <string>
#include <vector>

// Controls: child windows of a dialog or window. A control is either made
// over a control of its parent dialog's resource (the alias constructor with
// the resource id) or placed by its own position and size.
namespace owl {

class TValidator;

// A label's text as it shows: "&Name" as "Name", "&&" as "&".
std::string TextWithoutMnemonics(const std::string& text);
// Ties a static text label to the controls after it, in tab order and round
// to the start: its Alt key focuses the first of them that is enabled and
// shown then. Nothing for a widget that is no text label.
void TieLabelToFollowingControls(QWidget* label, const std::vector<QWidget*>& following);

class TControl : public TWindow {
public:
    // A control placed by the program, in pixels.
    TControl(TWindow* parent, int id, const char* title, int x, int y, int w, int h,
             TControlKind kind, TModule* module = nullptr);
    // A control over the resource control with this id.
    TControl(TWindow* parent, int resourceId, TControlKind kind, TModule* module = nullptr);

    std::string GetClassName() const override;
    TControlKind GetKind() const { return Kind; }
    // The resource entry the control was made from; null for placed ones.
    const TControlResource* GetResource() const { return Resource; }
    // Dialogs bind template controls to their objects before creation.
    void BindResource(const TControlResource* resource);

protected:
    // A template control that has no object of its own.
    TControl(TWindow* parent, const TControlResource& resource, TDetached);

    QWidget* CreateWidget(QWidget* parentWidget) override;
    void SetupWindow() override;
    std::string GetWidgetText() const override;
    void SetWidgetText(const std::string& text) override;
    UINT GetWidgetCheck() const override;
    void SetWidgetCheck(UINT state) override;
    // Applies kind-specific settings once the widget exists.
    virtual void SetupControl() {}

    TControlKind Kind;
    const TControlResource* Resource = nullptr;
    DWORD ControlStyle = 0;
    int TextLimit = 0;

    friend class TDialog;
};

class TStatic : public TControl {
public:
    TStatic(TWindow* parent, int id, const char* title, int x, int y, int w, int h,
            unsigned textLimit = 0, TModule* module = nullptr);
    TStatic(TWindow* parent, int resourceId, unsigned textLimit = 0, TModule* module = nullptr);
    void SetText(const std::string& text) { SetWindowText(text); }
    std::string GetText() const { return GetWindowText(); }
    void Clear() { SetWindowText(std::string()); }
};

class TEdit : public TControl {
public:
    TEdit(TWindow* parent, int id, const char* text, int x, int y, int w, int h,
          unsigned textLimit = 0, bool multiline = false, TModule* module = nullptr);
    TEdit(TWindow* parent, int resourceId, unsigned textLimit = 0, TModule* module = nullptr);
    ~TEdit() override;
    // Limits what the user can type (0 = no limit); the program may still set
    // a longer text.
    void LimitText(unsigned textLimit);
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const;
    void Clear() { SetWindowText(std::string()); }
    // The edit owns its validator; null removes it.
    void SetValidator(TValidator* validator);
    TValidator* GetValidator() const { return Validator.get(); }
    // The text fits the validator (true without one); a refusal is reported.
    bool IsValid(bool reportError = false);
    // An enabled edit with a validator closes only with a fitting text; a
    // refusal is reported and the edit gets the focus.
    bool CanClose() override;

protected:
    void SetupControl() override;

private:
    bool ReadOnly = false;
    std::unique_ptr<TValidator> Validator;
};

class TButton : public TControl {
public:
    TButton(TWindow* parent, int id, const char* text, int x, int y, int w, int h,
            bool isDefault = false, TModule* module = nullptr);
    TButton(TWindow* parent, int resourceId, TModule* module = nullptr);
    // Presses the button as a click does (BN_CLICKED to the parent).
    void Click();
};

class TGroupBox : public TControl {
public:
    TGroupBox(TWindow* parent, int id, const char* text, int x, int y, int w, int h,
              TModule* module = nullptr);
    TGroupBox(TWindow* parent, int resourceId, TModule* module = nullptr);
};

class TCheckBox : public TControl {
public:
    TCheckBox(TWindow* parent, int id, const char* title, int x, int y, int w, int h,
              TGroupBox* group = nullptr, TModule* module = nullptr);
    TCheckBox(TWindow* parent, int resourceId, TGroupBox* group = nullptr,
              TModule* module = nullptr);
    void Check() { SetCheck(win32::BST_CHECKED); }
    void Uncheck() { SetCheck(win32::BST_UNCHECKED); }
    void Toggle();
    UINT GetCheck() const { return GetWidgetCheck(); }
    void SetCheck(UINT state) { SetWidgetCheck(state); }
    // Clicks the box as the user does (changes it and notifies the parent).
    void Click();
    TGroupBox* GetGroup() const { return Group; }

protected:
    TCheckBox(TWindow* parent, int id, const char* title, int x, int y, int w, int h,
              TGroupBox* group, TModule* module, TControlKind kind);
    TCheckBox(TWindow* parent, int resourceId, TGroupBox* group, TModule* module,
              TControlKind kind);

private:
    TGroupBox* Group;
};

class TRadioButton : public TCheckBox {
public:
    TRadioButton(TWindow* parent, int id, const char* title, int x, int y, int w, int h,
                 TGroupBox* group = nullptr, TModule* module = nullptr);
    TRadioButton(TWindow* parent, int resourceId, TGroupBox* group = nullptr,
                 TModule* module = nullptr);
};

}  // namespace owl
