#pragma once

#include <ctime>
#include <string>

class TJobAction;
class TJAFTPSuperActionWnd;
namespace files {
struct TNode;
}

// One file copied over the group's connection, for the transfer kinds and
// the directory synchronisation alike. Each caller names its own module and
// the lines its failures are reported with; the status and progress lines
// go to the group window.

struct TDownloadLines {
    int Type[3];  // TYPE I results 1 to 3
    int Retr[4];  // RETR results 1 to 4
    int Create;   // the file that receives the data cannot be made
    int Broken;   // the data connection broke
    int Stalled;  // no data for the group's time-out
    int NotCompleted;
    int Short;  // fewer bytes than listed
    int Times;
    int Replace;
};

struct TDownloadRequest {
    const char* Module;
    const TDownloadLines* Lines;
    std::string Remote;  // as sent
    std::string Local;
    long long Expected;  // the listed size
    std::time_t Modified;  // the listed time; -1 when it names no moment
    // A partial file is left under the local name when the transfer fails,
    // but only where no file stood before.
    bool KeepPartial = false;
    // The caller removed its own leftovers of killed tries once for the
    // whole folder: not looked for again for each file.
    bool LeftoversCleared = false;
    // The folder of Local, opened by the caller, and Local's name in it: the
    // folder's name is not walked again for each file.
    const files::TNode* Folder = nullptr;
    std::string NameInFolder = {};
};

// TYPE I, RETR into a fresh file beside the local one, which replaces it
// only when the final reply is positive and the listed size arrived; the
// file then carries the listed time. A device or pipe is written in place,
// a link of the user's own written through. Fewer than 1 KiB within twice
// the group's time-out fails it, whatever size was listed. 1 when the file is in place; 2 when
// not, with the cause in the child's status (none after a cancel).
int DownloadOverGroup(TJAFTPSuperActionWnd& group, TJobAction& child,
                      const TDownloadRequest& request);

struct TUploadLines {
    int Type[3];
    int Stor[4];
    int Broken;
    int NotCompleted;
    int Open;  // the local file cannot be read
};

struct TUploadRequest {
    const char* Module;
    const TUploadLines* Lines;
    int Local;  // the local file, opened by OpenUploadSource; the caller closes it
    std::string Remote;
    long long Expected;  // the local size
    // The name the completion line shows.
    std::string Shown;
};

// The local file of an upload, opened once through the one opener, so that
// what is sent is what was judged; its size now in `size`. -1 with errno's
// number in `error` and the cause in the child's status (at `line`).
int OpenUploadSource(TJobAction& child, const char* module, int line, const std::string& local,
                     long long& size, int& error);
// The same for `name` in a folder opened before, `local` being its whole name.
int OpenUploadSourceIn(TJobAction& child, const char* module, int line, const files::TNode& folder,
                       const std::string& name, const std::string& local, long long& size,
                       int& error);

enum class TUploadOutcome {
    Done,
    NotStarted,  // refused before any data went: the remote side is as it was
    Failed,      // the server may hold part of the file
    Cancelled,   // likewise, without a status of its own
};

// TYPE I, STOR and the whole local file; Done only when every byte went and
// the final reply is positive.
TUploadOutcome UploadOverGroup(TJAFTPSuperActionWnd& group, TJobAction& child,
                               const TUploadRequest& request);
