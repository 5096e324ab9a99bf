/*
 * Resolves path names one part at a time from descriptors, so that the object judged is the object
 * later opened. Walk follows a path with O_PATH descriptors and expands symbolic links itself
 * under a count limit, refusing another user's link in a shared folder. It yields a TNode with the
 * containing folder, the final node if it exists, and their stat data. Reopen then opens that node
 * for real and checks by device and inode that it is the same one, MayWriteInPlace refuses writes
 * to foreign or many-named files in shared folders, and the open, list, make, remove and time
 * calls combine these steps. CreateBeside, IsBesideName and RemoveStaleBeside manage randomly
 * named ".part" files next to a target, guarded by flock.
 */
#include "platform/files/opener.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace files {

namespace {

// As many links as the kernel follows in one name.
constexpr int kMaxLinks = 40;
// O_PATH gives a handle usable for openat, fstat and readlinkat without read permission, and
// O_NOFOLLOW returns a link as the link itself, so Walk sees and judges each link.
constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

bool IsOthers(const struct stat& status) {
    return status.st_uid != ::geteuid();
}

// Puts the parts of text at the front of the queue in their own order, so a link's target is
// walked before the rest of the name: with [c] left and target "x/y", the queue becomes [x, y, c].
void AddParts(const std::string& text, std::deque<std::string>& parts) {
    const std::vector<std::string> added = NameParts(text);
    parts.insert(parts.begin(), added.begin(), added.end());
}

// Ends in "/" or "/.": only a folder may have the name.
bool NamesFolder(const std::string& text) {
    // "a/", "a/." and "." qualify, but "a/.." does not. NameParts drops these trailing parts, so
    // this check is the only record that the name required a folder.
    return !text.empty() && (text.back() == '/' || text == "." ||
                             (text.size() >= 2 && text.compare(text.size() - 2, 2, "/.") == 0));
}

// Builds the text shown in messages: an empty folder (a relative start) gives the part alone, and
// "/" gives "/part" without a doubled slash.
std::string Joined(const std::string& folder, const std::string& part) {
    if (folder.empty())
        return part;
    return folder.back() == '/' ? folder + part : folder + "/" + part;
}

// Returns 0 or an errno value; the start is opened with O_PATH, so no read permission on it is
// needed.
int Start(bool absolute, TFd& at, struct stat& status) {
    at = TFd(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at || ::fstat(at.Get(), &status) != 0)
        return errno;
    return 0;
}

// Recognises a link that lives on procfs by its file system type.
bool IsProcLink(const TFd& link) {
    struct statfs system {};
    return ::fstatfs(link.Get(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// A second close-on-exec descriptor, so a TNode can hold the same folder in two fields, each of
// which closes its own copy.
int Duplicate(const TFd& fd, TFd& into) {
    into = TFd(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
    return into ? 0 : errno;
}

constexpr std::size_t kRandomLetters = 12;
constexpr char kBesideEnd[] = ".part";
constexpr std::size_t kBesideEndSize = sizeof kBesideEnd - 1;

std::string RandomPart() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t bytes[kRandomLetters] = {};
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, so it is called until all twelve are filled;
    // EINTR retries, and any other failure stops the loop and leaves the rest to
    // std::random_device.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += std::size_t(n);
        else if (errno != EINTR)
            break;
    }
    if (got < sizeof bytes) {
        // A kernel without getrandom: the library's own source of entropy.
        std::random_device device;
        for (std::size_t i = got; i < sizeof bytes; ++i)
            bytes[i] = std::uint8_t(device());
    }
    std::string part;
    // Each byte picks one of the 36 characters by its remainder.
    for (std::uint8_t byte : bytes)
        part += kLetters[byte % 36];
    return part;
}

// The start of `name` that leaves room for what CreateBeside adds within the
// longest name a folder holds, cut between characters.
std::string BesideStem(const std::string& name) {
    // The room left in NAME_MAX for the dot, the twelve random characters and ".part": with
    // NAME_MAX at 255 that is 255 - 1 - 12 - 5 = 237 bytes.
    constexpr std::size_t kRoom = NAME_MAX - 1 - kRandomLetters - kBesideEndSize;
    if (name.size() <= kRoom)
        return name;
    std::size_t size = kRoom;
    // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut falls where name[size]
    // starts a character rather than in the middle of one.
    while (size > 0 && (std::uint8_t(name[size]) & 0xC0) == 0x80)
        --size;
    return name.substr(0, size);
}

bool SameNode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What is wrong with a refused part, worded to follow its name.
constexpr char kForeignLinkReason[] = "is another user's link in a shared folder";
constexpr char kManyNamesReason[] = "is a file with other names in a shared folder";
constexpr char kChangedReason[] = "changed while it was opened";

std::string ForeignNodeReason(const struct stat& status) {
    // Every type other than pipe, file or folder is worded as "device".
    const char* kind = S_ISFIFO(status.st_mode)  ? "pipe"
                       : S_ISREG(status.st_mode) ? "file"
                       : S_ISDIR(status.st_mode) ? "folder"
                                                 : "device";
    return std::string("is another user's ") + kind + " in a shared folder";
}

constexpr char kLinkLead[] = "Link not followed: ";
constexpr char kNotWrittenLead[] = "Not written: ";

// The whole text in `why`, and its parts, when asked, for a caller that
// names the file itself: one source, so the two never differ.
void Refuse(std::string& why, TRefusal* refused, const char* lead, const std::string& part,
            bool isName, const std::string& reason) {
    // With an empty lead, as Reopen passes, the text begins with the part itself.
    why = lead + part + " " + reason;
    if (refused)
        *refused = {part, isName, reason};
}

}  // namespace

// Splits on "/" and drops empty parts and ".", so "a//./b/" gives [a, b] and "/" gives none. ".."
// is kept and walked as an ordinary name within the folder reached so far. The loop runs until
// start passes size, so a final part without a trailing slash is taken.
std::vector<std::string> NameParts(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start && text.compare(start, end - start, ".") != 0)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Closes any descriptor held before taking the new one; a negative Fd means none is held.
void TFd::Reset(int fd) {
    if (Fd >= 0)
        ::close(Fd);
    Fd = fd;
}

// A folder counts as shared when group or others may write in it, or when a user other than this
// one or root owns it, since that owner can change its entries; a root-owned folder closed to
// others, such as "/", is not shared.
bool IsShared(const struct stat& folder) {
    if (folder.st_mode & (S_IWGRP | S_IWOTH))
        return true;
    return folder.st_uid != ::geteuid() && folder.st_uid != 0;
}

std::string ForeignLinkText(const std::string& shown) {
    return kLinkLead + shown + " " + kForeignLinkReason;
}

std::string ForeignNodeText(const std::string& shown, const struct stat& status) {
    return kNotWrittenLead + shown + " " + ForeignNodeReason(status);
}

std::string ManyNamesText(const std::string& shown) {
    return kNotWrittenLead + shown + " " + kManyNamesReason;
}

// Returns 0 or an errno value, with why filled only on a refusal. A missing last part is not an
// error: out then has Folder and Name but no Node, so callers can create it. Each part is opened
// with openat relative to the folder reached so far, never by its full path.
int Walk(const std::string& path, TNode& out, std::string& why, const TWalkOptions& how) {
    out = TNode();
    if (path.empty())
        return ENOENT;
    TFd at;
    struct stat atStatus {};
    if (const int error = Start(path.front() == '/', at, atStatus); error != 0)
        return error;
    std::string shown = path.front() == '/' ? "/" : "";
    std::deque<std::string> parts;
    AddParts(path, parts);
    bool folderOnly = NamesFolder(path);
    // Counts down to the last part of the name as given; links add to it.
    std::size_t namedLeft = parts.size();
    if (parts.empty()) {
        // The start itself ("/" or ".").
        if (int error = Duplicate(at, out.Node); error != 0)
            return error;
        out.Status = atStatus;
        out.FolderStatus = atStatus;
        out.NamedFolderStatus = atStatus;
        out.Name = out.NamedName = ".";
        out.Shown = path;
        out.FolderOnly = true;
        if (int error = Duplicate(at, out.NamedFolder); error != 0)
            return error;
        out.Folder = std::move(at);
        return 0;
    }
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        const bool last = parts.empty();
        // named becomes true once, on the part the caller's path ends with, even when links add
        // parts before it: for "a/b" where a links to "x/y", namedLeft goes from 2 to 1 at a, then
        // rises by 2 to 3 for x, y and b, so b is still named.
        const bool named = namedLeft > 0 && --namedLeft == 0;
        const std::string partShown = Joined(shown, part);
        // The named part's folder is kept even when later links lead elsewhere, because that is
        // the folder that holds the caller's name.
        if (named) {
            if (int error = Duplicate(at, out.NamedFolder); error != 0)
                return error;
            out.NamedFolderStatus = atStatus;
            out.NamedName = part;
        }
        TFd node(::openat(at.Get(), part.c_str(), kPathFlags));
        // Missing folders are made only when asked, and the last part only with MakeLast; EEXIST
        // from another maker racing this one is accepted, and the part is opened again.
        if (!node && errno == ENOENT && how.MakeFolders && (!last || how.MakeLast)) {
            if (::mkdirat(at.Get(), part.c_str(), 0777) == 0) {
                if (how.Made)
                    how.Made->push_back(partShown);
            } else if (errno != EEXIST) {
                return errno;
            }
            node = TFd(::openat(at.Get(), part.c_str(), kPathFlags));
        }
        // Only a missing last part is allowed; a missing earlier part ends the walk with its
        // errno.
        if (!node) {
            const int error = errno;
            if (error != ENOENT || !last)
                return error;
            out.Folder = std::move(at);
            out.FolderStatus = atStatus;
            out.Name = part;
            out.Shown = partShown;
            out.FolderOnly = folderOnly;
            return 0;
        }
        struct stat status {};
        if (::fstat(node.Get(), &status) != 0)
            return errno;
        // A last link is judged as itself when FollowLast is off, as MakeFolder and Remove need.
        if (S_ISLNK(status.st_mode) && (!last || how.FollowLast)) {
            // The check uses the folder that holds the link, because in a shared folder another
            // user could plant a link that leads the walk elsewhere.
            if (IsShared(atStatus) && IsOthers(status)) {
                Refuse(why, how.Refused, kLinkLead, partShown, named, kForeignLinkReason);
                return ELOOP;
            }
            // Counts every link followed in the whole walk, not per part; past 40 the walk ends
            // with ELOOP.
            if (++links > kMaxLinks)
                return ELOOP;
            // A folder link of /proc (a process's root, its working folder)
            // names a folder of that process's view, not a path of ours: only
            // the kernel can follow it, and no user makes one.
            if (!last && IsProcLink(node)) {
                // openat without O_NOFOLLOW lets the kernel follow the link, and the folder it
                // reaches becomes the new starting point.
                TFd folder(::openat(at.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!folder || ::fstat(folder.Get(), &atStatus) != 0)
                    return errno;
                at = std::move(folder);
                shown = partShown;
                continue;
            }
            // The text's own length bounds the read, not the size the link
            // states.
            char text[PATH_MAX];
            // An empty name with readlinkat reads the link that the O_PATH descriptor itself
            // refers to.
            const ssize_t n = ::readlinkat(node.Get(), "", text, sizeof text);
            if (n < 0)
                return errno;
            // A full buffer may hold a cut-off text, so it is refused as too long; an empty target
            // names nothing.
            if (n == 0 || std::size_t(n) == sizeof text)
                return n == 0 ? ENOENT : ENAMETOOLONG;
            const std::string target(text, std::size_t(n));
            const std::size_t before = parts.size();
            AddParts(target, parts);
            // When the last part is a link, a target ending in "/" or "/." also makes the final
            // name folder-only.
            if (last)
                folderOnly = folderOnly || NamesFolder(target);
            // Parts a link adds come before the last part as named.
            if (namedLeft > 0)
                namedLeft += parts.size() - before;
            // An absolute target restarts the walk at "/"; a relative one carries on in the folder
            // that holds the link.
            if (target.front() == '/') {
                if (int error = Start(true, at, atStatus); error != 0)
                    return error;
                shown = "/";
            }
            if (parts.empty()) {
                // The link named its own folder ("." or "/").
                out.ThroughLink = out.ThroughLink || last;
                if (int error = Duplicate(at, out.Node); error != 0)
                    return error;
                out.Status = atStatus;
                out.Name = ".";
                out.Shown = partShown;
                out.FolderOnly = true;
                if (int error = Duplicate(at, out.Folder); error != 0)
                    return error;
                out.FolderStatus = atStatus;
                return 0;
            }
            if (last)
                out.ThroughLink = true;
            continue;
        }
        // A middle part must be a folder; its O_PATH descriptor becomes the folder for the next
        // part.
        if (!last) {
            if (!S_ISDIR(status.st_mode))
                return ENOTDIR;
            at = std::move(node);
            atStatus = status;
            shown = partShown;
            continue;
        }
        // A name that ends in a slash refuses anything that is not a folder.
        if (folderOnly && !S_ISDIR(status.st_mode))
            return ENOTDIR;
        out.Folder = std::move(at);
        out.FolderStatus = atStatus;
        out.Name = part;
        out.Node = std::move(node);
        out.Status = status;
        out.Shown = partShown;
        out.FolderOnly = folderOnly;
        return 0;
    }
    return ENOENT;
}

// Opens a node found by Walk with the caller's flags minus creation and truncation, returning the
// descriptor, or -1 with error set.
int Reopen(const TNode& node, int flags, int& error, std::string& why, TRefusal* refused) {
    if (!node.Exists()) {
        error = ENOENT;
        return -1;
    }
    // Nothing is made, and nothing cut short before it is known to be the
    // node judged.
    const int wanted = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC | O_NOCTTY;
    int fd = -1;
    if (S_ISDIR(node.Status.st_mode)) {
        // A folder's own descriptor reaches it again without any name.
        fd = ::openat(node.Node.Get(), ".", wanted | O_DIRECTORY);
    } else {
        // Other nodes are opened by name with O_NOFOLLOW, so a link swapped in since the walk
        // fails instead of being followed, and with O_NONBLOCK, so a pipe without a writer does
        // not hang the open.
        fd = ::openat(node.Folder.Get(), node.Name.c_str(), wanted | O_NOFOLLOW | O_NONBLOCK);
    }
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat now {};
    // Device and inode must match what Walk saw; if the name now leads to another node, the call
    // fails with EAGAIN and the changed-while-opened text.
    if (::fstat(fd, &now) != 0 || !SameNode(now, node.Status)) {
        error = errno = EAGAIN;
        Refuse(why, refused, "", node.Shown, !node.ThroughLink, kChangedReason);
        ::close(fd);
        return -1;
    }
    // Non-blocking mode is dropped again unless the caller asked for it.
    if (!(flags & O_NONBLOCK) && !S_ISDIR(now.st_mode))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Truncation happens only after the identity check, and only for regular files opened for
    // writing.
    if ((flags & O_TRUNC) && S_ISREG(now.st_mode) && (flags & O_ACCMODE) != O_RDONLY &&
        ::ftruncate(fd, 0) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

int MayWriteInPlace(const TNode& node, std::string& why, TRefusal* refused) {
    // Returns 0 or EPERM; only an existing non-folder in a shared folder is judged, so a missing
    // node, a folder or a node in a private folder always passes.
    if (!node.Exists() || S_ISDIR(node.Status.st_mode) || !IsShared(node.FolderStatus))
        return 0;
    if (IsOthers(node.Status)) {
        Refuse(why, refused, kNotWrittenLead, node.Shown, !node.ThroughLink,
               ForeignNodeReason(node.Status));
        return EPERM;
    }
    // Where others may add names, a second name of the user's own file may be
    // theirs, made to bring a private file of the user's here.
    if (S_ISREG(node.Status.st_mode) && node.Status.st_nlink > 1) {
        Refuse(why, refused, kNotWrittenLead, node.Shown, !node.ThroughLink, kManyNamesReason);
        return EPERM;
    }
    return 0;
}

int OpenForReading(const std::string& path, int& error, std::string& why) {
    TNode found;
    error = Walk(path, found, why);
    // Only plain files are read: a folder gives EISDIR and any other type EINVAL.
    if (error == 0 && !found.Exists())
        error = ENOENT;
    else if (error == 0 && !found.IsPlainFile())
        error = found.IsFolder() ? EISDIR : EINVAL;
    if (error != 0)
        return -1;
    return Reopen(found, O_RDONLY, error, why);
}

int OpenForAppending(const std::string& path, int& error, std::string& why, TRefusal* refused) {
    TNode found;
    TWalkOptions how;
    how.Refused = refused;
    error = Walk(path, found, why, how);
    if (error != 0)
        return -1;
    // A missing file is created with O_EXCL, so an existing file, possibly made by someone else,
    // is never taken without the checks below.
    if (!found.Exists()) {
        if (found.FolderOnly) {
            error = EISDIR;
            return -1;
        }
        // Made here, or found made meanwhile: then judged as any other.
        const int fd =
            ::openat(found.Folder.Get(), found.Name.c_str(),
                     O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            error = 0;
            return fd;
        }
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
        // Someone made the file between the walk and the open, so the walk is repeated and the
        // file now there is judged.
        error = Walk(path, found, why, how);
        if (error == 0 && !found.Exists())
            error = ENOENT;
        if (error != 0)
            return -1;
    }
    if (!found.IsPlainFile()) {
        error = EINVAL;
        why = "not a plain file";
        return -1;
    }
    if ((error = MayWriteInPlace(found, why, refused)) != 0)
        return -1;
    return Reopen(found, O_WRONLY | O_APPEND, error, why, refused);
}

// When make is set, every missing part is made, the last one included, and the shown name of each
// folder made is added to made.
int OpenFolder(const std::string& path, bool make, TNode& out, std::string& why,
               std::vector<std::string>* made) {
    TWalkOptions how;
    how.MakeFolders = make;
    how.MakeLast = make;
    how.Made = made;
    if (const int error = Walk(path, out, why, how); error != 0)
        return error;
    if (!out.Exists())
        return ENOENT;
    return out.IsFolder() ? 0 : ENOTDIR;
}

// Opens "." of the folder again, because fdopendir takes over its descriptor and closedir closes
// it, which leaves the caller's descriptor open. Status is read without following links, and the
// result is 0 or readdir's errno.
int ListFolderAt(int folder, std::vector<TEntry>& entries) {
    entries.clear();
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return errno;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        const int error = errno;
        ::close(listed);
        return error;
    }
    int error = 0;
    for (;;) {
        // errno is cleared so that the end of the folder (null with errno 0) can be told apart
        // from a read error.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        TEntry item;
        item.Name = name;
        // Gone meanwhile: not listed.
        if (::fstatat(listed, name.c_str(), &item.Status, AT_SYMLINK_NOFOLLOW) == 0)
            entries.push_back(std::move(item));
    }
    ::closedir(dir);
    return error;
}

int ListFolder(const std::string& path, std::vector<TEntry>& entries, std::string& why) {
    TNode found;
    if (const int error = OpenFolder(path, false, found, why); error != 0)
        return error;
    return ListFolderAt(found.Node.Get(), entries);
}

// With FollowLast off, a link at the name counts as existing and gives EEXIST, rather than making
// a folder where the link points.
int MakeFolder(const std::string& path, std::string& why, mode_t mode) {
    TNode found;
    TWalkOptions how;
    how.FollowLast = false;
    if (const int error = Walk(path, found, why, how); error != 0)
        return error;
    if (found.Exists())
        return EEXIST;
    return ::mkdirat(found.Folder.Get(), found.Name.c_str(), mode) == 0 ? 0 : errno;
}

// With FollowLast off, a link is removed itself rather than its target; a folder needs
// AT_REMOVEDIR, and unlinkat succeeds only if it is empty.
int Remove(const std::string& path, std::string& why) {
    TNode found;
    TWalkOptions how;
    how.FollowLast = false;
    if (const int error = Walk(path, found, why, how); error != 0)
        return error;
    if (!found.Exists())
        return ENOENT;
    const int flags = S_ISDIR(found.Status.st_mode) ? AT_REMOVEDIR : 0;
    return ::unlinkat(found.Folder.Get(), found.Name.c_str(), flags) == 0 ? 0 : errno;
}

// Sets both the access and modification times to the given second, using futimens on a reopened
// descriptor so the times go to the node that was judged.
int SetTimes(const std::string& path, std::time_t modified, std::string& why) {
    TNode found;
    if (const int error = Walk(path, found, why); error != 0)
        return error;
    if (!found.Exists())
        return ENOENT;
    // A pipe or a device is not opened for its times; another user's file
    // where others may write keeps its own.
    if (!found.IsPlainFile() && !found.IsFolder())
        return EINVAL;
    if (const int error = MayWriteInPlace(found, why); error != 0)
        return error;
    int error = 0;
    // Opened read-only and non-blocking, which works for folders too; futimens needs only the
    // descriptor.
    const TFd fd(Reopen(found, O_RDONLY | O_NONBLOCK, error, why));
    if (!fd)
        return error;
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    return ::futimens(fd.Get(), times) == 0 ? 0 : errno;
}

// Creates a new exclusive file "<stem>.<12 random>.part" in folder and returns it with an flock
// held, with besideName set to its name. After 16 failed tries, or on any error other than EEXIST,
// it returns -1 with besideName empty and error set.
int CreateBeside(int folder, const std::string& name, mode_t mode, std::string& besideName,
                 int& error) {
    error = 0;
    const std::string stem = BesideStem(name);
    // A name taken ahead costs one more try; many in a row mean something
    // else is wrong.
    for (int attempt = 0; attempt < 16; ++attempt) {
        besideName = stem + "." + RandomPart() + kBesideEnd;
        TFd fd(::openat(folder, besideName.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd) {
            error = errno;
            if (error != EEXIST)
                break;
            continue;
        }
        // Someone who opened it first could hold the lock, and a removal of
        // stale files that came before the lock could have taken the name:
        // then it is not ours to keep, and another is made.
        const bool locked = ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
        struct stat made {};
        struct stat named {};
        const bool stillNamed =
            ::fstat(fd.Get(), &made) == 0 &&
            ::fstatat(folder, besideName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameNode(made, named);
        if (locked && stillNamed)
            return fd.Release();
        // A file still under our name but without our lock is removed before the next try; a file
        // that has lost the name is left alone.
        if (stillNamed)
            ::unlinkat(folder, besideName.c_str(), 0);
        error = EEXIST;
    }
    besideName.clear();
    return -1;
}

// Matches exactly the names CreateBeside makes for name: the same stem, a dot, twelve lower-case
// letters or digits, then ".part"; for "a.txt", the entry "a.txt.k3j9x0m2pq1z.part" matches at 5 +
// 1 + 12 + 5 = 23 characters.
bool IsBesideName(const std::string& entry, const std::string& name) {
    const std::string stem = BesideStem(name);
    if (entry.size() != stem.size() + 1 + kRandomLetters + kBesideEndSize ||
        entry.compare(0, stem.size(), stem) != 0 || entry[stem.size()] != '.' ||
        entry.compare(entry.size() - kBesideEndSize, kBesideEndSize, kBesideEnd) != 0)
        return false;
    for (std::size_t i = stem.size() + 1; i < stem.size() + 1 + kRandomLetters; ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Removes the ".part" files for name that are plain files of this user and not locked; if the
// folder cannot be listed, nothing is removed.
void RemoveStaleBeside(int folder, const std::string& name) {
    std::vector<TEntry> entries;
    if (ListFolderAt(folder, entries) != 0)
        return;
    for (const TEntry& entry : entries) {
        if (!IsBesideName(entry.Name, name) || !S_ISREG(entry.Status.st_mode) ||
            IsOthers(entry.Status))
            continue;
        // A transfer that still runs holds its lock.
        const TFd held(::openat(folder, entry.Name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat status {};
        // The opened file must be the one that was listed, and getting the lock without waiting
        // shows that no CreateBeside holder keeps it; the lock is released when held closes after
        // the unlink.
        if (!held || ::fstat(held.Get(), &status) != 0 || !SameNode(status, entry.Status) ||
            ::flock(held.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        ::unlinkat(folder, entry.Name.c_str(), 0);
    }
}

}  // namespace files
