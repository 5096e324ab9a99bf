/*
 * Builds the properties dialog shared by FTP download and upload transfers, and the EditProperties
 * entry points of both kinds. A TFtpTransferDlgInfo record picks the dialog resource, the first
 * control ID, which field the file chooser fills, the chooser's caption, the help topic and the
 * help module. The controls hold references to the action's fields: the constructor copies those
 * fields into the controls under the action's Lock. The chooser rewrites one edit field in place,
 * and CloseWindow copies the controls back under the same lock, but only when the dialog ends with
 * OK.
 */
#include "actions/ftp/transfer_dialog.h"

#include "actions/ftp/download_file.h"
#include "actions/ftp/upload_file.h"
#include "platform/owl/control.h"
#include "platform/owl/opensave.h"
#include "resources/ftp_dialogs.h"

namespace {

constexpr unsigned NameLimit = 256;  // 255 characters and the terminating zero
constexpr win32::DWORD OFN_SHOWHELP = 0x00000010;
constexpr win32::DWORD OFN_EXPLORER = 0x00080000;

// The download's chooser fills the To field, 3602; its controls run from 3601 to 3604.
const TFtpTransferDlgInfo DownloadInfo{resources::IDD_FTPDOWNLOADFILE,   3601, true,
                                       "Select Filename To Download To", 1115, "jafdndlg"};
// The upload's chooser fills the From field, 3701; its controls run from 3701 to 3704.
const TFtpTransferDlgInfo UploadInfo{resources::IDD_FTPUPLOADFILE,     3701, false,
                                     "Select Filename To Upload From", 1120, "jafufdlg"};

}  // namespace

TJAFTPTransferDlg::TJAFTPTransferDlg(owl::TWindow* parent, const TFtpTransferDlgInfo& info,
                                     TJobAction& action, std::string& from, std::string& to,
                                     unsigned char& removeFails)
    : TTDialog(parent, info.ResId),
      Info(info),
      Action(action),
      From(from),
      To(to),
      RemoveFails(removeFails) {
    // For the upload, FirstId 3701 gives To 3702, the chooser button 3703 and the check box 3704.
    const int fromId = info.FirstId, toId = fromId + 1, chooserId = fromId + 2, boxId = fromId + 3;
    // Contexts run 1123.. for the download and 1143.. for the upload.
    const win32::DWORD firstContext = info.FirstId == 3601 ? 1123 : 1143;
    // Only the two edits and the check box get help contexts: for the download, 3601, 3602 and
    // 3604 map to 1123, 1124 and 1125.
    HelpTable = {{fromId, firstContext}, {toId, firstContext + 1}, {boxId, firstContext + 2}};
    Elements.Bind(new owl::TEdit(this, fromId, NameLimit));
    Elements.Bind(new owl::TEdit(this, toId, NameLimit));
    Elements.Bind(new owl::TCheckBox(this, boxId));
    {
        // The referenced strings belong to the action, so they are read under its Lock, as the
        // action's own getters read them.
        std::lock_guard guard(Action.Lock);
        Elements.Element(fromId).SetString(From);
        Elements.Element(toId).SetString(To);
        Elements.Element(boxId).SetBool(RemoveFails != 0);
    }
    // The chooser button gets a command handler instead of a bound element, so it has no value to
    // transfer.
    OnCommand(chooserId, [this] { ChooseLocalFile(); });
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

void TJAFTPTransferDlg::ChooseLocalFile() {
    // Download edits To (FirstId + 1), upload edits From (FirstId).
    const int field = Info.ChooserOnTo ? Info.FirstId + 1 : Info.FirstId;
    owl::TOpenSaveDialog::TData data(
        OFN_EXPLORER | owl::OFN_PATHMUSTEXIST | owl::OFN_HIDEREADONLY | OFN_SHOWHELP,
        "All Files (*.*)|*.*|");
    // The field's current text is the chooser's starting name. On OK the chosen name replaces it;
    // otherwise the field keeps its text.
    data.FileName = GetDlgItemText(field);
    owl::TFileOpenDialog chooser(this, data, 0, Info.ChooserCaption);
    if (chooser.Execute() == win32::IDOK)
        SetDlgItemText(field, data.FileName);
}

void TJAFTPTransferDlg::CloseWindow(int retVal) {
    TTDialog::CloseWindow(retVal);
    // Any result other than OK leaves the action's fields as they were.
    if (retVal != win32::IDOK)
        return;
    std::lock_guard guard(Action.Lock);
    From = Elements.Element(Info.FirstId).GetString();
    To = Elements.Element(Info.FirstId + 1).GetString();
    // A checked box stores 1 and an unchecked box stores 0.
    RemoveFails = Elements.Element(Info.FirstId + 3).GetBool() ? 1 : 0;
}

void TJAFTPTransferDlg::EvHelp(const win32::HELPINFO& info) {
    // HelpTable turns the control under the help request into its context, inside this kind's help
    // module.
    ShowContextHelp(GetHandle(), HelpTable, info.iCtrlId, Info.Module);
}

void TJAFTPTransferDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), Info.HelpTopic);
}

TJAFTPDownloadFileDlg::TJAFTPDownloadFileDlg(owl::TWindow* parent,
                                             TJobAction_FTPDownloadFile& action)
    : TJAFTPTransferDlg(parent, DownloadInfo, action, action.FromFilename, action.ToFilename,
                        action.RemoveFails) {}

TJAFTPUploadFileDlg::TJAFTPUploadFileDlg(owl::TWindow* parent, TJobAction_FTPUploadFile& action)
    : TJAFTPTransferDlg(parent, UploadInfo, action, action.FromFilename, action.ToFilename,
                        action.RemoveFails) {}

int TJobAction_FTPDownloadFile::EditProperties(owl::TWindow* parent) {
    // The FTP dialog resources are registered before the dialog that uses them is built.
    resources::RegisterFtpDialogResources();
    TJAFTPDownloadFileDlg dialog(parent, *this);
    // Returns 1 for OK and 2 for any other result.
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}

int TJobAction_FTPUploadFile::EditProperties(owl::TWindow* parent) {
    resources::RegisterFtpDialogResources();
    TJAFTPUploadFileDlg dialog(parent, *this);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
