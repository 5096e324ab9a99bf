/*
 * Implements the window object layer over Qt. Each TWindow owns its child objects, creates a Qt
 * widget on demand and registers a handle through which messages reach WindowProc. Create builds
 * the widget, registers the handle, then runs SetupWindow, which creates the children and
 * transfers data in. Destroy reverses this, destroying children newest first and releasing the
 * handle before the widget is deleted later. Messages go first to handlers added with OnMessage,
 * then to the built-in cases, then to DefWindowProc. Until a widget exists, the enabled, visible
 * and geometry state lives in Attr, and Create applies it.
 */
#include "platform/owl/window.h"

#include "platform/owl/applicat.h"
#include "platform/owl/widgets.h"

#include <QWidget>

#include <algorithm>
#include <cstring>

namespace owl {

using namespace win32;

void TCommandEnabler::Enable(bool enable) {
    // Enable marks the enabler as answered; SetCheck does not, so a check state set alone leaves
    // Handled as it was.
    Enabled = enable;
    Handled = true;
}

void TCommandEnabler::SetCheck(int state) {
    Check = state;
}

void TCommandEnabler::SetText(const std::string&) {}

TWindow::TWindow(TWindow* parent, const char* title, TModule* module)
    : Parent(parent), Module(module), Title(title ? title : "") {
    // Children default to visible child windows and top-level windows to overlapped frames; Create
    // applies WS_VISIBLE and WS_DISABLED from this style.
    Attr.Style = Parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW;
    // The parent takes ownership: its destructor deletes every child still in its list.
    if (Parent)
        Parent->AddChild(this);
}

// A detached window knows its parent but is not in its child list, so the parent never deletes or
// destroys it, and it does not remove itself on destruction.
TWindow::TWindow(TWindow* parent, TDetached) : Parent(parent), Detached(true) {
    Attr.Style = WS_CHILD | WS_VISIBLE;
}

TWindow::~TWindow() {
    // Destroy runs first so that CleanupWindow and the children's Destroy still see the complete
    // tree.
    if (Handle)
        Destroy(0);
    // Each child's destructor calls RemoveChild on this window, which shrinks the list and ends
    // the loop.
    while (!Children.empty())
        delete Children.back();
    if (Parent && !Detached)
        Parent->RemoveChild(this);
}

void TWindow::AddChild(TWindow* child) {
    Children.push_back(child);
}

void TWindow::RemoveChild(TWindow* child) {
    Children.erase(std::remove(Children.begin(), Children.end(), child), Children.end());
}

TWindow* TWindow::FromHandle(HWND hwnd) {
    // The result is null when the handle's target is not a TWindow.
    return dynamic_cast<TWindow*>(WindowFromHandle(hwnd));
}

TApplication* TWindow::GetApplication() const {
    return GetApplicationObject();
}

void TWindow::ForEach(const std::function<void(TWindow&)>& fn) {
    // A copy: the visit may add or remove children.
    std::vector<TWindow*> children = Children;
    for (TWindow* child : children)
        fn(*child);
}

TWindow* TWindow::ChildWithId(int id) const {
    // The first child with the id wins; ids are not checked for duplicates.
    for (TWindow* child : Children) {
        if (child->Attr.Id == id)
            return child;
    }
    return nullptr;
}

std::string TWindow::GetClassName() const {
    return "OWL_Window";
}

QWidget* TWindow::CreateWidget(QWidget* parentWidget) {
    return new TWindowWidget(parentWidget);
}

bool TWindow::Create() {
    // Creating twice does nothing and reports success.
    if (Handle)
        return true;
    // A child cannot be created before its parent has a window.
    if (Parent && !Parent->IsWindow())
        return false;
    QWidget* parentWidget = Parent ? Parent->GetWidget() : nullptr;
    QWidget* widget = CreateWidget(parentWidget);
    if (!widget)
        return false;
    Widget = widget;
    // If Qt deletes the widget by itself, for instance together with its parent, Widget is
    // cleared; comparing against the captured pointer keeps an old widget's destruction from
    // clearing a newer one.
    QObject::connect(widget, &QObject::destroyed, [this, widget] {
        if (Widget == widget)
            Widget = nullptr;
    });
    if (!parentWidget || widget->isWindow())
        widget->setWindowTitle(QString::fromStdString(Title));
    // Geometry is applied only when both width and height are set; otherwise Qt's default size
    // stands.
    if (Attr.W > 0 && Attr.H > 0)
        widget->setGeometry(Attr.X, Attr.Y, Attr.W, Attr.H);
    if (Attr.Style & WS_DISABLED)
        widget->setEnabled(false);
    // The handle is registered before SetupWindow, so the children and the data transfer done
    // there can already send messages to this window.
    Handle = RegisterWindowTarget(*this);
    SetupWindow();
    SetFlag(wfFullyCreated);
    // Destroy clears Handle, so a SetupWindow that destroyed the window makes Create fail.
    if (!Handle)
        return false;  // destroyed while it was set up
    // A child widget is shown or hidden to match WS_VISIBLE; a top-level widget is only ever shown
    // here, and otherwise stays hidden until ShowWindow.
    if (!widget->isWindow() || (Attr.Style & WS_VISIBLE))
        widget->setVisible((Attr.Style & WS_VISIBLE) != 0);
    return true;
}

void TWindow::DetachWidget() {
    if (!Widget)
        return;
    QWidget* widget = Widget;
    Widget = nullptr;
    // Disconnecting first keeps the destroyed handler, which captures this, from running after
    // this object may be gone.
    QObject::disconnect(widget, &QObject::destroyed, nullptr, nullptr);
    widget->hide();
    // Later: the widget may be in the middle of delivering the event that
    // led here.
    widget->deleteLater();
}

void TWindow::Destroy(int) {
    if (!Handle)
        return;
    MarkWindowClosing(Handle);
    CleanupWindow();
    // Children are destroyed newest first, after this window's CleanupWindow but before its handle
    // is released.
    for (auto it = Children.rbegin(); it != Children.rend(); ++it)
        (*it)->Destroy(0);
    HWND hwnd = Handle;
    // Handle is cleared before the release, so a Destroy reached again during it returns at the
    // first test.
    Handle = 0;
    ClearFlag(wfFullyCreated);
    ReleaseWindowHandle(hwnd);
    DetachWidget();
    // Destroying the main window ends the message loop.
    if (IsFlagSet(wfMainWindow))
        PostQuitMessage(0);
}

void TWindow::SetupWindow() {
    // Children are created before TransferData(tdSetData), so data can be set into windows that
    // already exist.
    CreateChildren();
    TransferData(tdSetData);
}

bool TWindow::CreateChildren() {
    bool ok = true;
    ForEach([&](TWindow& child) {
        // A failing child makes the result false, but the remaining children are still created.
        if (!child.IsWindow() && !child.Create())
            ok = false;
    });
    return ok;
}

void TWindow::CleanupWindow() {}

bool TWindow::CanClose() {
    // Only children that have a window are asked, and any refusal stops the close.
    for (TWindow* child : Children) {
        if (child->IsWindow() && !child->CanClose())
            return false;
    }
    return true;
}

void TWindow::CloseWindow(int retVal) {
    if (CanClose()) {
        // Data is read back before Destroy, while the controls still exist.
        TransferData(tdGetData);
        Destroy(retVal);
    }
}

void TWindow::TransferData(TTransferDirection) {}

UINT TWindow::Transfer(void*, TTransferDirection) {
    return 0;
}

std::string TWindow::GetWidgetText() const {
    return Widget ? Widget->windowTitle().toStdString() : Title;
}

void TWindow::SetWidgetText(const std::string& text) {
    Title = text;
    if (Widget)
        Widget->setWindowTitle(QString::fromStdString(text));
}

void TWindow::SetTargetText(const std::string& text) {
    SetWidgetText(text);
}

HWND TWindow::TargetParent() const {
    return Parent ? Parent->Handle : 0;
}

HWND TWindow::TargetChild(int id) const {
    for (TWindow* child : Children) {
        if (child->Attr.Id == id && child->Handle)
            return child->Handle;
    }
    return 0;
}

void TWindow::SetCaption(const std::string& title) {
    SetWidgetText(title);
}

void TWindow::SetWindowText(const std::string& text) {
    SetWidgetText(text);
}

std::string TWindow::GetWindowText() const {
    return GetWidgetText();
}

int TWindow::GetWindowText(char* buffer, int size) const {
    if (!buffer || size <= 0)
        return 0;
    std::string text = GetWidgetText();
    // At most size-1 bytes are copied, and the result is always terminated: with size 5 and the
    // text Hello, the 4 bytes Hell are copied and 4 is returned.
    int n = std::min<int>(int(text.size()), size - 1);
    std::memcpy(buffer, text.data(), size_t(n));
    buffer[n] = '\0';
    return n;
}

int TWindow::GetWindowTextLength() const {
    return int(GetWidgetText().size());
}

bool TWindow::EnableWindow(bool enable) {
    if (!Widget) {
        // Without a widget, the state is kept in Attr.Style for Create to apply; the return value
        // says whether the window was disabled before.
        bool wasDisabled = (Attr.Style & WS_DISABLED) != 0;
        if (enable)
            Attr.Style &= ~WS_DISABLED;
        else
            Attr.Style |= WS_DISABLED;
        return wasDisabled;
    }
    bool wasDisabled = !Widget->isEnabled();
    Widget->setEnabled(enable);
    return wasDisabled;
}

bool TWindow::IsWindowEnabled() const {
    return Widget ? Widget->isEnabled() : (Attr.Style & WS_DISABLED) == 0;
}

bool TWindow::ShowWindow(int cmdShow) {
    if (!Handle) {
        // Before creation only WS_VISIBLE is recorded, and any cmdShow other than SW_HIDE counts
        // as show; the return value says whether the window was visible before.
        bool wasVisible = (Attr.Style & WS_VISIBLE) != 0;
        if (cmdShow == SW_HIDE)
            Attr.Style &= ~WS_VISIBLE;
        else
            Attr.Style |= WS_VISIBLE;
        return wasVisible;
    }
    return win32::ShowWindow(Handle, cmdShow) != FALSE;
}

bool TWindow::IsIconic() const {
    return win32::IsIconic(Handle) != FALSE;
}

bool TWindow::IsWindowVisible() const {
    return Widget && Widget->isVisible();
}

void TWindow::SetFocus() {
    if (Widget)
        Widget->setFocus(Qt::OtherFocusReason);
}

bool TWindow::SetForegroundWindow() {
    return win32::SetForegroundWindow(Handle) != FALSE;
}

void TWindow::MoveWindow(int x, int y, int width, int height, bool) {
    // Attr keeps the geometry so that a window created later gets it.
    Attr.X = x;
    Attr.Y = y;
    Attr.W = width;
    Attr.H = height;
    if (Widget)
        Widget->setGeometry(x, y, width, height);
}

void TWindow::Invalidate() {
    if (Widget)
        Widget->update();
}

void TWindow::UpdateWindow() {
    if (Widget)
        Widget->repaint();
}

HWND TWindow::GetDlgItem(int id) const {
    return TargetChild(id);
}

UINT TWindow::IsDlgButtonChecked(int id) const {
    return win32::IsDlgButtonChecked(Handle, id);
}

void TWindow::CheckDlgButton(int id, UINT check) {
    win32::CheckDlgButton(Handle, id, check);
}

void TWindow::SetDlgItemText(int id, const std::string& text) {
    win32::SetWindowText(GetDlgItem(id), text);
}

std::string TWindow::GetDlgItemText(int id) const {
    return win32::GetWindowText(GetDlgItem(id));
}

LRESULT TWindow::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return win32::SendMessage(Handle, msg, wParam, lParam);
}

