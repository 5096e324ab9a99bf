#pragma once

#include "actions/local/wallpaper_dialog.h"

#include <string>
#include <vector>

class TJobAction_AntiVirusUpdate;

// A server's count is not trusted with the size of the list.
inline constexpr long MaxAntiVirusPrograms = 1000;

// The anti-virus programs the main client's CurrentInfo table names: "AVN1"
// to "AVN<AVCNT>", AVCNT read as a whole number and kept to 0 ..
// MaxAntiVirusPrograms (0 without a main client); a missing name is an
// empty text.
std::vector<std::string> AntiVirusProgramNames();

// Properties of the Anti-Virus Updater: the programs of the CurrentInfo
// table (the action's Name selected), the two switches and the local file
// name. OK and Cancel only close it: the action keeps every value.
class TJAAntiVirusUpdateDlg : public TWallpaperDlg {
public:
    static constexpr int IdProgram = 5401;
    static constexpr int IdDownload = 5402;
    static constexpr int IdInstall = 5403;
    static constexpr int IdLocalFile = 5404;

    TJAAntiVirusUpdateDlg(owl::TWindow* parent, TJobAction_AntiVirusUpdate& action);
};
