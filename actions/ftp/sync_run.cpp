/*
 * Runs one directory sync inside an FTP group. Execute starts the child and reads the local
 * folder, which stays open for the run, and the remote listing into parallel work lists. It then
 * runs up to three passes: download, upload missing, upload newer. Each file a pass takes goes
 * through SyncFile, which transfers it, removes the source on a move, sets the macro file context
 * and runs the per-file job. Every step returns 1 to go on or 2 to stop, and the first 2 ends the
 * run through EndFtpChild.
 */
#include "actions/frame/action_frame.h"
#include "actions/ftp/child.h"
#include "actions/ftp/copy.h"
#include "actions/ftp/group_window.h"
#include "actions/ftp/sync.h"
#include "engine/error_text.h"
#include "engine/job.h"
#include "engine/job_list.h"
#include "engine/macro.h"
#include "engine/report.h"
#include "engine/settings.h"
#include "platform/files/opener.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* ModuleName = "jafsddlg";
namespace fs = std::filesystem;

// These line tables are passed by pointer in each request, so the shared transfer code reports its
// status lines under this module.
constexpr TDownloadLines SyncDownloadLines{
    {449, 450, 451}, {460, 461, 462, 463}, 466, 478, 479, 480, 481, 520, 521};
constexpr TUploadLines SyncUploadLines{{545, 546, 547}, {553, 554, 555, 556}, 575, 576, 550};

// Control characters below 0x20 are shown as '?', so a name holding a newline stays on one log
// line. For example, "a\nb" is logged as 'a?b'.
void LogSkippedName(int line, const char* side, const std::string& name) {
    std::string shown = name;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    WriteLogLine(FormatText("%s(%d) Skipped %s entry '%s': not a plain file name", ModuleName, line,
                            side, shown.c_str()));
}

// What files::CreateBeside adds to a name: "." and twelve letters, ".part".
constexpr std::size_t kBesideSuffix = 18;

// The error_code from std::filesystem carries an errno value here and is mapped like the other
// errno failures.
std::int32_t SystemError(const std::error_code& error) {
    return SystemErrorFromErrno(error.value());
}

// Position of each name's first entry.
std::unordered_map<std::string, std::size_t> IndexOf(const std::vector<std::string>& names) {
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        index.emplace(names[i], i);
    return index;
}

}  // namespace

int TJobAction_FTPSyncDir::Execute(owl::TWindow* parent) {
    // A null group means the child could not start. It returns 2 without EndFtpChild.
    TJAFTPSuperActionWnd* group = StartFtpChild(*this, UsageFtpSyncDirectory, parent);
    if (!group)
        return 2;
    std::string remoteDir, localDir;
    unsigned short syncType;
    {
        // The settings are copied under Lock once and used for the whole run.
        std::lock_guard guard(Lock);
        remoteDir = RemoteDirname;
        localDir = LocalDirname;
        syncType = SyncType;
    }
    group->SetStatusText(ExpandMacrosCopy(FormatText(
        "FTP Synchronize Directory '%s' to '%s'...", remoteDir.c_str(), localDir.c_str())));
    // The local folder is held open for this run only.
    struct TRelease {
        files::TNode& Held;
        ~TRelease() { Held = files::TNode(); }
    } release{LocalOpened};
    // Macros are expanded in the configured folder names only, never in file names taken from the
    // listings.
    if (ReadLocalDir(*group, ExpandMacrosCopy(localDir)) != 1) {
        group->SetStatusText("Local directory not found...");
        return EndFtpChild(*this, 2);
    }
    if (ReadRemoteDir(*group, ExpandMacrosCopy(remoteDir)) != 1) {
        group->SetStatusText("Remote directory not found...");
        return EndFtpChild(*this, 2);
    }

    // The lists stay as read: what one pass transferred is not seen by the next.
    const auto localIndex = IndexOf(LocalNames);
    // If DownloadMissing is set, only files absent locally are taken, even when DownloadNewer is
    // also set. Otherwise a file is taken when its server time is later than the local one. For
    // example, remote a at 10:05 against local a at 10:00 is downloaded.
    if (syncType & (DownloadMissing | DownloadNewer)) {
        for (std::size_t i = 0; i < RemoteCount(); ++i) {
            const auto local = localIndex.find(RemoteName(i));
            const bool take = (syncType & DownloadMissing)
                                  ? local == localIndex.end()
                                  : local != localIndex.end() &&
                                        ServerTime(*group, i) > LocalTimes[local->second];
            if (take && SyncFile(*group, true, i) != 1)
                return EndFtpChild(*this, 2);
        }
    }
    if (syncType & UploadMissing) {
        for (std::size_t i = 0; i < LocalNames.size(); ++i)
            if (FindRemote(LocalNames[i]) == RemoteCount() && SyncFile(*group, false, i) != 1)
                return EndFtpChild(*this, 2);
    }
    if (syncType & UploadNewer) {
        for (std::size_t i = 0; i < LocalNames.size(); ++i) {
            const std::size_t remote = FindRemote(LocalNames[i]);
            // Equal times do not upload, and a file the missing pass just uploaded is absent from
            // the remote list, so this pass skips it.
            if (remote != RemoteCount() && ServerTime(*group, remote) < LocalTimes[i] &&
                SyncFile(*group, false, i) != 1)
                return EndFtpChild(*this, 2);
        }
    }
    group->SetStatusText("Successful...");
    return EndFtpChild(*this, 1);
}

