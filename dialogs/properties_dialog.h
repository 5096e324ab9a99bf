#pragma once

#include "dialogs/framework.h"
#include "platform/win32/types.h"
#include "resources/ids.h"

#include <string>

// The Program Properties dialog (resource 1017): the idle hang-up, snooze and
// randomizer times, the program password, five program options and the log
// file. It writes through the references only when it ends with OK, and
// ends with OK only with a log name the log can be written by, or with the
// name it opened with, which is kept whether the log works or not.
class TPropertiesDlg : public TTDialog {
public:
    TPropertiesDlg(long& connTimeOut, long& jobSnooze, long& randomizer, bool& noSplash,
                   bool& logAll, std::string& logFilename, bool& ignoreErrors, bool& noTrayIcon,
                   std::string& password, bool& flashMailIcon, owl::TWindow* parent,
                   int resId = resources::IDD_PROGRAMPROPERTIES, owl::TModule* module = nullptr);

    void SetupWindow() override;
    void CloseWindow(int retVal = win32::IDOK) override;
    bool CanClose() override;

    void CmPassword();
    void CmHelp();
    void EvHelp(const win32::HELPINFO& info) override;

private:
    // The two password fields are usable exactly while the box is checked.
    void EnablePasswordFields(bool enable);
    // False, having said why, when the log could not be written by a name
    // other than the one the dialog opened with; an empty name (no log) is
    // fine.
    bool LogFileWritable();

    long& ConnTimeOut;
    long& JobSnooze;
    long& Randomizer;
    bool& NoSplash;
    bool& LogAll;
    std::string& LogFilename;
    bool& IgnoreErrors;
    bool& NoTrayIcon;
    std::string& Password;
    bool& FlashMailIcon;
    const std::string OpenedLogFilename;
};
