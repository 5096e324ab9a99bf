/*
 * Lays a Qt main window out as a decorated frame: tool bars go into the main window's tool bar
 * areas, and the client and every other decoration are stacked in one vertical body widget set as
 * the central widget. Menu, accelerator and placement calls made before the main window widget
 * exists are only stored, and CreateChildren applies them all once it does. Menu items and
 * accelerators reach the frame as WM_COMMAND sent to its own handle. The frame's enabler decides
 * menu item states and whether an accelerator runs at all. While context-help mode is on,
 * EvCommand hands the next command to the help callback instead of running it.
 */
#include "platform/owl/decframe.h"

#include "platform/owl/gadgets.h"
#include "platform/owl/popupmenu.h"
#include "platform/win32/window.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>

namespace owl {

namespace {

// Maps a virtual-key code to a Qt key, e.g. 0x71 gives Key_F1 + 1 = Key_F2. Letters keep their
// value because Qt's letter keys share those codes. Anything else gives Key_unknown, which
// BuildAccelerators skips.
Qt::Key KeyOf(int vk) {
    if (vk >= 0x70 && vk <= 0x7B)
        return Qt::Key(Qt::Key_F1 + (vk - 0x70));
    switch (vk) {
        case 0x2D:
            return Qt::Key_Insert;
        case 0x2E:
            return Qt::Key_Delete;
        case 0x0D:
            return Qt::Key_Return;
        case 0x1B:
            return Qt::Key_Escape;
        default:
            return vk >= 'A' && vk <= 'Z' ? Qt::Key(vk) : Qt::Key_unknown;
    }
}

// F1 over an open menu: help for the highlighted item.
class TMenuHelpFilter : public QObject {
public:
    TMenuHelpFilter(QMenu* menu, std::function<void(int)> help)
        : QObject(menu), Menu(menu), Help(std::move(help)) {}

    // F1 is swallowed even with no usable item highlighted. The menu is closed before Help runs,
    // so the help shows with the menu gone.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress ||
            static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1)
            return false;
        QAction* action = Menu->activeAction();
        if (!action || action->menu() || action->isSeparator())
            return true;
        const int id = action->data().toInt();
        Menu->close();
        Help(id);
        return true;
    }

private:
    QMenu* Menu;
    std::function<void(int)> Help;
};

}  // namespace

TDecoratedFrame::TDecoratedFrame(TWindow* parent, const char* title, TWindow* clientWnd,
                                 bool trackMenuSelection, TModule* module)
    : TFrameWindow(parent, title, clientWnd, false, module),
      TrackMenuSelection(trackMenuSelection) {}

// The decoration is always recorded; before CreateChildren has made Body, CreateChildren places it
// later from this list.
void TDecoratedFrame::Insert(TWindow& decoration, TLocation location) {
    Decorations.push_back({&decoration, location});
    if (Body)
        Place(decoration, location);
}

// The menu bar is built now only if the main window exists; otherwise CreateChildren builds it.
void TDecoratedFrame::AssignMenu(TMenu& menu) {
    Menu = &menu;
    if (GetMainWindowWidget())
        BuildMenuBar();
}

void TDecoratedFrame::SetAccelerators(const std::vector<std::pair<int, int>>& keyToCommand) {
    Accelerators = keyToCommand;
    if (GetMainWindowWidget())
        BuildAccelerators();
}

// Both sizes go into one QIcon so Qt can pick per use; an empty picture is skipped. The icon is
// applied only when a widget already exists.
void TDecoratedFrame::SetIcons(const TPicture& large, const TPicture& small) {
    QIcon icon;
    if (!large.IsEmpty())
        icon.addPixmap(PictureToPixmap(large));
    if (!small.IsEmpty())
        icon.addPixmap(PictureToPixmap(small));
    if (QWidget* w = GetWidget())
        w->setWindowIcon(icon);
}

void TDecoratedFrame::SetHintSource(std::function<std::string(int)> hints,
                                    std::function<void(const std::string&)> show,
                                    std::function<void()> end) {
    Hints = std::move(hints);
    ShowHint = std::move(show);
    EndHint = std::move(end);
}