bool TWindow::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return win32::PostMessage(Handle, msg, wParam, lParam) != FALSE;
}

UINT_PTR TWindow::SetTimer(UINT_PTR timerId, UINT elapseMs) {
    return win32::SetTimer(Handle, timerId, elapseMs);
}

bool TWindow::KillTimer(UINT_PTR timerId) {
    return win32::KillTimer(Handle, timerId) != FALSE;
}

int TWindow::MessageBox(const std::string& text, const std::string& caption, UINT type) {
    std::string title = caption;
    // An empty caption falls back to the application's name.
    if (title.empty() && GetApplication())
        title = GetApplication()->GetName();
    return win32::MessageBox(Handle, text, title, type);
}

void TWindow::OnMessage(UINT msg, TMessageHandler handler) {
    // Entries are appended and DispatchTable searches newest first, so a later handler for the
    // same message overrides an earlier one.
    MessageTable.push_back({msg, std::move(handler)});
}

void TWindow::OnCommand(int id, std::function<void()> handler) {
    CommandTable.push_back({id, 0, false, std::move(handler)});
    // Clearing the index makes EvCommandEnable rebuild it on its next call.
    EnableRows.clear();
}

void TWindow::OnCommandEnable(int id, std::function<void(TCommandEnabler&)> enabler) {
    EnablerTable.push_back({id, std::move(enabler)});
    EnableRows.clear();
}

