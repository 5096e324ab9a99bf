#pragma once

#include "platform/owl/window.h"

#include <string>

class QMainWindow;

namespace owl {

// A top-level frame holding a client window. Commands and their enablers go
// to the client first, then to the frame. Menus, tool and status bars are
// added by decorated frames built on it.
class TFrameWindow : public TWindow {
public:
    TFrameWindow(TWindow* parent, const char* title = nullptr, TWindow* clientWnd = nullptr,
                 bool shrinkToClient = false, TModule* module = nullptr);

    TWindow* GetClientWindow() const { return ClientWnd; }
    // Makes the window the client (a child of the frame, owned by it);
    // returns the previous client.
    virtual TWindow* SetClientWindow(TWindow* clientWnd);

    bool CanClose() override;
    bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) override;
    void EvCommandEnable(TCommandEnabler& enabler) override;
    void Destroy(int retVal = 0) override;

    // The class name is also the frame's X11 WM_CLASS class.
    std::string GetClassName() const override { return ClassName; }
    void SetClassName(const std::string& name);

    QMainWindow* GetMainWindowWidget() const;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
    bool CreateChildren() override;

private:
    TWindow* ClientWnd = nullptr;
    std::string ClassName = "OWL_Window";
};

}  // namespace owl
