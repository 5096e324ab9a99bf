#pragma once

#include "engine/action.h"
#include "netclient/ftp_client.h"
#include "platform/bcl/time.h"
#include "platform/files/opener.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TJAFTPSuperActionWnd;

// FTP Synchronize Directory (type 23), a child of an FTP Group: makes a
// remote and a local directory agree.
class TJobAction_FTPSyncDir : public TJobAction {
public:
    // SyncType bits.
    static constexpr unsigned short UploadMissing = 0x01;
    static constexpr unsigned short DownloadMissing = 0x02;
    static constexpr unsigned short UploadNewer = 0x04;
    static constexpr unsigned short DownloadNewer = 0x08;
    static constexpr unsigned short UploadMove = 0x10;
    static constexpr unsigned short DownloadMove = 0x20;

    explicit TJobAction_FTPSyncDir(short id);
    // Copies the values, job ids included; the copy's file lists start empty.
    TJobAction_FTPSyncDir(const TJobAction_FTPSyncDir& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetRemoteDirname() const;
    std::string GetLocalDirname() const;

    std::string RemoteDirname;
    std::string LocalDirname;
    unsigned short SyncType = UploadMissing | DownloadMissing;
    short RunDownJobId = 0;
    short RunUpJobId = 0;
    unsigned char RemoveFails = 1;

    // Work lists of one run, refilled each time; entries at one position
    // belong to one file. Directories never enter them. A server may list
    // millions of files: the remote side keeps the listing itself and a few
    // bytes a file beside it, never a copy of each name.
    std::size_t RemoteCount() const { return RemoteFiles.size(); }
    std::string RemoteName(std::size_t index) const;
    std::uint64_t RemoteSize(std::size_t index) const;
    std::vector<bcl::TTime> RemoteTimes;
    std::vector<std::string> LocalNames;
    std::vector<bcl::TTime> LocalTimes;
    std::vector<std::uint64_t> LocalSizes;

    // The steps of a run, each 1 or 2. The local side is reached in the
    // folder ReadLocalDir opened.
    int ReadLocalDir(TJAFTPSuperActionWnd& group, const std::string& directory);
    int ReadRemoteDir(TJAFTPSuperActionWnd& group, const std::string& directory);
    int DownloadFile(TJAFTPSuperActionWnd& group, const std::string& name, std::uint64_t size,
                     bcl::TTime time);
    int UploadFile(TJAFTPSuperActionWnd& group, const std::string& name, std::uint64_t size,
                   bcl::TTime time);
    int DeleteLocalFile(TJAFTPSuperActionWnd& group, const std::string& name);
    int DeleteRemoteFile(TJAFTPSuperActionWnd& group, const std::string& name);

private:
    // One file taken by a pass: transfer, move, file context, per-file job.
    // 1 goes on; 2 ends the run, the group's line saying why.
    int SyncFile(TJAFTPSuperActionWnd& group, bool download, std::size_t index);

    std::string LocalFolder;
    // The same folder as ReadLocalDir opened and judged it, held for the run:
    // each file is found in it, its name not walked again.
    files::TNode LocalOpened;
    // The server's own time of remote file `index`: asked once with MDTM
    // (UTC) where the server answers it, else the listed wall-clock time,
    // which may be another zone's.
    bcl::TTime ServerTime(TJAFTPSuperActionWnd& group, std::size_t index);

    // The remote folder's listing, and the positions in it of its plain
    // files, in listing order.
    QL_FTPListing RemoteListing;
    std::vector<std::uint32_t> RemoteFiles;
    // Positions in RemoteFiles, ordered by name (listing order among equal
    // names); the first file of a name, or RemoteCount() when none.
    std::vector<std::uint32_t> RemoteByName;
    std::size_t FindRemote(std::string_view name) const;

    // Whether the last failed upload may have left part of a file on the server.
    bool UploadLeftPartial = false;
    // Per remote file: whether its time came from MDTM already.
    std::vector<bool> RemoteTimeExact;
    // Cleared for the run once the server says it has no MDTM.
    bool AskModTime = true;
};
