#pragma once

#include "dialogs/framework.h"
#include "resources/ids.h"

class TStatThread;

// The message the information server last sent, with its date; read-only.
class TMessageDlg : public TTDialog {
public:
    TMessageDlg(TStatThread* stats, owl::TWindow* parent, int resId = resources::IDD_CURRENTMESSAGE,
                owl::TModule* module = nullptr);

    void CmHelp();
    void EvHelp(const win32::HELPINFO& info) override;

private:
    TStatThread* Stats;
};
