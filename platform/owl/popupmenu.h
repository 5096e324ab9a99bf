#pragma once

#include "platform/win32/types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QMenuBar;

// Menus: the frame's menu bar and popup menus. A menu keeps its items
// itself and builds its Qt form when shown, so items can be changed at any
// time. Before a menu shows, its owner's command enablers are asked about
// every item (see TMenu::SetEnablerSource).
namespace owl {

using win32::HWND;
using win32::UINT;

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_RETURNCMD = 0x0100;

class TMenu {
public:
    TMenu();
    virtual ~TMenu();
    TMenu(const TMenu&) = delete;
    TMenu& operator=(const TMenu&) = delete;

    bool AppendMenu(UINT flags, int id, const std::string& text = std::string());
    // Appends a submenu (not owned; it must outlive this menu's use).
    bool AppendPopup(UINT flags, TMenu& popup, const std::string& text);
    // Deletes the item with this command id (MF_BYCOMMAND, the first one
    // found, also inside submenus) or at this position (MF_BYPOSITION).
    bool DeleteMenu(int idOrPos, UINT flags);
    // MF_CHECKED or MF_UNCHECKED; returns the previous state, -1 when none.
    int CheckMenuItem(int idOrPos, UINT check);
    // MF_ENABLED or MF_GRAYED, by command or position; previous state or -1.
    int EnableMenuItem(int idOrPos, UINT enable);

    int GetMenuItemCount() const;
    // Command id at a position; -1 for a popup or past the end.
    int GetMenuItemID(int pos) const;
    // Flags of an item (MF_CHECKED, MF_GRAYED, MF_SEPARATOR, MF_POPUP); -1 when none.
    int GetMenuState(int idOrPos, UINT flags) const;
    std::string GetMenuString(int idOrPos, UINT flags) const;
    TMenu* GetSubMenu(int pos) const;

    // Asks every item's enabler (the function gets the id and answers with
    // enabled and the check state: -1 keeps the check mark as it is).
    using TEnablerSource = std::function<void(int id, bool& enabled, int& check)>;
    void SetEnablerSource(TEnablerSource source) { Enablers = std::move(source); }
    void UpdateFromEnablers();

    // Shows the menu at a screen point; the chosen command is posted to owner
    // as WM_COMMAND (or returned, with TPM_RETURNCMD). Returns the command,
    // 0 when none was chosen. Without a display nobody can choose: 0 at once,
    // unless the test hook answers.
    int TrackPopupMenu(UINT flags, int x, int y, HWND owner);

    // The Qt form, rebuilt from the items.
    QMenu* BuildQMenu(QMenu* into = nullptr);
    // The menu bar form: each top-level popup becomes a pull-down menu; a
    // chosen command goes to onCommand.
    void FillMenuBar(QMenuBar* bar, std::function<void(int id)> onCommand);

private:
    struct TItem {
        UINT Flags = 0;
        int Id = 0;
        std::string Text;
        TMenu* Popup = nullptr;
    };
    TItem* Find(int idOrPos, UINT flags, TMenu** owner = nullptr);
    const TItem* Find(int idOrPos, UINT flags) const;
    void AddActions(QMenu* menu, const std::function<void(int)>& onCommand);

    std::vector<TItem> Items;
    TEnablerSource Enablers;
    std::unique_ptr<QMenu> Built;
};

using TPopupMenu = TMenu;

// Test seam: answers TrackPopupMenu in place of the user (the command to
// choose, 0 for none); an empty hook restores the real menu.
using TTrackPopupHook = std::function<int(TMenu& menu, int x, int y)>;
TTrackPopupHook SetTrackPopupHook(TTrackPopupHook hook);

}  // namespace owl
