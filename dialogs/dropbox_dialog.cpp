/*
 * Edits the Drop-Box queue settings through the dialog framework. The constructor binds one
 * element per control and fills the elements from DropBoxQueue::ReadSettings. SetupWindow then
 * enables each folder edit only when its auto-download box is checked. Clicking a box re-reads the
 * controls, toggles the matching edit and, on checking, empties it. Only a close with result 1
 * gathers the elements into a settings record, gives each folder a trailing slash and writes it
 * with WriteSettings.
 */
#include "dialogs/dropbox_dialog.h"

#include "dialogs/help_path.h"
#include "engine/dropbox.h"
#include "platform/owl/control.h"
#include "resources/app_dialogs.h"

namespace {

// The folders of unattended downloads end in a separator.
std::string AsFolder(std::string text) {
    // An empty text becomes "/"; "dl" becomes "dl/", while "dl/" is returned unchanged.
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

}  // namespace

TFTPDropPropsDlg::TFTPDropPropsDlg(owl::TWindow* parent, int resId, owl::TModule* module)
    : TTDialog(parent, resId, module) {
    using owl::TCheckBox;
    using owl::TEdit;
    Elements.Bind(new TEdit(this, IdRetries, 6));
    Elements.Bind(new TEdit(this, IdLastDir, 128));
    Elements.Bind(new TCheckBox(this, IdAutoRelease));
    Elements.Bind(new TEdit(this, IdReleaseDir, 128));
    Elements.Bind(new TCheckBox(this, IdAutoBeta));
    Elements.Bind(new TEdit(this, IdBetaDir, 128));
    OnNotify(IdAutoRelease, win32::BN_CLICKED, [this] { CmAutoRelease(); });
    OnNotify(IdAutoBeta, win32::BN_CLICKED, [this] { CmAutoBeta(); });
    OnNotify(9, win32::BN_CLICKED, [this] { CmHelp(); });

    const DropBoxQueue::Settings s = DropBoxQueue::ReadSettings();
    auto& e = Elements;
    e.Element(IdRetries).SetShort(short(s.MaxRetries & 0xFFFF));
    e.Element(IdLastDir).SetString(s.LastDir);
    e.Element(IdAutoRelease).SetBool(s.AutoRel);
    e.Element(IdReleaseDir).SetString(s.RelFilename);
    e.Element(IdAutoBeta).SetBool(s.AutoBeta);
    e.Element(IdBetaDir).SetString(s.BetaFilename);
}

void TFTPDropPropsDlg::EnableField(int field, bool enable) {
    if (owl::TWindow* edit = Elements.Element(field).GetControl())
        edit->EnableWindow(enable);
}

void TFTPDropPropsDlg::SetupWindow() {
    TTDialog::SetupWindow();
    EnableField(IdReleaseDir, Elements.Element(IdAutoRelease).GetBool());
    EnableField(IdBetaDir, Elements.Element(IdAutoBeta).GetBool());
}

void TFTPDropPropsDlg::AutoBoxClicked(int box, int field) {
    // Reads the controls first, so the box's element holds its new check state and not the one
    // loaded earlier.
    TransferData(owl::tdGetData);
    const bool checked = Elements.Element(box).GetBool();
    EnableField(field, checked);
    if (checked) {
        // The user types the folder afresh.
        Elements.Element(field).SetString("");
        // Pushes the emptied text back into the controls; without this the edit would keep showing
        // the old folder.
        TransferData(owl::tdSetData);
    }
}

void TFTPDropPropsDlg::CloseWindow(int retVal) {
    TTDialog::CloseWindow(retVal);
    // Any result other than 1, such as Cancel, leaves the stored settings untouched.
    if (retVal != 1)
        return;
    auto& e = Elements;
    DropBoxQueue::Settings s;
    s.LastDir = e.Element(IdLastDir).GetString();
    s.MaxRetries = std::uint32_t(e.Element(IdRetries).GetLong());
    s.AutoRel = e.Element(IdAutoRelease).GetBool();
    s.RelFilename = AsFolder(e.Element(IdReleaseDir).GetString());
    s.AutoBeta = e.Element(IdAutoBeta).GetBool();
    s.BetaFilename = AsFolder(e.Element(IdBetaDir).GetString());
    DropBoxQueue::WriteSettings(s);
}

void TFTPDropPropsDlg::CmHelp() {
    ShowHelpContents(GetHandle());
}

void TFTPDropPropsDlg::EvHelp(const win32::HELPINFO& info) {
    ShowControlHelpPopup(GetHandle(), info.iCtrlId);
}

int RunDropBoxPropertiesDialog(owl::TWindow* parent) {
    resources::RegisterAppDialogResources();
    TFTPDropPropsDlg dialog(parent, resources::IDD_DROPBOX);
    return dialog.Execute();
}
