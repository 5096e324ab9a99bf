/*
 * Base of the wallpaper properties dialogs: it binds the title list, clears it, wires the Help
 * button and reports the selected title.
 */
#include "actions/local/wallpaper_dialog.h"

#include "actions/frame/action_frame.h"
#include "platform/owl/listbox.h"
#include "platform/win32/winhelp.h"
#include "resources/wallpaper_dialogs.h"

std::string WithoutTrailingBlanks(const char* text) {
    std::string copy = text ? text : "";
    // A null text gives an empty string; an all-blank one also ends empty, since npos + 1 wraps to
    // 0.
    copy.erase(copy.find_last_not_of(' ') + 1);
    return copy;
}

TWallpaperDlg::TWallpaperDlg(owl::TWindow* parent, int resId, int listId)
    : TTDialog(parent, resId), ListId(listId) {
    resources::RegisterWallpaperDialogResources();
    Elements.Bind(new owl::TComboBox(this, ListId));
    Elements.Element(ListId).GetComboBoxData().Clear();
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

const std::string* TWallpaperDlg::SelectedTitle() {
    const owl::TComboBoxData& list = Elements.Element(ListId).GetComboBoxData();
    // The pointer refers to the list's own string and is null when nothing is selected.
    return list.GetSelIndex() < 0 ? nullptr : &list.GetSelection();
}

void TWallpaperDlg::EvHelp(const win32::HELPINFO& info) {
    ShowActionControlHelp(GetHandle(), info.iCtrlId);
}

void TWallpaperDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), HelpTopic);
}
