/*
 * Lists the anti-virus programs named in the main client's CurrentInfo table and shows an
 * Anti-Virus Updater's values in its dialog. AntiVirusProgramNames reads the count first and then
 * each name by its number. The dialog constructor builds that list before taking the action's
 * Lock, then fills the combo box, the two check boxes and the local file edit from the action.
 */
#include "actions/local/antivirus_dialog.h"

#include "actions/local/antivirus.h"
#include "engine/main_link.h"
#include "platform/owl/control.h"
#include "platform/owl/listbox.h"
#include "resources/wallpaper_dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

constexpr unsigned LocalFileLimit = 255;

}  // namespace

std::vector<std::string> AntiVirusProgramNames() {
    // An AVCNT of "3" reads AVN1, AVN2 and AVN3. "abc" parses as 0, "-5" is clamped to 0 and
    // "5000" is clamped to 1000.
    const std::optional<std::string> count = ReadCurrentInfo("AVCNT");
    // strtol saturates, so a huge count is simply the most.
    const long n = count ? std::clamp(std::strtol(count->c_str(), nullptr, 10), 0L,
                                      MaxAntiVirusPrograms)
                         : 0L;
    std::vector<std::string> names;
    // n is already within 0 to 1000, so the cast cannot produce a negative or huge size.
    names.reserve(static_cast<std::size_t>(n));
    for (long i = 1; i <= n; ++i)
        names.push_back(ReadCurrentInfo("AVN" + std::to_string(i)).value_or(std::string()));
    return names;
}

TJAAntiVirusUpdateDlg::TJAAntiVirusUpdateDlg(owl::TWindow* parent,
                                             TJobAction_AntiVirusUpdate& action)
    : TWallpaperDlg(parent, resources::IDD_ANTIVIRUS, IdProgram) {
    Elements.Bind(new owl::TCheckBox(this, IdDownload));
    Elements.Bind(new owl::TCheckBox(this, IdInstall));
    Elements.Bind(new owl::TEdit(this, IdLocalFile, LocalFileLimit));
    const std::vector<std::string> names = AntiVirusProgramNames();
    std::lock_guard guard(action.Lock);
    owl::TComboBoxData& list = Elements.Element(IdProgram).GetComboBoxData();
    for (const std::string& name : names)
        list.AddString(name, name == action.Name);
    Elements.Element(IdDownload).SetBool(action.Download != 0);
    Elements.Element(IdInstall).SetBool(action.Install != 0);
    Elements.Element(IdLocalFile).SetString(action.LocalFile);
}

int TJobAction_AntiVirusUpdate::EditProperties(owl::TWindow* parent) {
    TJAAntiVirusUpdateDlg dialog(parent, *this);
    // Returns 1 on OK and 2 otherwise; neither result changes the action.
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
