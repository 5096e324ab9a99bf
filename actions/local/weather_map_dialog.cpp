/*
 * Lists the weather maps of WeatherMapTable by title and, on OK, stores the chosen title's path in
 * the action's URL.
 */
#include "actions/local/weather_map_dialog.h"

#include "actions/local/wallpaper_tables.h"
#include "actions/local/weather_map.h"
#include "resources/wallpaper_dialogs.h"

TJAWeatherMapDlg::TJAWeatherMapDlg(owl::TWindow* parent, TJobAction_WeatherMap& action)
    : TWallpaperDlg(parent, resources::IDD_WEATHERMAP, IdMapType), Action(action) {
    owl::TComboBoxData& list = Elements.Element(IdMapType).GetComboBoxData();
    const std::string url = Action.GetURL();
    // The table ends at a row with no title. The second argument is true only for the row whose
    // path equals the stored URL.
    for (const TWeatherMapRow* row = WeatherMapTable; row->Title; ++row)
        list.AddString(row->Title, url == row->Path);
}

void TJAWeatherMapDlg::CloseWindow(int retVal) {
    TTDialog::CloseWindow(retVal);
    if (retVal != win32::IDOK)
        return;
    const std::string* title = SelectedTitle();
    if (!title)
        return;
    for (const TWeatherMapRow* row = WeatherMapTable; row->Title; ++row) {
        // The path is stored without its trailing blanks. The loop does not stop after a match.
        if (*title == row->Title) {
            std::lock_guard guard(Action.Lock);
            Action.URL = WithoutTrailingBlanks(row->Path);
        }
    }
}

int TJobAction_WeatherMap::EditProperties(owl::TWindow* parent) {
    TJAWeatherMapDlg dialog(parent, *this);
    // 1 after OK, 2 for any other way the dialog closes.
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
