#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

// The one opener for every name a user, a job or a server gave. A name is
// walked a part at a time from "/" or the current folder, each part opened
// without following it and judged by what was opened; a link is followed only
// by the text read from the opened link, so a name swapped meanwhile changes
// nothing of what was judged. In a folder others may write, another user's
// link is never followed, and another user's pipe, device or plain file is
// never written in place (replacing it by a rename stays allowed).
namespace files {

// A descriptor that closes itself.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : Fd(fd) {}
    TFd(TFd&& other) noexcept : Fd(other.Release()) {}
    TFd& operator=(TFd&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Reset(); }

    int Get() const { return Fd; }
    int Release() {
        const int fd = Fd;
        Fd = -1;
        return fd;
    }
    void Reset(int fd = -1);
    explicit operator bool() const { return Fd >= 0; }

private:
    int Fd = -1;
};

// The parts of a name that name something: empty and "." parts go.
std::vector<std::string> NameParts(const std::string& text);

// Whether someone besides this user (and root) may add, remove or replace
// names in the folder: it is group- or other-writable, sticky or not, or it
// is another user's.
bool IsShared(const struct stat& folder);

// Where a name led.
struct TNode {
    TFd Folder;  // O_PATH: the folder the last part is in, links followed
    struct stat FolderStatus {};
    std::string Name;  // the last part within Folder
    TFd Node;          // O_PATH, not followed; closed when nothing has that name
    struct stat Status {};
    bool ThroughLink = false;  // the last part was reached through a link
    TFd NamedFolder;           // O_PATH: the folder of the last part as named
    struct stat NamedFolderStatus {};
    std::string NamedName;    // the last part as named, within NamedFolder
    std::string Shown;        // the last part's name as walked, for texts
    bool FolderOnly = false;  // the name (or its last link's text) ended in "/"

    bool Exists() const { return Node.Get() >= 0; }
    bool IsFolder() const { return Exists() && S_ISDIR(Status.st_mode); }
    bool IsPlainFile() const { return Exists() && S_ISREG(Status.st_mode); }
};

// A refusal as its parts, for a caller that names the file in a text of its
// own: the part refused as walked, whether that part is the name as given
// (not a folder on its way, nor what a link there led to), and what is wrong
// with it, worded to follow the part ("is another user's file in a shared
// folder").
struct TRefusal {
    std::string Part;
    bool IsName = false;
    std::string Reason;
};

struct TWalkOptions {
    // False: a link at the last part is the node itself.
    bool FollowLast = true;
    // Folders missing on the way are made (mode 0777 less the umask); the last
    // part is made a folder too when MakeLast.
    bool MakeFolders = false;
    bool MakeLast = false;
    // The names of the folders made, as walked, outermost first.
    std::vector<std::string>* Made = nullptr;
    // Set, when not null, as `why` is set for a refused link.
    TRefusal* Refused = nullptr;
};

// Walks `path`. 0, or errno's number with `why` set where errno says too
// little (a refused link: ELOOP and a text naming the part). A missing last
// part is no failure: the node is then closed, its folder open. The user's
// own link at the last part that names nothing gives such a missing node too,
// in the folder the link's text leads to, with ThroughLink set: a caller that
// makes nothing where a link points refuses it there. ".." is the folder
// above the one opened, never the name's text shortened. As the kernel does,
// a 41st link is ELOOP.
int Walk(const std::string& path, TNode& out, std::string& why, const TWalkOptions& how = {});

// The found node opened again with `flags` (O_RDONLY, O_WRONLY, O_RDWR, with
// O_APPEND or O_DIRECTORY), without /proc: a folder from its own descriptor,
// anything else by its name in its opened folder, not followed and never
// blocking, and only when it is still the node judged (EAGAIN and `why`
// otherwise). O_NONBLOCK stays only where `flags` ask for it. O_CREAT and
// O_EXCL are left out; O_TRUNC cuts a plain file only once it is known to be
// the node judged. `refused`, when not null, gets the parts of `why`.
int Reopen(const TNode& node, int flags, int& error, std::string& why, TRefusal* refused = nullptr);

// 0 when bytes may be written into the node itself, not beside it; EPERM
// and `why` for another user's pipe, device or plain file in a folder others
// may write, and for a plain file there that has more names than one (one
// may be another user's, made to reach the user's private file). `refused`,
// when not null, gets the parts of `why`.
int MayWriteInPlace(const TNode& node, std::string& why, TRefusal* refused = nullptr);

// The texts of refusals, naming the part.
std::string ForeignLinkText(const std::string& shown);
std::string ForeignNodeText(const std::string& shown, const struct stat& status);
std::string ManyNamesText(const std::string& shown);

// A plain file opened for reading, blocking on nothing: a pipe or a device
// named here is judged, never opened. -1 with errno's number in `error`
// (ENOENT, EISDIR, EINVAL for anything but a plain file, ELOOP for a refused
// link) and `why` where errno says too little.
int OpenForReading(const std::string& path, int& error, std::string& why);

// A plain file opened for appending, made when missing with mode 0666 less
// the umask; written in place, so the rule for another user's file holds.
// EINVAL and "not a plain file" for anything else; EISDIR for a missing name
// that ends in "/". The user's own link that names nothing has its file
// made where it points, as open(2) would. `refused`, when not null, gets the
// parts of a `why` that names a part.
int OpenForAppending(const std::string& path, int& error, std::string& why,
                     TRefusal* refused = nullptr);

// A folder, as an O_PATH descriptor in `out.Node`; with `make` it and the
// folders above it are made where missing (their names added to `made`).
// ENOTDIR when the name is something else.
int OpenFolder(const std::string& path, bool make, TNode& out, std::string& why,
               std::vector<std::string>* made = nullptr);

// One entry of a folder, as lstat would tell it.
struct TEntry {
    std::string Name;
    struct stat Status {};
};

// The entries of a folder, "." and ".." left out. 0 or errno's number.
int ListFolder(const std::string& path, std::vector<TEntry>& entries, std::string& why);
int ListFolderAt(int folder, std::vector<TEntry>& entries);

// Makes the folder `path` (its folders above must exist). 0, EEXIST when
// something has that name, or errno's number.
int MakeFolder(const std::string& path, std::string& why, mode_t mode = 0777);

// Removes the name, not what a link at it names; a folder only when empty.
int Remove(const std::string& path, std::string& why);

// Sets the access and modification times of what the name names: a plain
// file or a folder (EINVAL for anything else), not another user's file where
// others may write (EPERM, as MayWriteInPlace).
int SetTimes(const std::string& path, std::time_t modified, std::string& why);

// A new file beside `name` in the opened folder, under a name others cannot
// guess or take ahead ("<name>.<random>.part", the name cut short where the
// whole would be too long for a folder), open for reading and writing and
// locked while it is open, so that RemoveStaleBeside passes it by. -1 with
// errno's number in `error`.
int CreateBeside(int folder, const std::string& name, mode_t mode, std::string& besideName,
                 int& error);
// Whether `entry` is a name CreateBeside makes for `name`.
bool IsBesideName(const std::string& entry, const std::string& name);
// Removes the user's own files beside `name` that no running transfer holds.
void RemoveStaleBeside(int folder, const std::string& name);

}  // namespace files
