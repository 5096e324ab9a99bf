/*
 * Edits ten application settings that are passed in by reference. The constructor binds each
 * control to an element and fills the elements from the referenced values. SetupWindow and
 * CmPassword enable or grey the two password fields to match the protection box. CloseWindow runs
 * the password checks, then on OK the log-file check, and only then writes the elements back
 * through the references. Cancel leaves the references unchanged.
 */
#include "dialogs/properties_dialog.h"

#include "dialogs/help_tables.h"
#include "engine/report.h"
#include "platform/owl/control.h"
#include "resources/prop_dialogs.h"

#include <algorithm>

using namespace win32;

namespace {

enum : int {
    IdConnTimeOut = 1701,
    IdJobSnooze = 1702,
    IdRandomizer = 1703,
    IdNoSplash = 1704,
    IdLogAll = 1705,
    IdLogFilename = 1706,
    IdIgnoreErrors = 1707,
    IdTrayIcon = 1708,
    IdPasswordProtection = 1709,
    IdPassword = 1710,
    IdVerifyPassword = 1711,
    IdFlashMailIcon = 1712,
    IdHelp = 9,
};

constexpr DWORD HelpTopic = 1018;

// Pairs control ids with help context ids for EvHelp. The tray-icon, password and mail-icon
// controls have no pair here.
const THelpTable HelpTable = {
    {1701, 1005}, {1702, 1012}, {1703, 1020}, {1704, 1009},
    {1705, 1014}, {1706, 1015}, {1707, 1011},
};

// The settings are stored as 32-bit values: ten digits could hold more, and
// a cut-off number would come back as some other time.
long StoredSeconds(const TfElement& element) {
    // Negative input becomes 0, and 3000000000 becomes 2147483647.
    return std::clamp(element.GetLong(), 0L, 2147483647L);
}

}  // namespace

TPropertiesDlg::TPropertiesDlg(long& connTimeOut, long& jobSnooze, long& randomizer, bool& noSplash,
                               bool& logAll, std::string& logFilename, bool& ignoreErrors,
                               bool& noTrayIcon, std::string& password, bool& flashMailIcon,
                               owl::TWindow* parent, int resId, owl::TModule* module)
    : TTDialog(parent, resId, module),
      ConnTimeOut(connTimeOut),
      JobSnooze(jobSnooze),
      Randomizer(randomizer),
      NoSplash(noSplash),
      LogAll(logAll),
      LogFilename(logFilename),
      IgnoreErrors(ignoreErrors),
      NoTrayIcon(noTrayIcon),
      Password(password),
      FlashMailIcon(flashMailIcon),
      OpenedLogFilename(logFilename) {
    resources::RegisterPropDialogResources();
    using owl::TCheckBox;
    using owl::TEdit;
    // The three number fields share an input limit of 11, the same limit the password edits use.
    for (int id : {IdConnTimeOut, IdJobSnooze, IdRandomizer})
        Elements.Bind(new TEdit(this, id, 11));
    for (int id :
         {IdNoSplash, IdLogAll, IdIgnoreErrors, IdTrayIcon, IdPasswordProtection, IdFlashMailIcon})
        Elements.Bind(new TCheckBox(this, id));
    Elements.Bind(new TEdit(this, IdLogFilename, 256));
    Elements.Bind(new TEdit(this, IdPassword, 11));
    Elements.Bind(new TEdit(this, IdVerifyPassword, 11));

    OnNotify(IdPasswordProtection, BN_CLICKED, [this] { CmPassword(); });
    OnNotify(IdHelp, BN_CLICKED, [this] { CmHelp(); });

    auto& e = Elements;
    // The numbers are longs; the element's "%d" form holds every value the
    // ten-digit field can show back.
    e.Element(IdConnTimeOut).SetInt(int(ConnTimeOut));
    e.Element(IdJobSnooze).SetInt(int(JobSnooze));
    e.Element(IdRandomizer).SetInt(int(Randomizer));
    e.Element(IdLogFilename).SetString(LogFilename);
    e.Element(IdNoSplash).SetBool(NoSplash);
    e.Element(IdLogAll).SetBool(LogAll);
    e.Element(IdIgnoreErrors).SetBool(IgnoreErrors);
    // The box means the tray icon is shown, so it is the inverse of NoTrayIcon.
    e.Element(IdTrayIcon).SetBool(!NoTrayIcon);
    // Protection starts checked exactly when a password is already stored.
    e.Element(IdPasswordProtection).SetBool(!Password.empty());
    e.Element(IdPassword).SetString(Password);
    e.Element(IdVerifyPassword).SetString(Password);
    e.Element(IdFlashMailIcon).SetBool(FlashMailIcon);
}