int TJobAction_FTPSyncDir::SyncFile(TJAFTPSuperActionWnd& group, bool download,
                                    std::size_t index) {
    // The name is taken from the work lists of this run, so it is never expanded as a macro.
    const std::string name = download ? RemoteName(index) : LocalNames[index];
    bool removeFails;
    short jobId;
    unsigned short syncType;
    std::string destination;
    {
        // The settings are reread under Lock for each file.
        std::lock_guard guard(Lock);
        removeFails = RemoveFails != 0;
        jobId = download ? RunDownJobId : RunUpJobId;
        syncType = SyncType;
        destination = download ? LocalDirname : RemoteDirname;
    }
    const char* failedText = download ? "Error downloading file..." : "Error uploading file...";
    // A Stop between files starts no further transfer.
    if (IsCancelRequested()) {
        group.SetStatusText(failedText);
        return 2;
    }

    if (download) {
        // The listed size and the server time, which may come from MDTM, go with the download
        // request.
        if (DownloadFile(group, name, RemoteSize(index), ServerTime(group, index)) != 1) {
            // The download never replaces a local file before it is whole;
            // what it leaves without Remove Failed was not there before.
            group.SetStatusText(failedText);
            return 2;
        }
    } else if (UploadFile(group, name, LocalSizes[index], LocalTimes[index]) != 1) {
        // Also over a copy the server had before: the truncated one would
        // look newer than the local file and never be repaired.
        if (removeFails && UploadLeftPartial)
            DeleteRemoteFile(group, name);
        group.SetStatusText(failedText);
        return 2;
    }

    // On a move the source is deleted only after the transfer returned 1, and a failed delete ends
    // the whole run.
    if (syncType & (download ? DownloadMove : UploadMove)) {
        const int removed =
            download ? DeleteRemoteFile(group, name) : DeleteLocalFile(group, name);
        if (removed != 1) {
            group.SetStatusText("Error removing source file...");
            return 2;
        }
    }

    // The macro file context is the expanded destination folder and the plain file name, set
    // before the per-file job runs.
    SetMacroFileContext(ExpandMacrosCopy(destination), name);
    if (jobId == 0)
        return 1;
    // A job id that no longer resolves ends the whole run with 2.
    TJob* job = FindJobById(jobId);
    if (job == nullptr) {
        group.SetStatusText("Specified job not found...");
        return 2;
    }
    // A job on the run stack would run inside its own run without end.
    if (job->IsRunning()) {
        // The job is skipped with a status, and the file still counts as done.
        SetStatus(ModuleName, 700, "Job already running...", 0);
        return 1;
    }
    // The job runs with the group's parent as caller. Its next run is computed and AfterRun is
    // called only when Run returns 1; any other result still lets the sync go on.
    owl::TWindow* caller = group.GetParent();
    if (job->Run(caller) == 1) {
        job->ComputeNextRun(false);
        job->AfterRun(caller);
    }
    return 1;
}

