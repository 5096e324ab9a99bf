#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"

#include <string>

class TJobAction_FTPDownloadFile;
class TJobAction_FTPUploadFile;

// What tells the download and upload dialogs apart.
struct TFtpTransferDlgInfo {
    int ResId;
    int FirstId;  // From field; To is +1, the chooser +2, the box +3
    bool ChooserOnTo;
    const char* ChooserCaption;
    win32::DWORD HelpTopic;
    const char* Module;
};

// Properties of a transfer: the two names and the Remove Failed/Aborted
// Transfers box; "..." picks the local file.
class TJAFTPTransferDlg : public TTDialog {
public:
    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();
    // Opens the file chooser on the local-name field.
    void ChooseLocalFile();

    const THelpTable& GetHelpTable() const { return HelpTable; }

protected:
    TJAFTPTransferDlg(owl::TWindow* parent, const TFtpTransferDlgInfo& info, TJobAction& action,
                      std::string& from, std::string& to, unsigned char& removeFails);

private:
    const TFtpTransferDlgInfo& Info;
    THelpTable HelpTable;
    TJobAction& Action;
    std::string& From;
    std::string& To;
    unsigned char& RemoveFails;
};

class TJAFTPDownloadFileDlg : public TJAFTPTransferDlg {
public:
    TJAFTPDownloadFileDlg(owl::TWindow* parent, TJobAction_FTPDownloadFile& action);
};

class TJAFTPUploadFileDlg : public TJAFTPTransferDlg {
public:
    TJAFTPUploadFileDlg(owl::TWindow* parent, TJobAction_FTPUploadFile& action);
};
