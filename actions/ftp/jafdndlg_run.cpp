/*
 * Downloads one remote file over the group's logged-in connection. It lists the remote path for
 * its size and time, switches to transfer type 1, and fills a new ".part" file beside the target
 * block by block while reporting through the group window. It then checks the length, stamps the
 * listed time and renames the file over the target. The client calls follow a fixed order:
 * GetDirInfo, SetTransferType, ReceiveFileStart, repeated ReceiveFileBlock, then ReceiveFileEnd.
 * Once the temporary exists, every failure removes it, and the target is touched only by the final
 * rename.
 */
#include "actions/ftp/jafdndlg.h"

#include "actions/frame/actionframe.h"
#include "actions/ftp/ftpchild.h"
#include "actions/ftp/jafsadlg.h"
#include "engine/macro.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* ModuleName = "jafdndlg";
namespace fs = std::filesystem;

struct TStartError {
    const char* Text;
    int Line;
};

// Failure results 1 to 4 of the listing, of the type switch and of RETR.
constexpr TStartError ListErrors[] = {
    {"FTP -- Data Port Could Not Be Opened", 61},
    {"FTP -- PORT Command Failed", 62},
    {"FTP -- Server Failed To Connect On Data Port", 63},
    {"FTP -- LIST Command Failed", 64},
};
constexpr TStartError TypeErrors[] = {
    {"FTP -- Invalid Type", 86},
    {"FTP -- No Response From Server", 87},
    {"FTP -- Request Denied By Server", 88},
};
constexpr TStartError RetrErrors[] = {
    {"FTP -- Data Port Could Not Be Opened", 97},
    {"FTP -- PORT Command Failed", 98},
    {"FTP -- RETR Command Failed", 99},
    {"FTP -- Server Failed To Connect On Data Port", 100},
};

// Out-of-range results map to the nearest end of the table: result 7 on RetrErrors gives the
// fourth entry, and 0 or a negative value gives the first.
template <std::size_t N>
const TStartError& ErrorOf(const TStartError (&table)[N], int result) {
    return table[std::clamp(result, 1, int(N)) - 1];
}

// A fresh file beside the target that the transfer fills; the target itself
// is replaced only once the whole file has arrived.
bool CreateTemporary(const std::string& target, std::string& path, int& error) {
    // Tries the names .part, .part1 up to .part99. Any error other than EEXIST stops at once with
    // errno kept; after 100 taken names the result is false with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = target + ".part" + (attempt ? std::to_string(attempt) : std::string());
        // The "x" mode opens only a file that does not exist yet, so an existing .part file is
        // never overwritten.
        if (std::FILE* file = std::fopen(path.c_str(), "wbx")) {
            std::fclose(file);
            return true;
        }
        error = errno;
        if (error != EEXIST)
            return false;
    }
    return false;
}

void RemoveQuietly(const std::string& path) {
    // Errors are ignored; the file may already be gone.
    std::error_code ignored;
    fs::remove(path, ignored);
}

// The listed time, read as local time. A time that is unknown or that the
// file system cannot hold leaves the file its own time.
bool SetFileTimes(const std::string& path, const FTPDirEntry& entry, int& error) {
    // A year of 0 means the listing gave no date.
    if (entry.year == 0)
        return true;
    std::tm local{};
    local.tm_year = entry.year - 1900;
    local.tm_mon = entry.month - 1;
    local.tm_mday = entry.day;
    local.tm_hour = entry.hour;
    local.tm_min = entry.minute;
    local.tm_sec = 0;
    // With -1, mktime works out daylight saving itself; the listing gives minutes only, so seconds
    // are 0.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    // mktime returns -1 for a time it cannot represent, and such a file keeps its own time.
    if (when == std::time_t(-1))
        return true;
    std::error_code failed;
    fs::last_write_time(
        path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)),
        failed);
    if (failed) {
        error = failed.value();
        return false;
    }
    return true;
}

}  // namespace