int TJobAction_FTPSyncDir::ReadLocalDir(TJAFTPSuperActionWnd& group,
                                        const std::string& directory) {
    // The lists are cleared first, so any failure leaves them empty.
    LocalNames.clear();
    LocalTimes.clear();
    LocalSizes.clear();
    group.SetStatusText("Reading Local Dir");
    std::error_code failed;
    // An empty folder name fails at once, before any path resolution.
    if (directory.empty()) {
        SetStatusCode(ModuleName, 343, 3, 1);
        return 2;
    }
    // A relative name is resolved against the process's current directory.
    const std::string folder = fs::absolute(directory, failed).string();
    if (failed) {
        SetStatusCode(ModuleName, 343, SystemError(failed), 1);
        return 2;
    }
    // Every part of the folder's name is judged: another user's link in a
    // shared folder on the way refuses the whole run.
    LocalOpened = files::TNode();
    files::TNode opened;
    std::string why;
    if (const int error = files::OpenFolder(folder, false, opened, why); error != 0) {
        if (!why.empty())
            SetStatus(ModuleName, 343, why, 1);
        else
            SetStatusCode(ModuleName, 343, SystemErrorFromErrno(error), 1);
        return 2;
    }
    // LocalFolder and LocalOpened are set only after the open succeeds, and the listing below
    // reads through the opened handle.
    LocalFolder = folder;
    LocalOpened = std::move(opened);
    std::vector<files::TEntry> entries;
    if (const int error = files::ListFolderAt(LocalOpened.Node.Get(), entries); error != 0) {
        SetStatusCode(ModuleName, 350, SystemErrorFromErrno(error), 1);
        return 2;
    }
    // Whether the folder is shared matters only for symbolic links below.
    const bool shared = files::IsShared(LocalOpened.Status);
    struct TLocalFile {
        std::string Name;
        bcl::TTime Time;
        std::uint64_t Size;
    };
    std::vector<TLocalFile> plain;
    // A std::set hands each base name to the cleanup once, however many leftovers it has.
    std::set<std::string> leftovers;
    for (const files::TEntry& entry : entries) {
        if (IsCancelRequested())
            return 2;
        const std::string& name = entry.Name;
        struct stat status = entry.Status;
        // The entry's status describes the link itself, not its target.
        const bool link = S_ISLNK(status.st_mode);
        // Only plain files: a pipe or device would block the transfer.
        if (!link && !S_ISREG(status.st_mode))
            continue;
        if (!IsPlainName(name)) {
            LogSkippedName(352, "local", name);
            continue;
        }
        if (link) {
            // The user's own links are followed, each link on the way judged;
            // another user's in a shared folder may name anything of ours.
            const std::string path = folder + "/" + name;
            std::string refused;
            if (shared && status.st_uid != ::geteuid())
                refused = files::ForeignLinkText(path);
            files::TNode named;
            const int error = refused.empty() ? files::Walk(path, named, refused) : ELOOP;
            if (!refused.empty()) {
                WriteLogLine(FormatText("%s(%d) %s", ModuleName, 353, refused.c_str()));
                continue;
            }
            // Gone since the folder was read, or no plain file.
            if (error != 0 || !named.IsPlainFile())
                continue;
            // A followed link takes its target's status, so time and size are the target's.
            status = named.Status;
        } else if (status.st_uid == ::geteuid() && name.size() > kBesideSuffix &&
                   files::IsBesideName(name, name.substr(0, name.size() - kBesideSuffix))) {
            // A file beside of ours: a download's that still runs, or one a
            // killed try left, which goes.
            leftovers.insert(name.substr(0, name.size() - kBesideSuffix));
            continue;
        }
        plain.push_back(
            {name, bcl::TTime::FromUnix(status.st_mtim.tv_sec), std::uint64_t(status.st_size)});
    }
    // Each base name is passed once to RemoveStaleBeside within the opened folder.
    for (const std::string& name : leftovers)
        files::RemoveStaleBeside(LocalOpened.Node.Get(), name);
    // The folder's own order is arbitrary; a sorted one keeps runs alike.
    std::sort(plain.begin(), plain.end(),
              [](const TLocalFile& a, const TLocalFile& b) { return a.Name < b.Name; });
    // All three lists are filled from one sorted vector, so a position means the same file in
    // each.
    for (const TLocalFile& file : plain) {
        group.SetStatusText(FormatText("Reading Local Dir [%s]", file.Name.c_str()));
        LocalNames.push_back(file.Name);
        LocalTimes.push_back(file.Time);
        LocalSizes.push_back(file.Size);
    }
    group.SetStatusText("");
    return 1;
}

