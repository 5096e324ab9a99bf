#pragma once

#include "platform/files/opener.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// The local end of a transfer. Every name goes through the one opener
// (platform/files/opener.h): walked a part at a time by descriptor, each part
// judged by what was opened, so that another user's link in a folder others
// may write is never followed at any part of the name, and another user's
// pipe, device or plain file there is never written in place.

// A plain file opened for reading (a pipe or device named here is judged,
// never opened, so it cannot hold the caller). -1 with errno's number in
// `error` (ELOOP for a refused link, EINVAL for anything but a plain file)
// and `why` where errno says too little.
int OpenForSending(const std::string& path, int& error, std::string& why);

// `name`, one part as its folder lists it, in `folder`, a folder the opener
// found before, found as files::Walk finds `path` (the folder's name and
// `name`) without walking the folder's name again; a link there is followed
// by walking `path`, each link on the way judged. Anything but such a part
// is walked as `path`.
int WalkIn(const files::TNode& folder, const std::string& name, const std::string& path,
           files::TNode& out, std::string& why);

// OpenForSending of `name` in an opened folder, as WalkIn finds it.
int OpenForSendingIn(const files::TNode& folder, const std::string& name, const std::string& path,
                     int& error, std::string& why);

// A file written in place from its start (emptied) or at its end, made when
// missing, as a stream opened with "w+" or "a+" would be; the opener's rule
// holds for another user's file. -1 with errno's number in `error` and `why`
// where errno says too little.
int OpenForReceiving(const std::string& path, bool append, int& error, std::string& why);

// Where a download's bytes go. A plain file (or a name not taken yet) is
// written beside and takes the name when whole; a link the user owns is
// written through, the file it names being the one replaced, unless that is
// another user's in a shared folder; a device or a pipe is written in place,
// unless another user's in a shared folder. A dangling link is refused rather
// than a file made where it points. The new file keeps the replaced file's
// permissions only where that was the user's.
class TDownloadTarget {
public:
    TDownloadTarget() = default;
    ~TDownloadTarget();
    TDownloadTarget(const TDownloadTarget&) = delete;
    TDownloadTarget& operator=(const TDownloadTarget&) = delete;

    // False with Error() and ErrorText() set. The file beside has a name
    // others cannot guess or take ahead; own leftovers of killed tries beside
    // the file go first, unless the caller cleared them for the whole folder
    // (`leftoversCleared`).
    bool Open(const std::string& target, bool leftoversCleared = false);
    // The same for `name` in an opened folder, as WalkIn finds it.
    bool OpenIn(const files::TNode& folder, const std::string& name, const std::string& target,
                bool leftoversCleared = false);
    // Takes the bytes. Those a pipe cannot take now wait in Pending() and go
    // with the next Put or Flush. False on a write error.
    bool Put(const char* data, std::size_t size);
    bool Flush();
    std::size_t Pending() const { return PendingBytes.size() - PendingAt; }
    // Bytes the target has taken.
    std::int64_t Written() const { return WrittenBytes; }
    bool InPlace() const { return Place == TPlace::InPlace; }
    bool IsOpen() const { return bool(Fd); }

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
    void Start(const std::string& target);
    // Open's work on what the target's name led to.
    bool OpenFound(files::TNode& found, bool leftoversCleared);
    // Writes from at on what the target takes now; a pipe that is full stops it.
    bool WriteSome(const char* data, std::size_t size, std::size_t& at);
    bool CommitThrough(std::time_t modified, bool* timesFailed);
    bool Fail(int error, std::string why = {});

    TPlace Place = TPlace::None;
    files::TFd Fd;
    // The user's file that their own link names.
    files::TFd ThroughFd;
    // The folder opened for the name: the file beside lives in it.
    files::TFd Folder;
    std::string Final;      // the name the whole file takes
    std::string FinalName;  // the same within Folder
    std::string TemporaryPath;
    std::string TemporaryName;
    bool FinalExisted = false;
    std::string PendingBytes;
    std::size_t PendingAt = 0;
    std::int64_t WrittenBytes = 0;
    int ErrorNumber = 0;
    std::string Why;
};
