#pragma once

#include "dialogs/framework.h"
#include "resources/ids.h"

#include <string>

namespace owl {
class TEdit;
}

// Asks for one password and hands the typed text back on OK; the caller
// compares it.
class TPasswordDlg : public TTDialog {
public:
    TPasswordDlg(owl::TWindow* parent, std::string& result, int resId = resources::IDD_PASSWORD,
                 owl::TModule* module = nullptr);

    void CloseWindow(int retVal = 1) override;
    void CmHelp();
    void EvHelp(const win32::HELPINFO& info) override;

private:
    std::string& Result;
    owl::TEdit* Edit;
};

// Builds, runs and destroys the dialog; the result of Execute.
int RunPasswordDialog(owl::TWindow* parent, std::string& password);