int TJobAction_FTPDownloadFile::Execute(owl::TWindow* parent) {
    // With no group window, the child returns 2 at once.
    TJAFTPSuperActionWnd* group = StartFtpChild(*this, UsageFtpDownloadFile, parent);
    if (!group)
        return 2;
    const std::string from = GetFromFilename();
    const std::string to = GetToFilename();
    group->SetStatusText(
        ExpandMacrosCopy(FormatText("FTP Download '%s' to '%s'...", from.c_str(), to.c_str())));
    // Remote and local names are macro-expanded separately from the displayed text.
    const std::string remote = ExpandMacrosCopy(from);
    const std::string local = ExpandMacrosCopy(to);
    QL_FTPClient& client = group->GetClient();

    if (int rc = client.GetDirInfo(remote.c_str()); rc != 0) {
        const TStartError& error = ErrorOf(ListErrors, rc);
        return FailFtpChild(*this, ModuleName, error.Line, error.Text);
    }
    FTPDirEntry entry;
    // The first listed entry is taken as the file; an empty listing or an unreadable entry counts
    // as not found.
    if (client.GetDirInfoCount() < 1 || client.GetDirEntry(0, &entry) != 0)
        return FailFtpChild(*this, ModuleName, 69, "FTP -- File Not Found");
    if (entry.isDirectory)
        return FailFtpChild(*this, ModuleName, 77, "FTP -- File Is Directory");
    // The listed size drives the percentage and the final short-file check.
    const long long expected = entry.size;

    if (int rc = client.SetTransferType(1); rc != 0) {
        const TStartError& error = ErrorOf(TypeErrors, rc);
        return FailFtpChild(*this, ModuleName, error.Line, error.Text);
    }
    std::string temporary;
    int createError = 0;
    if (!CreateTemporary(local, temporary, createError)) {
        // The file itself is new: a name that cannot be found is its folder.
        const std::int32_t code = createError == ENOENT ? 3 : SystemErrorFromErrno(createError);
        return FailFtpChildCode(*this, ModuleName, 92, code);
    }
    // From here on, every failure first removes the temporary file.
    if (int rc = client.ReceiveFileStart(remote); rc != 0) {
        RemoveQuietly(temporary);
        const TStartError& error = ErrorOf(RetrErrors, rc);
        return FailFtpChild(*this, ModuleName, error.Line, error.Text);
    }

    long long total = 0;
    long calls = 0;
    float percent = 0;
    auto lastData = std::chrono::steady_clock::now();
    const auto stallLimit = std::chrono::milliseconds(group->GetReceiveTimeOut());
    // Each pass checks for a cancel first, then reads one block. Result 5 means the connection was
    // lost, and 3 means more is to come. Any other result ends the loop and leaves the verdict to
    // ReceiveFileEnd.
    for (;;) {
        if (IsCancelRequested()) {
            client.ReceiveFileEnd();
            RemoveQuietly(temporary);
            return EndFtpChild(*this, 2);
        }
        // The first call creates the file, every later one appends, also
        // after a poll that found nothing.
        long count = calls++ ? 1 : 0;
        const int rc = client.ReceiveFileBlock(temporary, &count);
        if (rc == 5) {
            client.ReceiveFileEnd();
            RemoveQuietly(temporary);
            return FailFtpChild(*this, ModuleName, 115,
                                "FTP -- Connection terminated before completion");
        }
        total += count;
        const auto now = std::chrono::steady_clock::now();
        // Only a block that brought data resets the stall clock. For example, with a 30000 ms
        // time-out, 30 s of empty polls fails with 116.
        if (count > 0)
            lastData = now;
        // For example, 512 of 2048 bytes gives 25%. A listed size of 0 shows 100%, and a file that
        // grew past its listing is capped at 100%.
        percent = expected > 0 ? std::min(100.0f, float(total) / float(expected) * 100.0f) : 100.0f;
        group->SetStatusText(
            ExpandMacrosCopy(FormatText("FTP Download [%s] %lld of %lld bytes (%.2f%%)",
                                        remote.c_str(), total, expected, double(percent))));
        group->SetProgress(short(percent));
        if (rc != 3)
            break;
        if (now - lastData > stallLimit) {
            client.ReceiveFileEnd();
            RemoveQuietly(temporary);
            return FailFtpChild(*this, ModuleName, 116, DataTimedOutText);
        }
    }
    if (client.ReceiveFileEnd() != 0) {
        RemoveQuietly(temporary);
        return FailFtpChild(*this, ModuleName, 118, TransferNotCompletedText);
    }
    // A file shorter than its listing fails even when ReceiveFileEnd succeeded; a longer one
    // passes.
    if (total < expected) {
        RemoveQuietly(temporary);
        return FailFtpChild(*this, ModuleName, 121, ShorterThanListedText);
    }
    group->SetStatusText(
        ExpandMacrosCopy(FormatText("FTP Download [%s] Completed", remote.c_str())));
    group->SetProgress(short(percent));

    int error = 0;
    if (!SetFileTimes(temporary, entry, error)) {
        RemoveQuietly(temporary);
        return FailFtpChildCode(*this, ModuleName, 157, SystemErrorFromErrno(error));
    }
    std::error_code renamed;
    // Only now is the target replaced; if the rename fails, the temporary is removed and the
    // target stays as it was.
    fs::rename(temporary, local, renamed);
    if (renamed) {
        RemoveQuietly(temporary);
        return FailFtpChildCode(*this, ModuleName, 160, SystemErrorFromErrno(renamed.value()));
    }
    group->SetStatusText("Successful...");
    return EndFtpChild(*this, 1);
}
