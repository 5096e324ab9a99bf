#pragma once

#include "dialogs/framework.h"

#include <string>

// What the two wallpaper properties dialogs and the anti-virus updater's
// share: a sorted drop-down list of the table's titles, and a help that looks
// nothing up (the Help button opens the kinds' topic, context help a pop-up
// of the control's id).
class TWallpaperDlg : public TTDialog {
public:
    static constexpr unsigned HelpTopic = 1070;

    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();

protected:
    TWallpaperDlg(owl::TWindow* parent, int resId, int listId);

    // The selected title after OK, or none.
    const std::string* SelectedTitle();

    int ListId;
};

// A table's text as the action keeps it: without trailing blanks.
std::string WithoutTrailingBlanks(const char* text);
