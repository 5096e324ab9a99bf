#pragma once

#include "dialogs/framework.h"
#include "platform/win32/types.h"
#include "resources/ids.h"

// Whether the user may add an action of this type at a place of `category`
// (2 a job's own list, 3 inside a Telnet group, 4 inside an FTP group) over a
// connection with `mask`: the row's category matches, its run mask shares a
// bit with the mask, and the type is one the program offers at all (not the
// reserved codes, not the anti-virus updater).
bool IsActionTypeOffered(short type, short category, unsigned short mask);

// The action selection dialog (resource 1004): lists the offered kinds by
// name, sorted; OK takes effect only with a kind selected and stores its
// type code in `result`.
class TJASelectDlg : public TTDialog {
public:
    TJASelectDlg(short category, unsigned short mask, int& result, owl::TWindow* parent,
                 int resId = resources::IDD_ACTIONSELECT, owl::TModule* module = nullptr);

    void CloseWindow(int retVal = win32::IDOK) override;
    void CmHelp();
    void EvHelp(const win32::HELPINFO& info) override;

private:
    short Category;
    unsigned short Mask;
    int& Result;
};
