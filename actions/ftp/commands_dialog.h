/*
 * Declares the shared FTP command dialog base and its four kinds. A TField ties an edit control's
 * id and character limit to a name string owned by the action, plus that control's help context.
 * The base keeps the fields and a help table built from them. The subclasses only supply their
 * resource and their field list.
 */
#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"

#include <string>
#include <vector>

class TJobAction_FTPDeleteFile;
class TJobAction_FTPRenameFile;
class TJobAction_FTPMakeDir;
class TJobAction_FTPRemoveDir;

// Properties of a file or directory command: one or two name fields, kept
// as typed.
class TJAFTPCommandDlg : public TTDialog {
public:
    struct TField {
        int Id;
        unsigned Limit;
        // This points into the action, so the action must outlive the dialog.
        std::string* Value;
        win32::DWORD Context;
    };

    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();

protected:
    TJAFTPCommandDlg(owl::TWindow* parent, int resId, TJobAction& action, const char* module,
                     win32::DWORD helpTopic, std::vector<TField> fields);

private:
    TJobAction& Action;
    const char* ModuleName;
    win32::DWORD HelpTopic;
    std::vector<TField> Fields;
    THelpTable HelpTable;
};

class TJAFTPDeleteFileDlg : public TJAFTPCommandDlg {
public:
    TJAFTPDeleteFileDlg(owl::TWindow* parent, TJobAction_FTPDeleteFile& action);
};

class TJAFTPRenameFileDlg : public TJAFTPCommandDlg {
public:
    TJAFTPRenameFileDlg(owl::TWindow* parent, TJobAction_FTPRenameFile& action);
};

class TJAFTPMakeDirDlg : public TJAFTPCommandDlg {
public:
    TJAFTPMakeDirDlg(owl::TWindow* parent, TJobAction_FTPMakeDir& action);
};

class TJAFTPRemoveDirDlg : public TJAFTPCommandDlg {
public:
    TJAFTPRemoveDirDlg(owl::TWindow* parent, TJobAction_FTPRemoveDir& action);
};
