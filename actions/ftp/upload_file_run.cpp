#include "actions/frame/action_frame.h"
#include "actions/ftp/child.h"
#include "actions/ftp/copy.h"
#include "actions/ftp/group_window.h"
#include "actions/ftp/upload_file.h"
#include "engine/error_text.h"
#include "engine/macro.h"
#include "netclient/local_file.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* ModuleName = "jafufdlg";

constexpr TUploadLines UploadLines{{75, 76, 77}, {83, 84, 85, 86}, 95, 98, 60};

// Whether the local file can be read; its size, or the errno why not (ELOOP
// for another user's link in a shared folder).
bool ProbeLocalFile(const std::string& path, long long& size, int& error) {
    const int fd = OpenForSending(path, error);
    if (fd < 0)
        return false;
    struct stat status {};
    const bool known = ::fstat(fd, &status) == 0;
    error = known ? 0 : errno;
    ::close(fd);
    size = status.st_size;
    return known;
}

}  // namespace

int TJobAction_FTPUploadFile::Execute(owl::TWindow* parent) {
    TJAFTPSuperActionWnd* group = StartFtpChild(*this, UsageFtpUploadFile, parent);
    if (!group)
        return 2;
    const std::string from = GetFromFilename();
    const std::string to = GetToFilename();
    group->SetStatusText(
        ExpandMacrosCopy(FormatText("FTP Upload '%s' to '%s'...", from.c_str(), to.c_str())));
    const std::string local = ExpandMacrosCopy(from);
    const std::string remote = ExpandMacrosCopy(to);

    long long expected = 0;
    int error = 0;
    if (!ProbeLocalFile(local, expected, error)) {
        if (error == ELOOP)
            SetStatus(ModuleName, 60, ForeignLinkText(local), 1);
        else
            SetStatusCode(ModuleName, 60, SystemErrorFromErrno(error), 1);
        group->SetStatusText(error == ENOENT || error == ENOTDIR ? "Source file not found..."
                                                                 : GetStatusText());
        return EndFtpChild(*this, 2);
    }
    const TUploadRequest request{ModuleName, &UploadLines, local, remote, expected, local};
    if (UploadOverGroup(*group, *this, request) != TUploadOutcome::Done)
        return EndFtpChild(*this, 2);
    group->SetStatusText("Successful...");
    return EndFtpChild(*this, 1);
}
