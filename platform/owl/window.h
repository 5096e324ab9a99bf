#pragma once

#include "platform/win32/messages.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/types.h"
#include "platform/win32/window.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QWidget;

// ObjectWindows on Qt: a TWindow is an object that may have an interface
// element (a Qt widget with a window handle) between Create and Destroy.
// Messages reach it through its response table, which holds handlers per
// message, per command id (with enablers) and per control notification.
namespace owl {

using win32::BOOL;
using win32::DWORD;
using win32::HWND;
using win32::LPARAM;
using win32::LRESULT;
using win32::UINT;
using win32::UINT_PTR;
using win32::WPARAM;

class TApplication;
class TModule;

enum TTransferDirection { tdGetData = 0, tdSetData = 1, tdSizeData = 2 };

// Window flags.
enum TWindowFlag : unsigned {
    wfAlias = 0x0001,
    wfAutoCreate = 0x0002,
    wfFromResource = 0x0004,
    wfShrinkToClient = 0x0008,
    wfMainWindow = 0x0010,
    wfTransfer = 0x0040,
    wfFullyCreated = 0x0800,
};

struct TWindowAttr {
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0;
    int Y = 0;
    int W = 0;
    int H = 0;
    int Id = 0;
};

// Asks the owner of a command whether it is enabled and checked; menu items
// and tool-bar buttons derive their own to show the answer.
class TCommandEnabler {
public:
    enum TCheckState { Unchecked = 0, Checked = 1, Indeterminate = 2 };

    explicit TCommandEnabler(int id, HWND receiver = 0) : Id(id), Receiver(receiver) {}
    virtual ~TCommandEnabler() = default;

    int GetId() const { return Id; }
    HWND GetReceiver() const { return Receiver; }
    virtual void Enable(bool enable = true);
    virtual void SetCheck(int state);
    virtual void SetText(const std::string& text);

    bool GetEnabled() const { return Enabled; }
    int GetCheck() const { return Check; }
    bool GetHandled() const { return Handled; }

protected:
    int Id;
    HWND Receiver;
    bool Enabled = true;
    int Check = Unchecked;
    bool Handled = false;
};

class TWindow : public win32::WindowTarget {
public:
    explicit TWindow(TWindow* parent, const char* title = nullptr, TModule* module = nullptr);
    // Deletes the child objects it still has (a parent owns its children).
    ~TWindow() override;
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    // Creates the interface element, then its children, then SetupWindow.
    virtual bool Create();
    // Destroys the interface element (children first); the object remains.
    virtual void Destroy(int retVal = 0);
    // Creates the child elements and transfers data into them (tdSetData).
    virtual void SetupWindow();
    // Called just before the element is destroyed.
    virtual void CleanupWindow();
    // True when every child can close too.
    virtual bool CanClose();
    // When CanClose: TransferData(tdGetData), then Destroy(retVal).
    virtual void CloseWindow(int retVal = 0);

    bool IsWindow() const { return Handle != 0; }
    HWND GetHandle() const { return Handle; }
    operator HWND() const { return Handle; }
    // The Qt widget behind the window, for window kinds of the platform layer.
    QWidget* GetWidget() const { return Widget; }
    // The TWindow whose element is this handle, or null.
    static TWindow* FromHandle(HWND hwnd);

    TWindow* GetParent() const { return Parent; }
    TApplication* GetApplication() const;
    TModule* GetModule() const { return Module; }
    const std::vector<TWindow*>& GetChildren() const { return Children; }
    // Visits the children in creation order.
    void ForEach(const std::function<void(TWindow&)>& fn);
    TWindow* ChildWithId(int id) const;
    int GetId() const { return Attr.Id; }

    void SetFlag(unsigned mask) { Flags |= mask; }
    void ClearFlag(unsigned mask) { Flags &= ~mask; }
    bool IsFlagSet(unsigned mask) const { return (Flags & mask) != 0; }
    void EnableTransfer() { SetFlag(wfTransfer); }
    void DisableTransfer() { ClearFlag(wfTransfer); }

    // The window class name (GetClassName of its handle).
    virtual std::string GetClassName() const;

    // Operations on the element (no effect before Create).
    void SetCaption(const std::string& title);
    const std::string& GetCaption() const { return Title; }
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    int GetWindowText(char* buffer, int size) const;
    int GetWindowTextLength() const;
    bool EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    bool ShowWindow(int cmdShow);
    bool IsWindowVisible() const;
    bool IsIconic() const;
    void SetFocus();
    bool SetForegroundWindow();
    void MoveWindow(int x, int y, int width, int height, bool repaint = true);
    void Invalidate();
    void UpdateWindow();
    HWND GetDlgItem(int id) const;
    UINT IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, UINT check);
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;

    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    UINT_PTR SetTimer(UINT_PTR timerId, UINT elapseMs);
    bool KillTimer(UINT_PTR timerId);
    int MessageBox(const std::string& text, const std::string& caption = std::string(),
                   UINT type = win32::MB_OK);