void TWindow::OnNotify(int id, UINT notifyCode, std::function<void()> handler) {
    // Notify entries never enter the enable index, so the index stays valid without being cleared.
    CommandTable.push_back({id, notifyCode, true, std::move(handler)});
}

bool TWindow::DispatchTable(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    for (auto it = MessageTable.rbegin(); it != MessageTable.rend(); ++it) {
        if (it->Msg == msg) {
            // A copy: the handler may add entries.
            TMessageHandler handler = it->Handler;
            result = handler(wParam, lParam);
            return true;
        }
    }
    return false;
}

LRESULT TWindow::ReceiveMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return WindowProc(msg, wParam, lParam);
}

LRESULT TWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The message is stacked so that DefaultProcessing, called from inside a handler, can pass on
    // the message being handled; the guard pops it on every return, including returns from nested
    // messages.
    CurrentMessages.push_back({msg, wParam, lParam});
    struct Pop {
        std::vector<TCurrentMessage>& stack;
        ~Pop() { stack.pop_back(); }
    } pop{CurrentMessages};

    LRESULT result = 0;
    // A handler registered with OnMessage takes the message entirely, skipping the built-in cases
    // and DefWindowProc.
    if (DispatchTable(msg, wParam, lParam, result))
        return result;
    switch (msg) {
        case WM_COMMAND:
            // A command nobody handles falls through to DefWindowProc.
            if (EvCommand(LOWORD(wParam), HWND(lParam), HIWORD(wParam)))
                return 0;
            break;
        case WM_TIMER:
            EvTimer(UINT(wParam));
            return 0;
        case WM_CLOSE:
            EvClose();
            return 0;
        case WM_HELP:
            if (lParam)
                EvHelp(*reinterpret_cast<const HELPINFO*>(lParam));
            // WM_HELP always reports handled to its sender; EvHelp's default passes it to
            // DefWindowProc, which forwards it to the parent.
            return TRUE;
        case WM_SIZE:
            EvSize(UINT(wParam), LOWORD(WPARAM(lParam)), HIWORD(WPARAM(lParam)));
            return 0;
        default:
            break;
    }
    return DefWindowProc(msg, wParam, lParam);
}

