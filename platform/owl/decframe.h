#pragma once

#include "platform/owl/appimage.h"
#include "platform/owl/framewin.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QShortcut;
class QVBoxLayout;

// A frame with decorations: the menu bar, docked tool bars and status bars
// around the client. It routes every command through its enabler first:
// before a menu shows, before an accelerator or a button acts.
namespace owl {

class TMenu;
class TDockableControlBar;

class TDecoratedFrame : public TFrameWindow {
public:
    enum TLocation { Top, Bottom, Left, Right };

    TDecoratedFrame(TWindow* parent, const char* title, TWindow* clientWnd,
                    bool trackMenuSelection = false, TModule* module = nullptr);

    // The decoration must be a child window of the frame.
    void Insert(TWindow& decoration, TLocation location = Top);

    // The menu bar's menu (not owned): its popups become pull-down menus.
    void AssignMenu(TMenu& menu);
    TMenu* GetMenu() const { return Menu; }
    // Keys (virtual-key codes) that send a command.
    void SetAccelerators(const std::vector<std::pair<int, int>>& keyToCommand);
    void SetIcons(const TPicture& large, const TPicture& small);
    // Hint texts of commands, shown on the hint bar while a menu item is
    // highlighted (with menu-selection tracking on); `end` when the menu closes.
    void SetHintSource(std::function<std::string(int)> hints,
                       std::function<void(const std::string&)> show, std::function<void()> end);

    // The frame's place and size as MoveWindow takes them (the window's own
    // area, in screen coordinates); what is stored and restored.
    win32::RECT GetPlacement() const;
    void SetPlacement(const win32::RECT& rect);

    // The command's enabler: whether it is enabled, and its check state.
    bool IsCommandEnabled(int id, int* check = nullptr);
    // Runs the command when its enabler allows; returns whether it ran.
    bool RouteCommand(int id);

    // Context help: Shift+F1 enters a mode with the help cursor in which the
    // next command (a menu item, a button, an accelerator) is not run but
    // handed to `help` with its id; Esc leaves the mode. F1 over an open
    // menu asks help for the highlighted item at once.
    void SetContextHelp(std::function<void(int id)> help);
    void EnterContextHelpMode();
    void LeaveContextHelpMode();
    bool InContextHelpMode() const { return ContextHelpMode; }
    bool EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) override;

protected:
    bool CreateChildren() override;

private:
    void Place(TWindow& decoration, TLocation location);
    void BuildMenuBar();
    void BuildAccelerators();
    void InstallMenuHelp();

    struct TDecoration {
        TWindow* Window;
        TLocation Location;
    };
    std::vector<TDecoration> Decorations;
    TMenu* Menu = nullptr;
    std::vector<std::pair<int, int>> Accelerators;
    bool TrackMenuSelection;
    std::function<std::string(int)> Hints;
    std::function<void(const std::string&)> ShowHint;
    std::function<void()> EndHint;
    std::function<void(int)> ContextHelp;
    bool ContextHelpMode = false;
    QShortcut* LeaveHelpKey = nullptr;
    QWidget* Body = nullptr;
    QVBoxLayout* BodyLayout = nullptr;
    int TopCount = 0;
};

// The docking host of tool bars along the frame's edges.
class THarbor {
public:
    explicit THarbor(TDecoratedFrame& frame) : Frame(frame) {}
    void Insert(TDockableControlBar& bar, TDecoratedFrame::TLocation location);

private:
    TDecoratedFrame& Frame;
};

}  // namespace owl
