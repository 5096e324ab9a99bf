/*
 * Uploads one local file over the group's logged-in connection. It checks that the file can be
 * read and takes its size, switches to transfer type 1 and opens the STOR transfer. It then sends
 * the whole file with one SendFileBlock call and ends the transfer. A send error or fewer bytes
 * than the size fails the child first; the result of ending the transfer is judged only after
 * that.
 */
#include "actions/ftp/jafufdlg.h"

#include "actions/frame/actionframe.h"
#include "actions/ftp/ftpchild.h"
#include "actions/ftp/jafsadlg.h"
#include "engine/macro.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* ModuleName = "jafufdlg";
namespace fs = std::filesystem;

struct TStartError {
    const char* Text;
    int Line;
};

constexpr TStartError TypeErrors[] = {
    {"FTP -- Invalid Type", 75},
    {"FTP -- No Response From Server", 76},
    {"FTP -- Request Denied By Server", 77},
};
// The third entry, for result 3, is the server refusing the STOR.
constexpr TStartError StorErrors[] = {
    {"FTP -- Data Port Could Not Be Opened", 83},
    {"FTP -- PORT Command Failed", 84},
    {StorRefusedText, 85},
    {"FTP -- Server Failed To Connect On Data Port", 86},
};

template <std::size_t N>
const TStartError& ErrorOf(const TStartError (&table)[N], int result) {
    // Out-of-range results map to the nearest end of the table: 0 gives the first entry and 9 the
    // last.
    return table[std::clamp(result, 1, int(N)) - 1];
}

// Whether the local file can be read; its size, or the errno why not.
bool ProbeLocalFile(const std::string& path, long long& size, int& error) {
    std::error_code failed;
    const fs::file_status status = fs::status(path, failed);
    if (failed) {
        error = failed.value();
        return false;
    }
    // A directory reports EISDIR, so its message is not "Source file not found".
    if (fs::is_directory(status)) {
        error = EISDIR;
        return false;
    }
    // The file is opened for reading only to check access, then closed before its size is read.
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
    QL_FTPClient& client = group->GetClient();

    long long expected = 0;
    int error = 0;
    if (!ProbeLocalFile(local, expected, error)) {
        SetStatusCode(ModuleName, 60, SystemErrorFromErrno(error), 1);
        // A missing file or folder gets the short message; any other error shows the text
        // SetStatusCode built.
        group->SetStatusText(error == ENOENT || error == ENOTDIR ? "Source file not found..."
                                                                 : GetStatusText());
        return EndFtpChild(*this, 2);
    }
    if (int rc = client.SetTransferType(1); rc != 0) {
        const TStartError& failure = ErrorOf(TypeErrors, rc);
        return FailFtpChild(*this, ModuleName, failure.Line, failure.Text);
    }
    if (int rc = client.SendFileStart(remote); rc != 0) {
        const TStartError& failure = ErrorOf(StorErrors, rc);
        return FailFtpChild(*this, ModuleName, failure.Line, failure.Text);
    }
    // A cancel is checked only once, after STOR opens and before the single send, and the transfer
    // is ended first.
    if (IsCancelRequested()) {
        client.SendFileEnd();
        return EndFtpChild(*this, 2);
    }
    long sent = 0;
    // One call sends the whole file, so progress is reported once, after it.
    const int sendResult = client.SendFileBlock(local, &sent);
    const float percent =
        expected > 0 ? std::min(100.0f, float(sent) / float(expected) * 100.0f) : 100.0f;
    group->SetStatusText(FormatText("%ld of %lld bytes (%.2f%%)", sent, expected, double(percent)));
    group->SetProgress(short(percent));
    // The transfer is always ended before the results are judged. For example, 1000 of 4000 bytes
    // shows 25%, then fails with 95.
    const int finalResult = client.SendFileEnd();
    if (sendResult != 0 || sent < expected)
        return FailFtpChild(*this, ModuleName, 95,
                            "FTP -- Connection terminated before completion");
    if (finalResult != 0)
        return FailFtpChild(*this, ModuleName, 98, TransferNotCompletedText);
    group->SetStatusText(ExpandMacrosCopy(FormatText("FTP Upload [%s] Completed", local.c_str())));
    group->SetProgress(short(percent));
    group->SetStatusText("Successful...");
    return EndFtpChild(*this, 1);
}