int TJobAction_FTPSyncDir::ReadRemoteDir(TJAFTPSuperActionWnd& group,
                                         const std::string& directory) {
    // Swapping with empty vectors frees the memory of a large earlier listing, not just its
    // elements. AskModTime is re-enabled for each run.
    RemoteListing.Clear();
    std::vector<std::uint32_t>().swap(RemoteFiles);
    std::vector<std::uint32_t>().swap(RemoteByName);
    std::vector<bcl::TTime>().swap(RemoteTimes);
    std::vector<bool>().swap(RemoteTimeExact);
    AskModTime = true;
    group.SetStatusText("Reading Remote Dir");
    QL_FTPClient& client = group.GetClient();
    // ChDir returning 1 is reported as no response; any other nonzero result is reported as
    // denied.
    if (int rc = client.ChDir(directory); rc != 0) {
        SetStatus(ModuleName, rc == 1 ? 398 : 399,
                  rc == 1 ? "FTP -- No Response From Server" : "FTP -- Request Denied", 1);
        return 2;
    }
    static const char* const ListTexts[] = {
        "FTP -- Data Port Could Not Be Opened", "FTP -- PORT Command Failed",
        "FTP -- Server Failed To Connect On Data Port", "FTP -- LIST Command Failed"};
    if (int rc = client.GetDirInfo(); rc != 0) {
        if (rc == 5) {
            SetStatus(ModuleName, 409, ListingTooLargeText, 1);
            return 2;
        }
        // Results outside 1 to 4 are clamped. For example, 7 reports status 408 with the LIST
        // text, and -1 reports 405 with the data port text.
        const int at = std::clamp(rc, 1, 4) - 1;
        SetStatus(ModuleName, 405 + at, ListTexts[at], 1);
        return 2;
    }
    RemoteListing = client.TakeDirListing();
    const int count = RemoteListing.Count();
    // Sized once: a grown array and its copy would cost more than the files.
    RemoteFiles.reserve(std::size_t(count));
    RemoteTimes.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        if (IsCancelRequested())
            return 2;
        FTPDirEntry entry;
        // Entries that cannot be read, and directories, are skipped. RemoteFiles keeps the listing
        // index, so names are read from the listing when needed.
        if (RemoteListing.Get(i, &entry) != 0 || entry.isDirectory)
            continue;
        const std::string name = entry.name;
        if (!IsPlainName(name)) {
            // Summary lines ("total 12") and names that would leave the folder.
            LogSkippedName(415, "remote", name);
            continue;
        }
        group.SetStatusText(FormatText("Reading Remote Dir [%s]", name.c_str()));
        RemoteFiles.push_back(std::uint32_t(i));
        // Listed times carry only hours and minutes; seconds are 0.
        RemoteTimes.push_back(bcl::TTime(bcl::TDate(entry.day, entry.month, entry.year),
                                         entry.hour, entry.minute, 0));
    }
    // RemoteTimeExact starts false for every file, so ServerTime may ask MDTM once per file.
    RemoteTimeExact.assign(RemoteFiles.size(), false);
    RemoteByName.resize(RemoteFiles.size());
    for (std::size_t i = 0; i < RemoteByName.size(); ++i)
        RemoteByName[i] = std::uint32_t(i);
    // The stable sort keeps listing order among equal names, so lower_bound in FindRemote lands on
    // the first file of a name. For example, names [b, a, b] give RemoteByName [1, 0, 2].
    std::stable_sort(RemoteByName.begin(), RemoteByName.end(),
                     [this](std::uint32_t a, std::uint32_t b) {
                         return RemoteListing.Name(int(RemoteFiles[a])) <
                                RemoteListing.Name(int(RemoteFiles[b]));
                     });
    group.SetStatusText("");
    return 1;
}

std::string TJobAction_FTPSyncDir::RemoteName(std::size_t index) const {
    // This copies one name out of the listing on each call.
    return std::string(RemoteListing.Name(int(RemoteFiles[index])));
}

std::uint64_t TJobAction_FTPSyncDir::RemoteSize(std::size_t index) const {
    FTPDirEntry entry;
    RemoteListing.Get(int(RemoteFiles[index]), &entry);
    // A size that is 0 or negative is reported as 0.
    return entry.size > 0 ? std::uint64_t(entry.size) : 0;
}

std::size_t TJobAction_FTPSyncDir::FindRemote(std::string_view name) const {
    const auto at = std::lower_bound(RemoteByName.begin(), RemoteByName.end(), name,
                                     [this](std::uint32_t file, std::string_view wanted) {
                                         return RemoteListing.Name(int(RemoteFiles[file])) <
                                                wanted;
                                     });
    // It returns a position in RemoteFiles, or RemoteCount() when no name matches exactly. With
    // [b, a, b], "b" gives 0 and "c" gives 3.
    if (at == RemoteByName.end() || RemoteListing.Name(int(RemoteFiles[*at])) != name)
        return RemoteCount();
    return *at;
}

