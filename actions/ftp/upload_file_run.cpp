#include "actions/ftp/upload_file.h"

#include "actions/frame/action_frame.h"
#include "actions/ftp/child.h"
#include "actions/ftp/copy.h"
#include "actions/ftp/group_window.h"
#include "engine/error_text.h"
#include "engine/macro.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* ModuleName = "jafufdlg";
namespace fs = std::filesystem;

constexpr TUploadLines UploadLines{{75, 76, 77}, {83, 84, 85, 86}, 95, 98};

// Whether the local file can be read; its size, or the errno why not.
bool ProbeLocalFile(const std::string& path, long long& size, int& error) {
    std::error_code failed;
    const fs::file_status status = fs::status(path, failed);
    if (failed) {
        error = failed.value();
        return false;
    }
    if (fs::is_directory(status)) {
        error = EISDIR;
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = errno;
        return false;
    }
    std::fclose(file);
    size = static_cast<long long>(fs::file_size(path, failed));
    if (failed) {
        error = failed.value();
        return false;
    }
    return true;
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
