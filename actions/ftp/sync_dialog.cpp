/*
 * Runs the properties dialog of the sync action. The constructor binds every control and fills it
 * from the action under Lock. SetupWindow adjusts which controls are enabled. CloseWindow writes
 * the settings back only on IDOK, rebuilding SyncType from the check boxes and radio buttons.
 * EditProperties shows the dialog modally and maps OK to 1 and anything else to 2. The help
 * handlers map each control to its help topic by id.
 */
#include "actions/ftp/sync_dialog.h"

#include "actions/ftp/sync.h"
#include "dialogs/job_chooser.h"
#include "platform/owl/control.h"
#include "platform/owl/listbox.h"
#include "platform/owl/opensave.h"
#include "platform/win32/window.h"
#include "resources/ftp_dialogs.h"

namespace {

constexpr const char* ModuleName = "jafsddlg";
constexpr win32::DWORD HelpTopic = 1119;
// Both folder edit fields cap input at this length.
constexpr unsigned NameLimit = 256;  // 255 characters and the terminating zero
constexpr win32::DWORD OFN_SHOWHELP = 0x00000010;
constexpr win32::DWORD OFN_EXPLORER = 0x00080000;

enum : int {
    IdRemote = 3801,
    IdLocal = 3802,
    IdChooser = 3803,
    IdRemoveFails = 3804,
    IdDownCopy = 3821,
    IdDownMove = 3822,
    IdDownMissing = 3823,
    IdDownNewer = 3824,
    IdDownJobOn = 3825,
    IdDownJob = 3826,
    IdRemoteSubdirs = 3827,
    IdUpCopy = 3831,
    IdUpMove = 3832,
    IdUpNewer = 3833,
    IdUpMissing = 3834,
    IdUpJobOn = 3835,
    IdUpJob = 3836,
    IdLocalSubdirs = 3837,
};

}  // namespace

// Maps control ids to context help topics. Missing and Newer share one topic on each side: 1136
// for download and 1141 for upload. The chooser button and the two subdirectory controls have no
// entry.
const THelpTable TJAFTPSyncDirDlg::HelpTable = {
    {IdRemote, 1130},      {IdLocal, 1131},     {IdRemoveFails, 1132}, {IdDownCopy, 1133},
    {IdDownMove, 1134},    {IdDownMissing, 1136}, {IdDownNewer, 1136}, {IdDownJobOn, 1135},
    {IdDownJob, 1137},     {IdUpCopy, 1138},    {IdUpMove, 1139},      {IdUpMissing, 1141},
    {IdUpNewer, 1141},     {IdUpJobOn, 1140},   {IdUpJob, 1142},
};

