#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"

class TJobAction_FTPSyncDir;

// Properties of FTP Synchronize Directory: the two folders, what each side
// takes, copy or move, and the job run for each file.
class TJAFTPSyncDirDlg : public TTDialog {
public:
    TJAFTPSyncDirDlg(owl::TWindow* parent, TJobAction_FTPSyncDir& action);

    void SetupWindow() override;
    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();
    // "...": the file chooser on the Local Directory field.
    void ChooseLocalDirectory();

    static const THelpTable HelpTable;

private:
    // A job list is enabled only while its Enable box is checked.
    void EnableJobList(int boxId, int listId);

    TJobAction_FTPSyncDir& Action;
};