LRESULT TWindow::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SYSCOMMAND:
            // The low four bits of a system command are masked off before the comparison.
            if ((wParam & 0xFFF0) == SC_CLOSE)
                EvClose();
            return 0;
        case WM_SETTEXT:
            SetWidgetText(lParam ? reinterpret_cast<const char*>(lParam) : "");
            return TRUE;
        case WM_GETTEXT:
            // For WM_GETTEXT, wParam is the buffer size and lParam the buffer.
            return GetWindowText(reinterpret_cast<char*>(lParam), int(wParam));
        case WM_GETTEXTLENGTH:
            return GetWindowTextLength();
        case WM_HELP:
            // Help that a control does not answer goes to its parent.
            if (Parent && Parent->Handle)
                return win32::SendMessage(Parent->Handle, msg, wParam, lParam);
            return 0;
        default:
            return 0;
    }
}

LRESULT TWindow::DefaultProcessing() {
    if (CurrentMessages.empty())
        return 0;
    TCurrentMessage current = CurrentMessages.back();
    // The entry is copied before the call, because messages sent during DefWindowProc push onto
    // and pop from the same stack.
    return DefWindowProc(current.Msg, current.WParam, current.LParam);
}

bool TWindow::EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) {
    for (auto it = CommandTable.rbegin(); it != CommandTable.rend(); ++it) {
        // Notify entries must match both the id and the notification code, and they win over plain
        // commands with the same id.
        if (it->IsNotify && UINT(it->Id) == id && it->NotifyCode == notifyCode) {
            // The handler is copied because it may register entries, which can reallocate
            // CommandTable.
            auto handler = it->Handler;
            handler();
            return true;
        }
    }
    // Menu items, accelerators and buttons (BN_CLICKED) are commands.
    if (notifyCode == BN_CLICKED || (hWndCtl == 0 && notifyCode == 1)) {
        for (auto it = CommandTable.rbegin(); it != CommandTable.rend(); ++it) {
            if (!it->IsNotify && UINT(it->Id) == id) {
                auto handler = it->Handler;
                handler();
                return true;
            }
        }
    }
    return false;
}

