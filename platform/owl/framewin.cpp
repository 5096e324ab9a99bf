/*
 * Holds a client window inside a main-window frame widget. SetClientWindow makes the client a
 * child of the frame and its central widget, and creates it at once if the frame already exists.
 * CreateChildren does the same placement once the frame's children are built. Close checks,
 * commands from a null control handle, and enablers go to a live client first, and the frame's own
 * TWindow handling runs only when the client declines.
 */
#include "platform/owl/framewin.h"

#include "platform/owl/widgets.h"

#include <QMainWindow>

namespace owl {

TFrameWindow::TFrameWindow(TWindow* parent, const char* title, TWindow* clientWnd,
                           bool shrinkToClient, TModule* module)
    : TWindow(parent, title, module) {
    Attr.Style = win32::WS_OVERLAPPEDWINDOW;
    if (shrinkToClient)
        SetFlag(wfShrinkToClient);
    if (clientWnd)
        SetClientWindow(clientWnd);
}

TWindow* TFrameWindow::SetClientWindow(TWindow* clientWnd) {
    TWindow* previous = ClientWnd;
    ClientWnd = clientWnd;
    // A client taken from another parent is removed from that parent's children before it is added
    // here.
    if (clientWnd && clientWnd->GetParent() != this) {
        if (clientWnd->Parent)
            clientWnd->Parent->RemoveChild(clientWnd);
        clientWnd->Parent = this;
        AddChild(clientWnd);
    }
    if (clientWnd) {
        clientWnd->Attr.Style |= win32::WS_VISIBLE;
        // If the frame is not built yet, CreateChildren creates the client later.
        if (IsWindow() && !clientWnd->IsWindow())
            clientWnd->Create();
        // The client is placed as central widget only when the frame's widget is a QMainWindow.
        if (auto* frame = GetMainWindowWidget(); frame && clientWnd->GetWidget())
            frame->setCentralWidget(clientWnd->GetWidget());
    }
    return previous;
}

QWidget* TFrameWindow::CreateWidget(QWidget* parentWidget) {
    auto* frame = new TFrameWidget(parentWidget);
    // Closing the Qt window then does not delete the widget behind this TFrameWindow.
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    return frame;
}

bool TFrameWindow::CreateChildren() {
    bool ok = TWindow::CreateChildren();
    if (ClientWnd && ClientWnd->GetWidget()) {
        if (auto* frame = GetMainWindowWidget())
            frame->setCentralWidget(ClientWnd->GetWidget());
        // Shrinking to the client works only after the central widget is set, since adjustSize
        // sizes to it.
        if (IsFlagSet(wfShrinkToClient) && Widget)
            Widget->adjustSize();
    }
    return ok;
}

QMainWindow* TFrameWindow::GetMainWindowWidget() const {
    return qobject_cast<QMainWindow*>(Widget);
}

bool TFrameWindow::CanClose() {
    // A live client can veto closing the frame.
    if (ClientWnd && ClientWnd->IsWindow() && !ClientWnd->CanClose())
        return false;
    return TWindow::CanClose();
}

bool TFrameWindow::EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) {
    // Menu commands go to the client first.
    if (hWndCtl == 0 && ClientWnd && ClientWnd->IsWindow() &&
        ClientWnd->EvCommand(id, hWndCtl, notifyCode))
        return true;
    return TWindow::EvCommand(id, hWndCtl, notifyCode);
}

void TFrameWindow::EvCommandEnable(TCommandEnabler& enabler) {
    if (ClientWnd && ClientWnd->IsWindow()) {
        ClientWnd->EvCommandEnable(enabler);
        // A client that handled the enabler keeps the frame from overriding its state.
        if (enabler.GetHandled())
            return;
    }
    TWindow::EvCommandEnable(enabler);
}

void TFrameWindow::Destroy(int retVal) {
    TWindow::Destroy(retVal);
}

void TFrameWindow::SetClassName(const std::string& name) {
    ClassName = name;
}

}  // namespace owl