bcl::TTime TJobAction_FTPSyncDir::ServerTime(TJAFTPSuperActionWnd& group, std::size_t index) {
    // Once a time came from MDTM, or MDTM is off for the run, the stored time is returned without
    // asking.
    if (RemoteTimeExact[index] || !AskModTime)
        return RemoteTimes[index];
    std::time_t utc = 0;
    const int rc = group.GetClient().GetModTime(RemoteName(index), &utc);
    if (rc == 0) {
        RemoteTimes[index] = bcl::TTime::FromUnix(utc);
        RemoteTimeExact[index] = true;
    } else if (rc != 2 && rc != 3) {
        AskModTime = false;
    }
    return RemoteTimes[index];
}

int TJobAction_FTPSyncDir::DownloadFile(TJAFTPSuperActionWnd& group, const std::string& name,
                                        std::uint64_t size, bcl::TTime time) {
    group.SetStatusText(ExpandMacrosCopy(FormatText("FTP Download [%s]", name.c_str())));
    bool removeFails;
    {
        std::lock_guard guard(Lock);
        removeFails = RemoveFails != 0;
    }
    // The target path is the read folder plus the listed name. KeepPartial is the opposite of
    // Remove Failed.
    TDownloadRequest request{ModuleName,      &SyncDownloadLines, name, LocalFolder + "/" + name,
                             (long long)size, time.ToUnix()};
    request.KeepPartial = !removeFails;
    // ReadLocalDir removed them.
    request.LeftoversCleared = true;
    // The folder handle and the bare name let the download helper write inside the opened folder.
    request.Folder = &LocalOpened;
    request.NameInFolder = name;
    return DownloadOverGroup(group, *this, request);
}

int TJobAction_FTPSyncDir::UploadFile(TJAFTPSuperActionWnd& group, const std::string& name,
                                      std::uint64_t, bcl::TTime) {
    // The flag is reset first, so a failure before the transfer never deletes a remote file.
    UploadLeftPartial = false;
    group.SetStatusText(ExpandMacrosCopy(FormatText("FTP Upload '%s'...", name.c_str())));
    // The size now, not as listed: the file may have grown since.
    long long size = 0;
    int error = 0;
    // The source is opened by name inside the held folder; on failure the size and time given to
    // this method are not used.
    const files::TFd source(OpenUploadSourceIn(*this, ModuleName, 550, LocalOpened, name,
                                               LocalFolder + "/" + name, size, error));
    if (!source)
        return 2;
    const TUploadRequest request{ModuleName, &SyncUploadLines, source.Get(), name, size, name};
    const TUploadOutcome outcome = UploadOverGroup(group, *this, request);
    // Only a failed or cancelled transfer counts as possibly leaving part of the file on the
    // server.
    UploadLeftPartial = outcome == TUploadOutcome::Failed || outcome == TUploadOutcome::Cancelled;
    return outcome == TUploadOutcome::Done ? 1 : 2;
}

// The name is used as listed: expanding its `$` signs could name another file.
int TJobAction_FTPSyncDir::DeleteLocalFile(TJAFTPSuperActionWnd& group, const std::string& name) {
    group.SetStatusText(ExpandMacrosCopy(FormatText("Local Delete [%s]", name.c_str())));
    std::string why;
    // Removal uses the full path. The helper's explanation is preferred over the bare errno text
    // when it gives one.
    if (const int error = files::Remove(LocalFolder + "/" + name, why); error != 0) {
        if (!why.empty())
            SetStatus(ModuleName, 633, why, 1);
        else
            SetStatusCode(ModuleName, 633, SystemErrorFromErrno(error), 1);
        return 2;
    }
    return 1;
}

int TJobAction_FTPSyncDir::DeleteRemoteFile(TJAFTPSuperActionWnd& group, const std::string& name) {
    group.SetStatusText(ExpandMacrosCopy(FormatText("FTP Delete [%s]", name.c_str())));
    // DeleteFile returning 1 is reported as no response; any other nonzero result is reported as
    // denied.
    const int rc = group.GetClient().DeleteFile(name);
    if (rc == 0)
        return 1;
    SetStatus(ModuleName, rc == 1 ? 653 : 654,
              rc == 1 ? "FTP -- No Response From Server" : "FTP -- Request Denied", 1);
    return 2;
}
