/*
 * Builds the properties dialogs of the weather-map and comic-strip wallpapers and of the
 * anti-virus updater, and registers them once. Each builder stacks a label, a sorted drop-down
 * list and optional fields down the left margin, then calls AddButtonRow below them.
 * WallpaperDialogResources keeps the three templates in a static list, and
 * RegisterWallpaperDialogResources passes that list to owl::RegisterDialogResources under a
 * once_flag.
 */
#include "resources/wallpaper_dialogs.h"

#include "platform/win32/messages.h"
#include "resources/dialog_builder.h"

#include <mutex>

namespace resources {

namespace {

using owl::TControlKind;
using owl::TDialogResource;

// The list style accepts only listed entries and sorts them. The combo height of 120 is the height
// of the opened list.
constexpr win32::DWORD SortedDropDownStyle =
    win32::CBS_DROPDOWNLIST | win32::CBS_SORT | win32::WS_VSCROLL | win32::WS_TABSTOP;

// The map titles run to some 70 characters: the list takes the dialog's
// whole width, the buttons a row under it.
TDialogResource WeatherMap() {
    TDialogResource d;
    d.Id = IDD_WEATHERMAP;
    d.Caption = "The Weather Channel Wallpaper Properties";
    d.W = 300;
    d.H = 70;
    d.Controls.push_back(Control(4751, TControlKind::Static, "&Map Type:", 8, 8, 120, 10));
    // A width of 284 leaves an 8-unit margin on each side of the 300-wide dialog.
    d.Controls.push_back(Control(4701, TControlKind::ComboBox, "", 8, 20, 284, 120,
                                 SortedDropDownStyle));
    AddButtonRow(d, 48);
    return d;
}

TDialogResource ComicWallpaper() {
    TDialogResource d;
    d.Id = IDD_COMICWALLPAPER;
    d.Caption = "Comic-Strip Wallpaper Properties";
    d.W = 200;
    d.H = 86;
    d.Controls.push_back(Control(4951, TControlKind::Static, "Comic-&Strip Type:", 8, 8, 120, 10));
    d.Controls.push_back(Control(4901, TControlKind::ComboBox, "", 8, 20, 184, 120,
                                 SortedDropDownStyle));
    // The check box ends at 40 + 12 = 52, so the row at 64 keeps a gap below it.
    d.Controls.push_back(Control(4902, TControlKind::CheckBox, "Randomize Comic-Strips", 8, 40,
                                 184, 12, CheckStyle));
    AddButtonRow(d, 64);
    return d;
}

// The controls step down in 12- to 18-unit rows from y 8 to the filename edit, which ends at 96.
// The row at 104 then fits within the height of 126.
TDialogResource AntiVirus() {
    TDialogResource d;
    d.Id = IDD_ANTIVIRUS;
    d.Caption = "Anti-Virus Updater Properties";
    d.W = 200;
    d.H = 126;
    d.Controls.push_back(Control(5451, TControlKind::Static, "&Anti-Virus Program:", 8, 8, 184, 10));
    d.Controls.push_back(Control(5401, TControlKind::ComboBox, "", 8, 20, 184, 120,
                                 SortedDropDownStyle));
    d.Controls.push_back(Control(5402, TControlKind::CheckBox, "&Download Updates", 8, 40, 184,
                                 12, CheckStyle));
    d.Controls.push_back(Control(5403, TControlKind::CheckBox, "&Install Updates Without Asking",
                                 8, 54, 184, 12, CheckStyle));
    d.Controls.push_back(
        Control(5452, TControlKind::Static, "&Local Filename To Use:", 8, 72, 184, 10));
    d.Controls.push_back(Control(5404, TControlKind::Edit, "", 8, 84, 184, 12, EditStyle));
    AddButtonRow(d, 104);
    return d;
}

}  // namespace

const std::vector<TDialogResource>& WallpaperDialogResources() {
    // The list is built on the first call and shared by reference afterwards.
    static const std::vector<TDialogResource> all = {WeatherMap(), ComicWallpaper(), AntiVirus()};
    return all;
}

void RegisterWallpaperDialogResources() {
    static std::once_flag once;
    std::call_once(once, [] { owl::RegisterDialogResources(WallpaperDialogResources()); });
}

}  // namespace resources