void TWindow::EvCommandEnable(TCommandEnabler& enabler) {
    // Asked for every tool-bar button twice a second: the rows are found
    // through an index made once, not by walking the tables each time.
    if (EnableRows.empty()) {
        // Plain commands are indexed first so that an enabler for the same id overwrites them;
        // among several enablers for one id, the last registered wins.
        for (const TCommandEntry& entry : CommandTable)
            if (!entry.IsNotify)
                EnableRows[entry.Id] = kPlainCommand;
        for (std::size_t row = 0; row < EnablerTable.size(); ++row)
            EnableRows[EnablerTable[row].Id] = int(row);
    }
    auto found = EnableRows.find(enabler.GetId());
    // For an id with neither a command nor an enabler, the enabler is left untouched and Handled
    // keeps its value.
    if (found == EnableRows.end())
        return;
    if (found->second == kPlainCommand) {
        // A command that has a handler but no enabler is enabled.
        enabler.Enable(true);
        return;
    }
    // A copy: the enabler may add entries.
    auto fn = EnablerTable[std::size_t(found->second)].Enabler;
    fn(enabler);
}

void TWindow::EvTimer(UINT) {
    // Timers go to DefWindowProc unless a subclass handles them; for WM_TIMER this does nothing
    // more.
    DefaultProcessing();
}

void TWindow::EvClose() {
    // CloseWindow uses its default return value and asks CanClose before anything is destroyed.
    CloseWindow();
}

void TWindow::EvHelp(const HELPINFO&) {
    DefaultProcessing();
}

void TWindow::EvSize(UINT, int, int) {}

void TWindow::NotifyParent(UINT notifyCode) {
    // Sent only when both the parent and this window have handles; the notification travels as
    // WM_COMMAND carrying this window's id and handle, as a control's would.
    if (Parent && Parent->Handle && Handle)
        win32::SendMessage(Parent->Handle, WM_COMMAND, MAKEWPARAM(WORD(Attr.Id), WORD(notifyCode)),
                           LPARAM(Handle));
}

}  // namespace owl
