#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// The local end of a transfer. Every name is opened once, relative to its
// opened folder and without following it, and judged by what was opened; a
// link is followed by its text as the kernel would, except a link that
// another user owns in a folder others may write to (sticky, as /tmp),
// which is never followed, whatever the system's own setting.

// True when `path` is a link that must not be followed for that reason.
bool IsForeignLinkInSharedFolder(const std::string& path);

// The text of a refused link.
std::string ForeignLinkText(const std::string& path);

// The text of another user's pipe or device refused as a download's target.
std::string ForeignPipeOrDeviceText(const std::string& path, bool pipe);

// A plain file opened for reading (a pipe or device named here is judged,
// never opened, so it cannot hold the caller). -1 with errno's number in `error`
// (ELOOP for a refused link, EINVAL for anything but a plain file).
int OpenForSending(const std::string& path, int& error);

// Where a download's bytes go. A plain file (or a name not taken yet) is
// written beside and takes the name when whole; a link the user owns is
// written through, the file it names being the one replaced; a device or a
// pipe is written in place, unless another user's in a shared folder. A
// dangling link is refused rather than a file made where it points. The new
// file keeps the replaced file's permissions only where that was the user's.
class TDownloadTarget {
public:
    TDownloadTarget() = default;
    ~TDownloadTarget();
    TDownloadTarget(const TDownloadTarget&) = delete;
    TDownloadTarget& operator=(const TDownloadTarget&) = delete;

    // False with Error() and ErrorText() set. Own leftovers of killed tries
    // (".part" files of this user beside the file) go when they hold the
    // first name beside.
    bool Open(const std::string& target);
    // Takes the bytes. Those a pipe cannot take now wait in Pending() and go
    // with the next Put or Flush. False on a write error.
    bool Put(const char* data, std::size_t size);
    bool Flush();
    std::size_t Pending() const { return PendingBytes.size() - PendingAt; }
    // Bytes the target has taken.
    std::int64_t Written() const { return WrittenBytes; }
    bool InPlace() const { return Place == TPlace::InPlace; }
    bool IsOpen() const { return Fd >= 0; }

    // The whole file takes the target's place, with `modified` as its time
    // (-1: its own). False with Error() set; the target is then as it was.
    // `timesFailed` tells whether setting the time was what failed.
    bool Commit(std::time_t modified, bool* timesFailed = nullptr);
    // Ends a failed try: the file beside goes, or with keepPartial takes the
    // target's name where no file stood.
    void Abort(bool keepPartial = false);

    int Error() const { return ErrorNumber; }
    // A text of our own for what errno does not say (a refused link, a pipe
    // without a reader); empty otherwise.
    const std::string& ErrorText() const { return Why; }
    // The name the data goes to until Commit.
    const std::string& Temporary() const { return TemporaryPath; }

private:
    enum class TPlace { None, Beside, InPlace };
    // Writes from at on what the target takes now; a pipe that is full stops it.
    bool WriteSome(const char* data, std::size_t size, std::size_t& at);
    bool CommitThrough(std::time_t modified, bool* timesFailed);
    bool Fail(int error, std::string why = {});
    void CloseFd();

    TPlace Place = TPlace::None;
    int Fd = -1;
    // The user's file that their own link names, opened by the kernel.
    int ThroughFd = -1;
    // The folder opened for the name: the file beside lives in it.
    int FolderFd = -1;
    std::string Final;      // the name the whole file takes
    std::string FinalName;  // the same within FolderFd
    std::string TemporaryPath;
    std::string TemporaryName;
    bool FinalExisted = false;
    std::string PendingBytes;
    std::size_t PendingAt = 0;
    std::int64_t WrittenBytes = 0;
    int ErrorNumber = 0;
    std::string Why;
};