// Converts Qt's width and height to an exclusive right and bottom, e.g. left 10 and width 200 give
// right 210. Without a widget the result is an all-zero RECT.
win32::RECT TDecoratedFrame::GetPlacement() const {
    QWidget* w = GetWidget();
    if (!w)
        return {};
    QRect r = w->geometry();
    return win32::RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void TDecoratedFrame::SetPlacement(const win32::RECT& rect) {
    if (QWidget* w = GetWidget())
        w->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Asks EvCommandEnable through a fresh enabler; the check state is written only when the caller
// passes a pointer.
bool TDecoratedFrame::IsCommandEnabled(int id, int* check) {
    TCommandEnabler enabler(id, GetHandle());
    EvCommandEnable(enabler);
    if (check)
        *check = enabler.GetCheck();
    return enabler.GetEnabled();
}

// The command is sent with no control handle and notify code 0, as a menu command is.
bool TDecoratedFrame::RouteCommand(int id) {
    if (!IsCommandEnabled(id))
        return false;
    win32::SendMessage(GetHandle(), win32::WM_COMMAND, win32::WPARAM(id), 0);
    return true;
}

void TDecoratedFrame::SetContextHelp(std::function<void(int id)> help) {
    // Filters are installed only for the first callback set after the menu bar exists. Later calls
    // just replace ContextHelp, which the installed filters read at each F1.
    const bool first = !ContextHelp;
    ContextHelp = std::move(help);
    if (first && Menu && GetMainWindowWidget())
        InstallMenuHelp();
}

// Only menus directly on the menu bar get a filter; each filter is parented to its menu and goes
// away with it.
void TDecoratedFrame::InstallMenuHelp() {
    QMainWindow* main = GetMainWindowWidget();
    for (QAction* top : main->menuBar()->actions())
        if (QMenu* menu = top->menu())
            menu->installEventFilter(new TMenuHelpFilter(menu, [this](int id) {
                if (ContextHelp)
                    ContextHelp(id);
            }));
}

// The guard keeps one setOverrideCursor per restoreOverrideCursor; Qt stacks override cursors, so
// a second push would leave the help cursor on after leaving.
void TDecoratedFrame::EnterContextHelpMode() {
    if (!ContextHelp || ContextHelpMode)
        return;
    ContextHelpMode = true;
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
    if (LeaveHelpKey)
        LeaveHelpKey->setEnabled(true);
}

void TDecoratedFrame::LeaveContextHelpMode() {
    if (!ContextHelpMode)
        return;
    ContextHelpMode = false;
    QApplication::restoreOverrideCursor();
    if (LeaveHelpKey)
        LeaveHelpKey->setEnabled(false);
}

bool TDecoratedFrame::EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) {
    // A command chosen in context-help mode asks for its help instead.
    if (ContextHelpMode && (hWndCtl == 0 || notifyCode == win32::BN_CLICKED)) {
        LeaveContextHelpMode();
        ContextHelp(int(id));
        return true;
    }
    return TFrameWindow::EvCommand(id, hWndCtl, notifyCode);
}

bool TDecoratedFrame::CreateChildren() {
    if (!TFrameWindow::CreateChildren())
        return false;
    QMainWindow* main = GetMainWindowWidget();
    if (!main)
        return true;
    // The client and the bars above and below it share the central area.
    QWidget* client = main->takeCentralWidget();
    // The client comes from the base's central widget, or else from the client window directly.
    if (!client && GetClientWindow())
        client = GetClientWindow()->GetWidget();
    Body = new QWidget(main);
    BodyLayout = new QVBoxLayout(Body);
    BodyLayout->setContentsMargins(0, 0, 0, 0);
    BodyLayout->setSpacing(1);
    if (client) {
        client->setParent(Body);
        // Stretch 1 gives the client all space the decorations leave.
        BodyLayout->addWidget(client, 1);
        client->show();
    }
    main->setCentralWidget(Body);
    for (auto& d : Decorations)
        Place(*d.Window, d.Location);
    if (Menu)
        BuildMenuBar();
    BuildAccelerators();
    return true;
}

// Non-tool-bar decorations at Top are inserted at TopCount, so they stay above the client in
// insertion order. For example, two Top bars take indices 0 and 1 and push the client to 2. Every
// other location is appended below the client.
void TDecoratedFrame::Place(TWindow& decoration, TLocation location) {
    QMainWindow* main = GetMainWindowWidget();
    QWidget* w = decoration.GetWidget();
    if (!main || !w)
        return;
    if (auto* bar = qobject_cast<QToolBar*>(w)) {
        Qt::ToolBarArea area = location == Top      ? Qt::TopToolBarArea
                               : location == Bottom ? Qt::BottomToolBarArea
                               : location == Left   ? Qt::LeftToolBarArea
                                                    : Qt::RightToolBarArea;
        main->addToolBar(area, bar);
        bar->show();
        return;
    }
    w->setParent(Body);
    if (location == Top)
        BodyLayout->insertWidget(TopCount++, w);
    else
        BodyLayout->addWidget(w);
    w->show();
}

void TDecoratedFrame::BuildMenuBar() {
    QMainWindow* main = GetMainWindowWidget();
    if (!main || !Menu)
        return;
    HWND self = GetHandle();
    auto enablers = [this](int id, bool& enabled, int& check) {
        TCommandEnabler enabler(id, GetHandle());
        EvCommandEnable(enabler);
        enabled = enabler.GetEnabled();
        // Items whose enabler says nothing about the check keep their mark.
        if (enabler.GetHandled() || enabler.GetCheck() != TCommandEnabler::Unchecked)
            check = enabler.GetCheck() == TCommandEnabler::Checked ? 1 : 0;
    };
    for (int i = 0; i < Menu->GetMenuItemCount(); ++i)
        if (TMenu* popup = Menu->GetSubMenu(i))
            popup->SetEnablerSource(enablers);
    // Items send their command without asking the enabler here; the enabler source set above
    // decides item states when the menus are filled.
    Menu->FillMenuBar(main->menuBar(), [self](int id) {
        win32::SendMessage(self, win32::WM_COMMAND, win32::WPARAM(id), 0);
    });
    if (ContextHelp)
        InstallMenuHelp();
    // Hover hints need tracking on plus both a hint source and a show function; the hint is looked
    // up by the id in the action's data.
    if (TrackMenuSelection && Hints && ShowHint) {
        for (QAction* top : main->menuBar()->actions()) {
            QMenu* menu = top->menu();
            if (!menu)
                continue;
            QObject::connect(menu, &QMenu::hovered, menu, [this](QAction* action) {
                ShowHint(Hints(action->data().toInt()));
            });
            QObject::connect(menu, &QMenu::aboutToHide, menu, [this] {
                if (EndHint)
                    EndHint();
            });
        }
    }
}

void TDecoratedFrame::BuildAccelerators() {
    QMainWindow* main = GetMainWindowWidget();
    if (!main)
        return;
    // Each accelerator runs through RouteCommand, so a disabled command does nothing.
    for (auto [vk, id] : Accelerators) {
        Qt::Key key = KeyOf(vk);
        if (key == Qt::Key_unknown)
            continue;
        auto* shortcut = new QShortcut(QKeySequence(key), main);
        int command = id;
        QObject::connect(shortcut, &QShortcut::activated, main,
                         [this, command] { RouteCommand(command); });
    }
    // Shift+F1 is always bound; EnterContextHelpMode ignores it when no help callback is set.
    auto* enter = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1), main);
    QObject::connect(enter, &QShortcut::activated, main, [this] { EnterContextHelpMode(); });
    // Esc belongs to the mode only while it lasts (the tree's label edits use it).
    LeaveHelpKey = new QShortcut(QKeySequence(Qt::Key_Escape), main);
    LeaveHelpKey->setEnabled(ContextHelpMode);
    QObject::connect(LeaveHelpKey, &QShortcut::activated, main, [this] { LeaveContextHelpMode(); });
}

// Docking just forwards to the frame's Insert, so the bar follows the same placement rules.
void THarbor::Insert(TDockableControlBar& bar, TDecoratedFrame::TLocation location) {
    Frame.Insert(bar, location);
}

}  // namespace owl