void TPropertiesDlg::EnablePasswordFields(bool enable) {
    for (int id : {IdPassword, IdVerifyPassword})
        if (owl::TWindow* edit = Elements.Element(id).GetControl())
            edit->EnableWindow(enable);
}

void TPropertiesDlg::SetupWindow() {
    TTDialog::SetupWindow();
    // The enabled state follows the box's starting value, which the constructor set from whether a
    // password exists.
    EnablePasswordFields(Elements.Element(IdPasswordProtection).GetBool());
}

void TPropertiesDlg::CmPassword() {
    // The box is read from the controls first, so the new click state is the one acted on.
    TransferData(owl::tdGetData);
    bool protect = Elements.Element(IdPasswordProtection).GetBool();
    EnablePasswordFields(protect);
    // Switching protection off clears both fields and pushes the empty text back to the controls.
    if (!protect) {
        Elements.Element(IdPassword).SetString("");
        Elements.Element(IdVerifyPassword).SetString("");
        TransferData(owl::tdSetData);
    }
}

bool TPropertiesDlg::CanClose() {
    if (!TTDialog::CanClose())
        return false;
    // The checks compare the text as typed, not the values the constructor loaded.
    TransferData(owl::tdGetData);
    if (!Elements.Element(IdPasswordProtection).GetBool())
        return true;
    const UINT boxType = MB_ICONHAND | MB_HELP;
    const std::string& password = Elements.Element(IdPassword).GetString();
    // Matching is checked before emptiness, so two empty fields pass this test and are caught by
    // the next one.
    if (password != Elements.Element(IdVerifyPassword).GetString()) {
        MessageBox(
            "The password field does NOT match the verify-password field.  These fields must "
            "match to continue.",
            "Password Verification Error", boxType);
        return false;
    }
    if (password.empty()) {
        MessageBox("You must either enter a password or disable the password option to continue.",
                   "Password Verification Error", boxType);
        return false;
    }
    return true;
}

// The log is opened here as every log line opens it: a name it could not
// write would otherwise lose each line without a word until a run. A name
// left as it was is no mistake just made: should it fail, the main window's
// error line says so already, and the other settings are saved all the same.
bool TPropertiesDlg::LogFileWritable() {
    const std::string& name = Elements.Element(IdLogFilename).GetString();
    if (name == OpenedLogFilename)
        return true;
    // An empty result means the file could be opened. Any other result is the message that is
    // shown.
    const std::string failure = CheckLogFile(name);
    if (failure.empty())
        return true;
    MessageBox(failure, "Log File Error", MB_ICONHAND);
    if (owl::TWindow* edit = Elements.Element(IdLogFilename).GetControl())
        edit->SetFocus();
    return false;
}

void TPropertiesDlg::CloseWindow(int retVal) {
    TransferData(owl::tdGetData);
    // The password checks apply to every close value, Cancel included. The log check applies only
    // to OK.
    if (!CanClose())
        return;
    if (retVal == IDOK && !LogFileWritable())
        return;
    // After the base close, only OK goes on to write the settings back.
    TTDialog::CloseWindow(retVal);
    if (retVal != IDOK)
        return;
    auto& e = Elements;
    // Each number is clamped by StoredSeconds, so the referenced longs stay within 0 to
    // 2147483647.
    ConnTimeOut = StoredSeconds(e.Element(IdConnTimeOut));
    JobSnooze = StoredSeconds(e.Element(IdJobSnooze));
    Randomizer = StoredSeconds(e.Element(IdRandomizer));
    LogFilename = e.Element(IdLogFilename).GetString();
    NoSplash = e.Element(IdNoSplash).GetBool();
    LogAll = e.Element(IdLogAll).GetBool();
    IgnoreErrors = e.Element(IdIgnoreErrors).GetBool();
    // An unchecked tray box stores true, which is the inverse of how it was loaded.
    NoTrayIcon = !e.Element(IdTrayIcon).GetBool();
    // Protection off leaves the field empty: that is how it is switched off.
    Password = e.Element(IdPasswordProtection).GetBool() ? e.Element(IdPassword).GetString()
                                                         : std::string();
    FlashMailIcon = e.Element(IdFlashMailIcon).GetBool();
}

void TPropertiesDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), HelpTopic);
}

void TPropertiesDlg::EvHelp(const HELPINFO& info) {
    // The control under the cursor is looked up in HelpTable.
    ShowContextHelp(GetHandle(), HelpTable, info.iCtrlId, "prprtsdl");
}
