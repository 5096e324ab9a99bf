/*
 * Builds the property dialogs of the four FTP command kinds from one base class driven by a table.
 * Each field binds an edit control to a string of the action: the string is loaded under the
 * action's lock and written back under it on OK. Each kind's constructor passes its resource, help
 * module, topic and fields. RunDialog registers the resources first and maps OK to 1 and anything
 * else to 2.
 */
#include "actions/ftp/commands_dialog.h"

#include "actions/ftp/delete_file.h"
#include "actions/ftp/make_directory.h"
#include "actions/ftp/remove_directory.h"
#include "actions/ftp/rename_file.h"
#include "platform/owl/control.h"
#include "resources/ftp_dialogs.h"

TJAFTPCommandDlg::TJAFTPCommandDlg(owl::TWindow* parent, int resId, TJobAction& action,
                                   const char* module, win32::DWORD helpTopic,
                                   std::vector<TField> fields)
    : TTDialog(parent, resId),
      Action(action),
      ModuleName(module),
      HelpTopic(helpTopic),
      Fields(std::move(fields)) {
    // Names are copied into the edits under the action's lock, the same lock used when they are
    // written back on OK.
    std::lock_guard guard(Action.Lock);
    for (const TField& field : Fields) {
        Elements.Bind(new owl::TEdit(this, field.Id, field.Limit));
        Elements.Element(field.Id).SetString(*field.Value);
        // Each field's control id is paired with its help context, so F1 on that edit finds its
        // pop-up.
        HelpTable.push_back({field.Id, field.Context});
    }
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

void TJAFTPCommandDlg::CloseWindow(int retVal) {
    // The base closes first. Only OK copies the edits back, so Cancel leaves the action's names as
    // they were.
    TTDialog::CloseWindow(retVal);
    if (retVal != win32::IDOK)
        return;
    std::lock_guard guard(Action.Lock);
    for (const TField& field : Fields)
        *field.Value = Elements.Element(field.Id).GetString();
}

void TJAFTPCommandDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), HelpTable, info.iCtrlId, ModuleName);
}

void TJAFTPCommandDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), HelpTopic);
}

TJAFTPDeleteFileDlg::TJAFTPDeleteFileDlg(owl::TWindow* parent, TJobAction_FTPDeleteFile& action)
    : TJAFTPCommandDlg(parent, resources::IDD_FTPDELETEFILE, action, "jafdfdlg", 1114,
                       {{3001, 256, &action.Filename, 1122}}) {}

TJAFTPRenameFileDlg::TJAFTPRenameFileDlg(owl::TWindow* parent, TJobAction_FTPRenameFile& action)
    : TJAFTPCommandDlg(
          parent, resources::IDD_FTPRENAMEFILE, action, "jafrfdlg", 1118,
          {{3101, 256, &action.OldFilename, 1128}, {3102, 256, &action.NewFilename, 1129}}) {}

TJAFTPMakeDirDlg::TJAFTPMakeDirDlg(owl::TWindow* parent, TJobAction_FTPMakeDir& action)
    : TJAFTPCommandDlg(parent, resources::IDD_FTPMAKEDIR, action, "jafmddlg", 1116,
                       {{3201, 81, &action.Dirname, 1126}}) {}

TJAFTPRemoveDirDlg::TJAFTPRemoveDirDlg(owl::TWindow* parent, TJobAction_FTPRemoveDir& action)
    : TJAFTPCommandDlg(parent, resources::IDD_FTPREMOVEDIR, action, "jafrddlg", 1117,
                       {{3301, 256, &action.Dirname, 1127}}) {}

namespace {

template <class Dialog, class Action>
int RunDialog(owl::TWindow* parent, Action& action) {
    // The resources are registered before the dialog is built from its resource id.
    resources::RegisterFtpDialogResources();
    Dialog dialog(parent, action);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}

}  // namespace

int TJobAction_FTPDeleteFile::EditProperties(owl::TWindow* parent) {
    return RunDialog<TJAFTPDeleteFileDlg>(parent, *this);
}

int TJobAction_FTPRenameFile::EditProperties(owl::TWindow* parent) {
    return RunDialog<TJAFTPRenameFileDlg>(parent, *this);
}

int TJobAction_FTPMakeDir::EditProperties(owl::TWindow* parent) {
    return RunDialog<TJAFTPMakeDirDlg>(parent, *this);
}

int TJobAction_FTPRemoveDir::EditProperties(owl::TWindow* parent) {
    return RunDialog<TJAFTPRemoveDirDlg>(parent, *this);
}
