/*
 * Runs an FTP Download File child. It starts the child on its group, expands macros in both names,
 * and lists the remote name to learn its size and time. A missing entry or a directory is refused.
 * Otherwise the copy goes to DownloadOverGroup with this module's report lines. Past the start,
 * every path ends through FailFtpChild or EndFtpChild, with 2 on failure and 1 on success.
 */
#include "actions/frame/action_frame.h"
#include "actions/ftp/child.h"
#include "actions/ftp/copy.h"
#include "actions/ftp/download_file.h"
#include "actions/ftp/group_window.h"
#include "engine/macro.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr const char* ModuleName = "jafdndlg";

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
    {ListingTooLargeText, 65},
};
template <std::size_t N>
const TStartError& ErrorOf(const TStartError (&table)[N], int result) {
    return table[std::clamp(result, 1, int(N)) - 1];
}

// The values follow TDownloadLines' field order: TYPE results 86 to 88, RETR 97 to 100, then
// Create, Broken, Stalled, NotCompleted, Short, Times and Replace.
constexpr TDownloadLines DownloadLines{
    {86, 87, 88}, {97, 98, 99, 100}, 92, 115, 116, 118, 121, 157, 160};

// The listed time, read as local time; -1 when it names no moment (year 0:
// the listing gave none or one out of range).
std::time_t ListedTime(const FTPDirEntry& entry) {
    if (entry.year == 0)
        return std::time_t(-1);
    std::tm local{};
    local.tm_year = entry.year - 1900;
    local.tm_mon = entry.month - 1;
    local.tm_mday = entry.day;
    local.tm_hour = entry.hour;
    local.tm_min = entry.minute;
    local.tm_sec = 0;
    // A value of -1 lets mktime decide from the date whether daylight saving applied, so a summer
    // time is not shifted by an hour.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace

int TJobAction_FTPDownloadFile::Execute(owl::TWindow* parent) {
    TJAFTPSuperActionWnd* group = StartFtpChild(*this, UsageFtpDownloadFile, parent);
    if (!group)
        return 2;
    const std::string from = GetFromFilename();
    const std::string to = GetToFilename();
    group->SetStatusText(
        ExpandMacrosCopy(FormatText("FTP Download '%s' to '%s'...", from.c_str(), to.c_str())));
    const std::string remote = ExpandMacrosCopy(from);
    const std::string local = ExpandMacrosCopy(to);
    QL_FTPClient& client = group->GetClient();

    if (int rc = client.GetDirInfo(remote.c_str()); rc != 0) {
        const TStartError& error = ErrorOf(ListErrors, rc);
        return FailFtpChild(*this, ModuleName, error.Line, error.Text);
    }
    FTPDirEntry entry;
    // Only the first entry of the listing is used; an empty listing counts as not found.
    if (client.GetDirInfoCount() < 1 || client.GetDirEntry(0, &entry) != 0)
        return FailFtpChild(*this, ModuleName, 69, "FTP -- File Not Found");
    if (entry.isDirectory)
        return FailFtpChild(*this, ModuleName, 77, "FTP -- File Is Directory");
    TDownloadRequest request{ModuleName, &DownloadLines, remote, local, entry.size,
                             ListedTime(entry)};
    if (DownloadOverGroup(*group, *this, request) != 1)
        return EndFtpChild(*this, 2);
    group->SetStatusText("Successful...");
    return EndFtpChild(*this, 1);
}
