/*
 * Keeps a menu as a tree of items and turns it into Qt menus on demand. Items find one another by
 * position within a single menu, or by id through the whole tree of popups. Before a menu is
 * shown, UpdateFromEnablers refreshes the grayed and checked state through the Enablers callback.
 * AddActions then builds the Qt actions, and each submenu rebuilds itself from fresh state every
 * time it is about to show. TrackPopupMenu returns the chosen command id, and also posts it as
 * WM_COMMAND unless the caller asked for the id to be returned only.
 */
#include "platform/owl/popupmenu.h"

#include "platform/win32/window.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>

namespace owl {

namespace {

// A function-local static, so the hook exists as soon as any caller first needs it.
TTrackPopupHook& PopupHook() {
    static TTrackPopupHook hook;
    return hook;
}

// Menu texts mark the access key with "&" and the key name after a tab; Qt
// takes the tab form as it is.
QString MenuText(const std::string& text) {
    return QString::fromStdString(text);
}

bool Headless() {
    return QGuiApplication::platformName() == "offscreen" ||
           QGuiApplication::platformName() == "minimal";
}

}  // namespace

TTrackPopupHook SetTrackPopupHook(TTrackPopupHook hook) {
    TTrackPopupHook previous = std::move(PopupHook());
    PopupHook() = std::move(hook);
    return previous;
}

TMenu::TMenu() = default;
TMenu::~TMenu() = default;

bool TMenu::AppendMenu(UINT flags, int id, const std::string& text) {
    Items.push_back(TItem{flags, id, text, nullptr});
    return true;
}

// Only a pointer to popup is stored, so popup must outlive this menu. Its id of -1 keeps the item
// from matching a command id.
bool TMenu::AppendPopup(UINT flags, TMenu& popup, const std::string& text) {
    Items.push_back(TItem{flags | MF_POPUP, -1, text, &popup});
    return true;
}

// By position, only this menu's own items count. By id, the search goes depth-first into popups,
// and owner is set to the menu that holds the match. Popup items themselves never match, and id 0
// never matches a separator.
TMenu::TItem* TMenu::Find(int idOrPos, UINT flags, TMenu** owner) {
    if (flags & MF_BYPOSITION) {
        if (idOrPos < 0 || idOrPos >= int(Items.size()))
            return nullptr;
        if (owner)
            *owner = this;
        return &Items[idOrPos];
    }
    for (TItem& item : Items) {
        if (item.Popup) {
            if (TItem* found = item.Popup->Find(idOrPos, flags, owner))
                return found;
        } else if (item.Id == idOrPos && (idOrPos != 0 || !(item.Flags & MF_SEPARATOR))) {
            if (owner)
                *owner = this;
            return &item;
        }
    }
    return nullptr;
}

const TMenu::TItem* TMenu::Find(int idOrPos, UINT flags) const {
    return const_cast<TMenu*>(this)->Find(idOrPos, flags, nullptr);
}

bool TMenu::DeleteMenu(int idOrPos, UINT flags) {
    TMenu* owner = nullptr;
    TItem* item = Find(idOrPos, flags, &owner);
    if (!item)
        return false;
    // The item's offset in the owner's array gives the index to erase.
    owner->Items.erase(owner->Items.begin() + (item - owner->Items.data()));
    return true;
}

int TMenu::CheckMenuItem(int idOrPos, UINT check) {
    // Only the MF_BYPOSITION bit decides how idOrPos is read.
    TItem* item = Find(idOrPos, check & MF_BYPOSITION);
    if (!item)
        return -1;
    // Returns the old state as MF_CHECKED or MF_UNCHECKED, or -1 when no item was found.
    int previous = (item->Flags & MF_CHECKED) ? int(MF_CHECKED) : int(MF_UNCHECKED);
    if (check & MF_CHECKED)
        item->Flags |= MF_CHECKED;
    else
        item->Flags &= ~MF_CHECKED;
    return previous;
}

int TMenu::EnableMenuItem(int idOrPos, UINT enable) {
    TItem* item = Find(idOrPos, enable & MF_BYPOSITION);
    if (!item)
        return -1;
    // Returns the old grayed and disabled bits, then replaces them with those passed in enable.
    int previous = int(item->Flags & (MF_GRAYED | MF_DISABLED));
    item->Flags &= ~(MF_GRAYED | MF_DISABLED);
    item->Flags |= enable & (MF_GRAYED | MF_DISABLED);
    return previous;
}

int TMenu::GetMenuItemCount() const {
    return int(Items.size());
}

// Popup items have no command id, so -1 is returned for them.
int TMenu::GetMenuItemID(int pos) const {
    if (pos < 0 || pos >= int(Items.size()) || Items[pos].Popup)
        return -1;
    return Items[pos].Id;
}

int TMenu::GetMenuState(int idOrPos, UINT flags) const {
    const TItem* item = Find(idOrPos, flags);
    return item ? int(item->Flags) : -1;
}

std::string TMenu::GetMenuString(int idOrPos, UINT flags) const {
    const TItem* item = Find(idOrPos, flags);
    return item ? item->Text : std::string();
}

TMenu* TMenu::GetSubMenu(int pos) const {
    return pos >= 0 && pos < int(Items.size()) ? Items[pos].Popup : nullptr;
}

// Enablers gets each command item's id, may change enabled, and sets check to 1 or 0 to change the
// check mark; -1 leaves it as it is. A disabled result is stored as MF_GRAYED. Popups are
// refreshed when they show.
void TMenu::UpdateFromEnablers() {
    if (!Enablers)
        return;
    for (TItem& item : Items) {
        if (item.Popup || (item.Flags & MF_SEPARATOR))
            continue;
        bool enabled = !(item.Flags & (MF_GRAYED | MF_DISABLED));
        int check = -1;
        Enablers(item.Id, enabled, check);
        item.Flags &= ~(MF_GRAYED | MF_DISABLED);
        if (!enabled)
            item.Flags |= MF_GRAYED;
        if (check == 1)
            item.Flags |= MF_CHECKED;
        if (check == 0)
            item.Flags &= ~MF_CHECKED;
    }
}

void TMenu::AddActions(QMenu* menu, const std::function<void(int)>& onCommand) {
    for (TItem& item : Items) {
        if (item.Flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        if (item.Popup) {
            QMenu* sub = menu->addMenu(MenuText(item.Text));
            TMenu* popup = item.Popup;
            // Each time the submenu opens, it clears and rebuilds its actions from the popup's
            // refreshed state.
            QObject::connect(sub, &QMenu::aboutToShow, sub, [popup, sub, onCommand] {
                popup->UpdateFromEnablers();
                sub->clear();
                popup->AddActions(sub, onCommand);
            });
            popup->AddActions(sub, onCommand);
            continue;
        }
        QAction* action = menu->addAction(MenuText(item.Text));
        action->setData(item.Id);
        action->setEnabled(!(item.Flags & (MF_GRAYED | MF_DISABLED)));
        // Only checked items are made checkable, so an unchecked item shows no check box.
        if (item.Flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        int id = item.Id;
        QObject::connect(action, &QAction::triggered, action, [onCommand, id] {
            if (onCommand)
                onCommand(id);
        });
    }
}

QMenu* TMenu::BuildQMenu(QMenu* into) {
    UpdateFromEnablers();
    if (!into) {
        Built = std::make_unique<QMenu>();
        into = Built.get();
    }
    into->clear();
    // The actions get no onCommand, so triggering them reports nothing. If into is null, Built
    // owns the new QMenu.
    AddActions(into, nullptr);
    return into;
}

void TMenu::FillMenuBar(QMenuBar* bar, std::function<void(int id)> onCommand) {
    bar->clear();
    // Only popup items become menus in the bar, and plain commands at the top level are skipped.
    for (TItem& item : Items) {
        if (!item.Popup)
            continue;
        QMenu* menu = bar->addMenu(MenuText(item.Text));
        TMenu* popup = item.Popup;
        QObject::connect(menu, &QMenu::aboutToShow, menu, [popup, menu, onCommand] {
            popup->UpdateFromEnablers();
            menu->clear();
            popup->AddActions(menu, onCommand);
        });
        popup->AddActions(menu, onCommand);
    }
}

int TMenu::TrackPopupMenu(UINT flags, int x, int y, HWND owner) {
    UpdateFromEnablers();
    // 0 means nothing was chosen. It is also the result when running headless with no hook.
    int chosen = 0;
    if (PopupHook()) {
        chosen = PopupHook()(*this, x, y);
    } else if (!Headless()) {
        QMenu menu;
        AddActions(&menu, [&chosen](int id) { chosen = id; });
        menu.exec(QPoint(x, y));
    }
    // The id is always returned. TPM_RETURNCMD only holds back the posted WM_COMMAND.
    if (chosen != 0 && !(flags & TPM_RETURNCMD) && owner)
        win32::PostMessage(owner, win32::WM_COMMAND, win32::WPARAM(chosen), 0);
    return chosen;
}

}  // namespace owl
