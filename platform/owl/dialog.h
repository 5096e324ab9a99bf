#pragma once

#include "platform/owl/control.h"
#include "platform/owl/resource.h"
#include "platform/owl/window.h"

#include <functional>
#include <memory>
#include <vector>

namespace owl {

// A dialog made from a dialog resource. Execute runs it modally in a nested
// message loop (timers, posted messages and sockets keep running); Create
// makes it modeless. OK (command 1) calls CloseWindow(IDOK); Cancel (2),
// Escape and the close box end it with IDCANCEL; F1 sends WM_HELP with the id
// of the control that has the focus.
class TDialog : public TWindow {
public:
    TDialog(TWindow* parent, int resId, TModule* module = nullptr);
    ~TDialog() override;

    // Runs the dialog modally and returns its result; -1 when the resource
    // does not exist. With a parent window the parent is blocked while it
    // runs; without one the rest of the interface stays usable.
    virtual int Execute();
    bool Create() override;
    void Destroy(int retVal = 0) override;
    void SetupWindow() override;
    // OK path: CanClose, TransferData(tdGetData), then the dialog ends.
    void CloseWindow(int retVal = win32::IDOK) override;
    void EvClose() override;
    bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) override;
    virtual void CmOk();
    virtual void CmCancel();

    std::string GetClassName() const override { return "#32770"; }
    int GetResId() const { return ResId; }
    const TDialogResource* GetResource() const { return Resource; }
    bool IsModal() const { return Modal; }
    // The result the dialog ended with (IDOK, IDCANCEL, ...); 0 while it runs.
    int GetResult() const { return Result; }
    // Ends a modal dialog with the result (or destroys a modeless one).
    void EndDialog(int retVal) { Destroy(retVal); }

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
    bool CreateChildren() override;

private:
    int ResId;
    const TDialogResource* Resource = nullptr;
    bool Modal = false;
    bool Ending = false;
    int Result = 0;
    std::function<void(int)> ExitLoop;
    std::vector<std::unique_ptr<TControl>> TemplateControls;
};

// While refused (an orderly close before the program is up), the modal
// dialogs that run end with IDCANCEL, as Cancel ends them, and a new one
// returns IDCANCEL at once without showing. Called on the UI thread.
void RefuseModalDialogs(bool refuse);

// Test seam: called for every modal dialog once it is set up and shown,
// before its nested loop runs. The hook may type into it, press its buttons
// or end it; a dialog the hook ended returns without entering the loop.
using TExecuteHook = std::function<void(TDialog&)>;
TExecuteHook SetExecuteHook(TExecuteHook hook);

}  // namespace owl