TJAFTPSyncDirDlg::TJAFTPSyncDirDlg(owl::TWindow* parent, TJobAction_FTPSyncDir& action)
    : TTDialog(parent, resources::IDD_FTPSYNCDIR), Action(action) {
    Elements.Bind(new owl::TEdit(this, IdRemote, NameLimit));
    Elements.Bind(new owl::TEdit(this, IdLocal, NameLimit));
    for (int id : {IdRemoveFails, IdDownMissing, IdDownNewer, IdDownJobOn, IdUpMissing, IdUpNewer,
                   IdUpJobOn})
        Elements.Bind(new owl::TCheckBox(this, id));
    for (int id : {IdDownCopy, IdDownMove, IdUpCopy, IdUpMove})
        Elements.Bind(new owl::TRadioButton(this, id));
    Elements.Bind(new owl::TComboBox(this, IdDownJob));
    Elements.Bind(new owl::TComboBox(this, IdUpJob));
    // The job ids are copied out under Lock, so the combo boxes are filled after the lock is
    // released.
    short downJob, upJob;
    {
        std::lock_guard guard(Action.Lock);
        const unsigned short type = Action.SyncType;
        Elements.Element(IdRemote).SetString(Action.RemoteDirname);
        Elements.Element(IdLocal).SetString(Action.LocalDirname);
        Elements.Element(IdRemoveFails).SetBool(Action.RemoveFails != 0);
        // The copy and move buttons are set from one bit as opposites. For example, type 0x22
        // checks Download Move and Download Missing, and Download Copy stays unchecked.
        Elements.Element(IdDownCopy).SetBool(!(type & TJobAction_FTPSyncDir::DownloadMove));
        Elements.Element(IdDownMove).SetBool(type & TJobAction_FTPSyncDir::DownloadMove);
        Elements.Element(IdDownMissing).SetBool(type & TJobAction_FTPSyncDir::DownloadMissing);
        Elements.Element(IdDownNewer).SetBool(type & TJobAction_FTPSyncDir::DownloadNewer);
        Elements.Element(IdUpCopy).SetBool(!(type & TJobAction_FTPSyncDir::UploadMove));
        Elements.Element(IdUpMove).SetBool(type & TJobAction_FTPSyncDir::UploadMove);
        Elements.Element(IdUpMissing).SetBool(type & TJobAction_FTPSyncDir::UploadMissing);
        Elements.Element(IdUpNewer).SetBool(type & TJobAction_FTPSyncDir::UploadNewer);
        downJob = Action.RunDownJobId;
        upJob = Action.RunUpJobId;
    }
    // A job id of 0 means no per-file job, so the Enable box starts unchecked.
    Elements.Element(IdDownJobOn).SetBool(downJob != 0);
    Elements.Element(IdUpJobOn).SetBool(upJob != 0);
    FillJobChooser(Elements.Element(IdDownJob).GetComboBoxData(), downJob);
    FillJobChooser(Elements.Element(IdUpJob).GetComboBoxData(), upJob);
    // Each handler reacts to its control's command: the chooser fills the local field, and each
    // Enable box toggles its job list.
    OnCommand(IdChooser, [this] { ChooseLocalDirectory(); });
    OnCommand(IdDownJobOn, [this] { EnableJobList(IdDownJobOn, IdDownJob); });
    OnCommand(IdUpJobOn, [this] { EnableJobList(IdUpJobOn, IdUpJob); });
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

void TJAFTPSyncDirDlg::SetupWindow() {
    TTDialog::SetupWindow();
    // The subdirectory controls are disabled every time the dialog opens.
    for (int id : {IdRemoteSubdirs, IdLocalSubdirs})
        win32::EnableWindow(GetDlgItem(id), win32::FALSE);
    // The starting enabled state of each job list follows the check box the constructor set.
    EnableJobList(IdDownJobOn, IdDownJob);
    EnableJobList(IdUpJobOn, IdUpJob);
}

void TJAFTPSyncDirDlg::EnableJobList(int boxId, int listId) {
    win32::EnableWindow(GetDlgItem(listId), IsDlgButtonChecked(boxId) ? win32::TRUE : win32::FALSE);
}

void TJAFTPSyncDirDlg::ChooseLocalDirectory() {
    // A file-open dialog picks the local folder. The current field text is its starting name, and
    // on OK the field receives whatever name the chooser returns.
    owl::TOpenSaveDialog::TData data(OFN_EXPLORER | owl::OFN_HIDEREADONLY | OFN_SHOWHELP,
                                     "All Files (*.*)|*.*|");
    data.FileName = GetDlgItemText(IdLocal);
    owl::TFileOpenDialog chooser(this, data, 0, "Select Local Directory To Synchronize To");
    if (chooser.Execute() == win32::IDOK)
        SetDlgItemText(IdLocal, data.FileName);
}

void TJAFTPSyncDirDlg::CloseWindow(int retVal) {
    // The base class closes the dialog first; the settings are then read from Elements.
    TTDialog::CloseWindow(retVal);
    if (retVal != win32::IDOK)
        return;
    auto checked = [this](int id) { return Elements.Element(id).GetBool(); };
    // Starts from 0, so the copy buttons add no bit. For example, Download Move, Download Missing
    // and Upload Newer give 0x20|0x02|0x04 = 0x26.
    unsigned short type = 0;
    if (checked(IdDownMove))
        type |= TJobAction_FTPSyncDir::DownloadMove;
    if (checked(IdDownMissing))
        type |= TJobAction_FTPSyncDir::DownloadMissing;
    if (checked(IdDownNewer))
        type |= TJobAction_FTPSyncDir::DownloadNewer;
    if (checked(IdUpMove))
        type |= TJobAction_FTPSyncDir::UploadMove;
    if (checked(IdUpMissing))
        type |= TJobAction_FTPSyncDir::UploadMissing;
    if (checked(IdUpNewer))
        type |= TJobAction_FTPSyncDir::UploadNewer;
    // All fields are replaced under one lock, so a running sync reading them sees either the old
    // set or the new one.
    std::lock_guard guard(Action.Lock);
    Action.RemoteDirname = Elements.Element(IdRemote).GetString();
    Action.LocalDirname = Elements.Element(IdLocal).GetString();
    Action.RemoveFails = checked(IdRemoveFails) ? 1 : 0;
    Action.SyncType = type;
    // When the Enable box is checked but the list yields no id, the previous id is kept; an
    // unchecked box stores 0.
    Action.RunDownJobId = checked(IdDownJobOn)
                              ? ChosenJobId(Elements.Element(IdDownJob).GetComboBoxData())
                                    .value_or(Action.RunDownJobId)
                              : 0;
    Action.RunUpJobId =
        checked(IdUpJobOn)
            ? ChosenJobId(Elements.Element(IdUpJob).GetComboBoxData()).value_or(Action.RunUpJobId)
            : 0;
}

void TJAFTPSyncDirDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), HelpTable, info.iCtrlId, ModuleName);
}

void TJAFTPSyncDirDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), HelpTopic);
}

// The dialog resources are registered before the dialog is created. The dialog edits this action
// in place, and only OK changes it.
int TJobAction_FTPSyncDir::EditProperties(owl::TWindow* parent) {
    resources::RegisterFtpDialogResources();
    TJAFTPSyncDirDlg dialog(parent, *this);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
