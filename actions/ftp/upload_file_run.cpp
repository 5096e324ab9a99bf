/*
 * Runs an FTP Upload File action as a child of its FTP group. It starts the child, shows a
 * macro-expanded status line and expands both names. It then opens the local source once,
 * measuring it, and hands the open file and the remote name to UploadOverGroup. Every exit after a
 * successful start goes through EndFtpChild, with 1 for success and 2 for failure.
 */
#include "actions/frame/action_frame.h"
#include "actions/ftp/child.h"
#include "actions/ftp/copy.h"
#include "actions/ftp/group_window.h"
#include "actions/ftp/upload_file.h"
#include "engine/macro.h"
#include "platform/files/opener.h"

#include <cerrno>

namespace {

constexpr const char* ModuleName = "jafufdlg";

constexpr TUploadLines UploadLines{{75, 76, 77}, {83, 84, 85, 86}, 95, 98, 60};

}  // namespace

int TJobAction_FTPUploadFile::Execute(owl::TWindow* parent) {
    TJAFTPSuperActionWnd* group = StartFtpChild(*this, UsageFtpUploadFile, parent);
    // With no group the action fails with 2 and does not call EndFtpChild.
    if (!group)
        return 2;
    // Each getter copies its name under the lock, so edits made later do not change this run.
    const std::string from = GetFromFilename();
    const std::string to = GetToFilename();
    group->SetStatusText(
        ExpandMacrosCopy(FormatText("FTP Upload '%s' to '%s'...", from.c_str(), to.c_str())));
    const std::string local = ExpandMacrosCopy(from);
    const std::string remote = ExpandMacrosCopy(to);

    // Opened once: the file sent is the one judged and measured here.
    long long expected = 0;
    int error = 0;
    const files::TFd source(OpenUploadSource(*this, ModuleName, 60, local, expected, error));
    if (!source) {
        // A missing file or missing path component gets its own message. Any other error shows
        // whatever GetStatusText returns.
        group->SetStatusText(error == ENOENT || error == ENOTDIR ? "Source file not found..."
                                                                 : GetStatusText());
        return EndFtpChild(*this, 2);
    }
    const TUploadRequest request{ModuleName, &UploadLines, source.Get(), remote, expected, local};
    if (UploadOverGroup(*group, *this, request) != TUploadOutcome::Done)
        return EndFtpChild(*this, 2);
    group->SetStatusText("Successful...");
    return EndFtpChild(*this, 1);
}
