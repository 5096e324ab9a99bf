#pragma once

#include "dialogs/framework.h"
#include "resources/ids.h"

#include <string>

class TStatThread;

// What the information server last said about the current release and beta:
// version, date, description, a download to queue in the Drop-Box and a web
// page to open. Reads the CurrentInfo table; changes no setting.
class TVersionDlg : public TTDialog {
public:
    TVersionDlg(TStatThread* stats, owl::TWindow* parent, int resId = resources::IDD_VERSIONINFO,
                owl::TModule* module = nullptr);

    void CmDownloadRelease() { QueueDownload(ReleaseLocation); }
    void CmDownloadBeta() { QueueDownload(BetaLocation); }
    void CmBrowseRelease() { BrowsePage(ReleasePage); }
    void CmBrowseBeta() { BrowsePage(BetaPage); }
    void CmHelp();
    void EvHelp(const win32::HELPINFO& info) override;

    // Appends host "/" path to the Drop-Box and hands the entry (or the
    // duplicate notice) to the intake thread.
    static void QueueDownload(const std::string& location);
    // Opens "http://" + page in the desktop's browser; a page that would not
    // make a plain http URL (blanks, control characters) is refused.
    static void BrowsePage(const std::string& page);

private:
    // prefix "CR" or "CB"; first the group box's id.
    void FillHalf(const char* prefix, int first, const char* notice, std::string& location,
                  std::string& page);

    TStatThread* Stats;
    std::string ReleaseLocation;
    std::string ReleasePage;
    std::string BetaLocation;
    std::string BetaPage;
};

// An http URL that can go to the URL handler as one argument: "http://" and
// a host part, nothing at or below the blank, no DEL.
bool IsOpenableHttpUrl(const std::string& url);