    // Message dispatch: the response table (newest entry first), then the
    // virtual handlers below, then DefWindowProc.
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Inside a handler: the default processing of the message being handled.
    LRESULT DefaultProcessing();

    // WM_COMMAND: notification handlers for (id, code), then for menu and
    // button commands the command handlers. Returns whether one ran.
    virtual bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode);
    // Asks the command's enabler; a frame asks its client first.
    virtual void EvCommandEnable(TCommandEnabler& enabler);
    virtual void EvTimer(UINT timerId);
    // WM_CLOSE: CloseWindow().
    virtual void EvClose();
    // WM_HELP (F1 on the window or one of its controls).
    virtual void EvHelp(const win32::HELPINFO& info);
    virtual void EvSize(UINT sizeType, int width, int height);

    // Moves data between the window's controls and their stores.
    virtual void TransferData(TTransferDirection direction);
    // A control's own transfer of its data (a string, TComboBoxData, ...).
    virtual UINT Transfer(void* buffer, TTransferDirection direction);

    TWindowAttr Attr;

protected:
    using TMessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
    // Response table entries; an entry added later (by a derived class)
    // takes precedence over an earlier one for the same key.
    void OnMessage(UINT msg, TMessageHandler handler);
    void OnCommand(int id, std::function<void()> handler);
    void OnCommandEnable(int id, std::function<void(TCommandEnabler&)> enabler);
    void OnNotify(int id, UINT notifyCode, std::function<void()> handler);

    // The Qt widget for this window kind; parentWidget is the parent's widget
    // or null. Kinds of window override it; the base makes a plain widget.
    virtual QWidget* CreateWidget(QWidget* parentWidget);
    // Creates the elements of the children (SetupWindow calls it).
    virtual bool CreateChildren();
    // Text and check state of the element, per window kind.
    virtual std::string GetWidgetText() const;
    virtual void SetWidgetText(const std::string& text);
    virtual UINT GetWidgetCheck() const { return win32::BST_UNCHECKED; }
    virtual void SetWidgetCheck(UINT) {}

    // For windows that are not children of their parent's list (template
    // controls of a dialog without an object of their own).
    struct TDetached {};
    TWindow(TWindow* parent, TDetached);

    void AddChild(TWindow* child);
    void RemoveChild(TWindow* child);
    // Sends a control notification (WM_COMMAND) to the parent.
    void NotifyParent(UINT notifyCode);

    TWindow* Parent = nullptr;
    TModule* Module = nullptr;
    std::string Title;
    unsigned Flags = 0;
    HWND Handle = 0;
    QWidget* Widget = nullptr;
    std::vector<TWindow*> Children;

private:
    // WindowTarget
    LRESULT ReceiveMessage(UINT msg, WPARAM wParam, LPARAM lParam) final;
    QWidget* TargetWidget() const final { return Widget; }
    std::string TargetClassName() const final { return GetClassName(); }
    std::string TargetText() const final { return GetWidgetText(); }
    void SetTargetText(const std::string& text) final;
    int TargetId() const final { return Attr.Id; }
    HWND TargetParent() const final;
    HWND TargetChild(int id) const final;
    UINT TargetCheck() const final { return GetWidgetCheck(); }
    void SetTargetCheck(UINT state) final { SetWidgetCheck(state); }
    void DestroyTarget() final { Destroy(0); }

    bool DispatchTable(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void DetachWidget();

    struct TMessageEntry {
        UINT Msg;
        TMessageHandler Handler;
    };
    struct TCommandEntry {
        int Id;
        UINT NotifyCode;
        bool IsNotify;
        std::function<void()> Handler;
    };
    struct TEnablerEntry {
        int Id;
        std::function<void(TCommandEnabler&)> Enabler;
    };
    std::vector<TMessageEntry> MessageTable;
    std::vector<TCommandEntry> CommandTable;
    std::vector<TEnablerEntry> EnablerTable;
    // Command id to its last enabler's row, or kPlainCommand for a command
    // without one; made when first asked, emptied when a row is added.
    static constexpr int kPlainCommand = -1;
    std::unordered_map<int, int> EnableRows;
    bool Detached = false;

    struct TCurrentMessage {
        UINT Msg;
        WPARAM WParam;
        LPARAM LParam;
    };
    std::vector<TCurrentMessage> CurrentMessages;

    friend class TDialog;
    friend class TFrameWindow;
};

}  // namespace owl
