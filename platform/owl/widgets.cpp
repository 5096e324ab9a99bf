/*
 * Turns Qt widget events into messages for the window behind each widget, so the window's own
 * handlers decide what happens. A close box, a resize, a state change, F1, Return and the dialog's
 * accept or reject each become a SendMessage call to the handle found for the widget. When a
 * widget has no handle, close events are accepted outright and the other events send nothing.
 * Dialogs turn accept and reject into WM_COMMAND with IDOK or IDCANCEL, as if those buttons had
 * been clicked.
 */
#include "platform/owl/widgets.h"

#include "platform/win32/help_viewer.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>

namespace owl {
namespace {

using namespace win32;

// Ignoring the Qt event keeps the widget open, so only the WM_CLOSE handler can destroy it; a
// widget with no handle behind it closes the plain Qt way.
void SendClose(QWidget* widget, QCloseEvent* event) {
    HWND hwnd = HandleFromWidget(widget);
    if (!hwnd) {
        event->accept();
        return;
    }
    // The window decides: its WM_CLOSE handler destroys it or not.
    event->ignore();
    SendMessage(hwnd, WM_CLOSE, 0, 0);
}

// WM_SIZE packs the width into the low word and the height into the high word of lParam, so each
// size is cut to 16 bits.
void SendSize(QWidget* widget, WPARAM kind) {
    if (HWND hwnd = HandleFromWidget(widget))
        SendMessage(hwnd, WM_SIZE, kind, MAKELPARAM(WORD(widget->width()), WORD(widget->height())));
}

}  // namespace

void SendHelpRequest(QWidget* widget) {
    HWND window = HandleFromWidget(widget->window());
    if (!window)
        return;
    HELPINFO info;
    QWidget* focus = QApplication::focusWidget();
    // The focus widget counts only when it sits in the same top-level window; otherwise the help
    // names the window itself with control id 0.
    HWND control = focus && focus->window() == widget->window() ? HandleFromWidget(focus) : 0;
    info.hItemHandle = control ? control : window;
    info.iCtrlId = control && control != window ? GetDlgCtrlID(control) : 0;
    NoteHelpItem(info.hItemHandle);
    SendMessage(window, WM_HELP, 0, LPARAM(&info));
}

void TWindowWidget::closeEvent(QCloseEvent* event) {
    SendClose(this, event);
}

void TWindowWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only top-level plain windows report their size; child widgets send no WM_SIZE.
    if (!parentWidget())
        SendSize(this, SIZE_RESTORED);
}

TDialogWidget::TDialogWidget(QWidget* parent) : QDialog(parent) {
    // The WindowShortcut context makes F1 work anywhere inside the dialog, not only on the dialog
    // widget itself.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    QObject::connect(help, &QShortcut::activated, this, [this] { SendHelpRequest(this); });
}

void TDialogWidget::accept() {
    // Routed through WM_COMMAND so that the dialog's IDOK handler, not QDialog, decides whether
    // the dialog closes.
    if (HWND hwnd = HandleFromWidget(this))
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(WORD(IDOK), BN_CLICKED), 0);
}

void TDialogWidget::reject() {
    if (HWND hwnd = HandleFromWidget(this))
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(WORD(IDCANCEL), BN_CLICKED), 0);
}

void TDialogWidget::closeEvent(QCloseEvent* event) {
    SendClose(this, event);
}

void TDialogWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A plain-text editor needs Return for new lines, so the key is passed on instead of
        // pressing a button.
        if (qobject_cast<QPlainTextEdit*>(QApplication::focusWidget())) {
            event->ignore();
            return;
        }
        // The default push button, else the focus button, else OK.
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isEnabled() && button->isVisible()) {
                button->click();
                return;
            }
        }
        if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget())) {
            button->click();
            return;
        }
        // With no usable default button and no focused push button, Return acts as OK by sending
        // IDOK through accept.
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrameWidget::closeEvent(QCloseEvent* event) {
    // A frame's close box is the system command, as on the original
    // platform; WM_CLOSE itself is what a program posts to close the window.
    HWND hwnd = HandleFromWidget(this);
    if (!hwnd) {
        event->accept();
        return;
    }
    event->ignore();
    SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void TFrameWidget::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // Minimised is tested before maximised, so a state carrying both flags reports
        // SIZE_MINIMIZED.
        if (windowState() & Qt::WindowMinimized)
            SendSize(this, SIZE_MINIMIZED);
        else if (windowState() & Qt::WindowMaximized)
            SendSize(this, SIZE_MAXIMIZED);
        else
            SendSize(this, SIZE_RESTORED);
    }
}

void TFrameWidget::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Unlike TWindowWidget, a frame reports every resize, and always as SIZE_RESTORED whatever its
    // window state.
    SendSize(this, SIZE_RESTORED);
}

}  // namespace owl
