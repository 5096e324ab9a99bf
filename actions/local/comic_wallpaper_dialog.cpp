/*
 * The comic-strip wallpaper action's properties dialog. The constructor copies the host, path and
 * random switch under the action's Lock. It then fills the title list, passing true for each title
 * whose host and path match, and binds the switch so that its clicks grey the list. SetupWindow
 * applies that greying once the controls exist. CloseWindow writes the chosen row and the switch
 * back under the Lock only on OK. EditProperties runs the dialog and maps OK to 1 and anything
 * else to 2.
 */
#include "actions/local/comic_wallpaper_dialog.h"

#include "actions/local/comic_wallpaper.h"
#include "actions/local/wallpaper_tables.h"
#include "platform/owl/control.h"
#include "platform/win32/window.h"
#include "resources/wallpaper_dialogs.h"

TJAComicWallpaperDlg::TJAComicWallpaperDlg(owl::TWindow* parent, TJobAction_ComicWallpaper& action)
    : TWallpaperDlg(parent, resources::IDD_COMICWALLPAPER, IdComicType), Action(action) {
    owl::TComboBoxData& list = Elements.Element(IdComicType).GetComboBoxData();
    std::string host, url;
    bool random;
    {
        // The values are copied and the lock is released before the list is filled, so no list
        // call runs while the action is held.
        std::lock_guard guard(Action.Lock);
        host = Action.Host;
        url = Action.URL;
        random = Action.Random != 0;
    }
    // The table ends at the first row whose Title is null.
    for (const TComicStripRow* row = ComicStripTable; row->Title; ++row)
        list.AddString(row->Title, host == row->Host && url == row->Path);
    Elements.Bind(new owl::TCheckBox(this, IdRandomize));
    Elements.Element(IdRandomize).SetBool(random);
    OnCommand(IdRandomize, [this] {
        // The switch's state is pulled into Elements before EnableList reads it; without this,
        // EnableList would act on the value from before the click.
        TransferData(owl::tdGetData);
        EnableList();
    });
}

void TJAComicWallpaperDlg::SetupWindow() {
    TWallpaperDlg::SetupWindow();
    // The list's initial greying needs the dialog's controls, which exist only after the base
    // SetupWindow.
    EnableList();
}

void TJAComicWallpaperDlg::EnableList() {
    const bool random = Elements.Element(IdRandomize).GetBool();
    win32::EnableWindow(GetDlgItem(IdComicType), random ? win32::FALSE : win32::TRUE);
}

void TJAComicWallpaperDlg::CloseWindow(int retVal) {
    TTDialog::CloseWindow(retVal);
    // Cancel or any other result leaves the action untouched.
    if (retVal != win32::IDOK)
        return;
    std::lock_guard guard(Action.Lock);
    // With no title selected, the host, URL and tag keep their values, but Random is still written
    // below.
    if (const std::string* title = SelectedTitle()) {
        for (const TComicStripRow* row = ComicStripTable; row->Title; ++row) {
            if (*title == row->Title) {
                Action.Host = WithoutTrailingBlanks(row->Host);
                Action.URL = WithoutTrailingBlanks(row->Path);
                Action.Tag = WithoutTrailingBlanks(row->Tag);
                break;
            }
        }
    }
    Action.Random = Elements.Element(IdRandomize).GetBool() ? 1 : 0;
}

int TJobAction_ComicWallpaper::EditProperties(owl::TWindow* parent) {
    TJAComicWallpaperDlg dialog(parent, *this);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
