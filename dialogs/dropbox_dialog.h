#pragma once

#include "dialogs/framework.h"

// The Drop-Box queue's settings: the retry limit, the default download
// folder and the unattended downloads of releases and betas. It reads them
// when built and writes them itself on OK; it touches no entry.
class TFTPDropPropsDlg : public TTDialog {
public:
    TFTPDropPropsDlg(owl::TWindow* parent, int resId = 1042, owl::TModule* module = nullptr);

    void SetupWindow() override;
    void CloseWindow(int retVal = 1) override;
    void CmAutoRelease() { AutoBoxClicked(IdAutoRelease, IdReleaseDir); }
    void CmAutoBeta() { AutoBoxClicked(IdAutoBeta, IdBetaDir); }
    void CmHelp();
    void EvHelp(const win32::HELPINFO& info) override;

    enum : int {
        IdRetries = 4201,
        IdLastDir = 4202,
        IdAutoRelease = 4203,
        IdReleaseDir = 4204,
        IdAutoBeta = 4205,
        IdBetaDir = 4206,
    };

private:
    void AutoBoxClicked(int box, int field);
    void EnableField(int field, bool enable);
};

// Builds, runs and destroys the dialog; the result of Execute.
int RunDropBoxPropertiesDialog(owl::TWindow* parent);
