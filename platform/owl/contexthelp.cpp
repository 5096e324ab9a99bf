/*
 * Turns Qt's what's-this mode, entered from the caption's help button, into a WM_HELP message.
 * EnableContextHelp installs one filter, owned by the window widget, on every child widget that
 * exists at the call. When the user clicks a child, the filter leaves the mode and sends WM_HELP
 * to the window, naming the clicked control's handle and id.
 */
#include "platform/owl/contexthelp.h"

#include "platform/owl/window.h"
#include "platform/win32/help_viewer.h"
#include "platform/win32/window.h"

#include <QEvent>
#include <QWhatsThis>
#include <QWidget>

namespace owl {

using namespace win32;

namespace {

// Turns the "what's this" click on a child into WM_HELP for its window.
class TContextHelpFilter : public QObject {
public:
    explicit TContextHelpFilter(QWidget* window) : QObject(window), Window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Accepting the query makes Qt treat every filtered child as having help, so the click
        // reaches the filter.
        if (event->type() == QEvent::QueryWhatsThis) {
            event->accept();
            return true;
        }
        if (event->type() != QEvent::WhatsThis)
            return QObject::eventFilter(watched, event);
        QWhatsThis::leaveWhatsThisMode();
        HWND window = HandleFromWidget(Window);
        auto* widget = qobject_cast<QWidget*>(watched);
        HWND control = widget ? HandleFromWidget(widget) : 0;
        if (window) {
            HELPINFO info;
            info.hItemHandle = control ? control : window;
            // A widget without a handle of its own falls back to the window, and its id is 0.
            info.iCtrlId = control && control != window ? GetDlgCtrlID(control) : 0;
            NoteHelpItem(info.hItemHandle);
            // SendMessage returns only after the help is handled, so the HELPINFO on the stack
            // stays valid throughout.
            SendMessage(window, WM_HELP, 0, LPARAM(&info));
        }
        return true;
    }

private:
    QWidget* Window;
};

}  // namespace

void EnableContextHelp(TWindow& window) {
    QWidget* widget = window.GetWidget();
    if (!widget)
        return;
    widget->setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    auto* filter = new TContextHelpFilter(widget);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(filter);
}

}  // namespace owl
