#include "platform/archive/archive.h"

#include "platform/archive/entry_writer.h"
#include "platform/archive/wildcard.h"
#include "platform/bcl/printable_text.h"
#include "platform/files/opener.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace al {

namespace {

constexpr size_t BlockSize = 256 * 1024;
// How often a long entry tells the monitor, at least.
constexpr auto MonitorInterval = std::chrono::milliseconds(40);

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LastComponent(std::string name) {
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Keeps the monitor told: at each entry's start, when the percentage moves
// and at least every MonitorInterval. Reports whether to go on.
class TProgress {
public:
    TProgress(ALMonitor* monitor, const ALStatus& status, std::int64_t total)
        : Monitor(monitor), Status(status), Total(std::max<std::int64_t>(total, 1)) {}

    bool StartEntry(const std::string& name) {
        Name = name;
        return Tell();
    }
    // An entry met while the directory is read: told at the first and then
    // at most every MonitorInterval, as a long entry's progress is; each
    // telling repaints and serves the dialog, which would take longer than
    // reading a large directory.
    bool ListEntry(const std::string& name) {
        const auto now = std::chrono::steady_clock::now();
        if (LastPercent >= 0 && now - LastTold < MonitorInterval)
            return Status.GetStatusCode() >= 0;
        Name = name;
        return Tell();
    }
    bool Advance(std::int64_t bytes) {
        Done += bytes;
        const auto now = std::chrono::steady_clock::now();
        if (Percent() != LastPercent || now - LastTold >= MonitorInterval)
            return Tell();
        return Status.GetStatusCode() >= 0;
    }

private:
    int Percent() const { return int(std::min<std::int64_t>(Done * 100 / Total, 100)); }
    bool Tell() {
        LastPercent = Percent();
        LastTold = std::chrono::steady_clock::now();
        if (Monitor)
            Monitor->Progress(Name, LastPercent);
        return Status.GetStatusCode() >= 0;
    }

    ALMonitor* Monitor;
    const ALStatus& Status;
    std::int64_t Total;
    std::int64_t Done = 0;
    int LastPercent = -1;
    std::chrono::steady_clock::time_point LastTold;
    std::string Name;
};

struct TReaderDeleter {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};
using TReader = std::unique_ptr<struct archive, TReaderDeleter>;

// The archive being written: a new file beside the output, in the output's
// folder as opened once, under a name nobody can take ahead; removed unless
// renamed over the output once complete.
class TTempFile {
public:
    ~TTempFile() {
        if (Fd >= 0)
            close(Fd);
        if (!Name.empty())
            unlinkat(Folder.Get(), Name.c_str(), 0);
    }
    // 0, or the errno with `why` where the opener says more.
    int Open(const std::string& path, std::string& why) {
        const std::string folder = FolderOf(path);
        Target = path.substr(folder.size());
        if (Target.empty() || Target == "." || Target == "..")
            return EISDIR;
        files::TNode found;
        if (const int error = files::OpenFolder(folder.empty() ? "." : folder, false, found, why);
            error != 0)
            return error;
        Folder = std::move(found.Node);
        int error = 0;
        // Hidden, as a file not yet whole should be.
        Fd = files::CreateBeside(Folder.Get(), "." + Target, 0666, Name, error);
        return Fd >= 0 ? 0 : error;
    }
    // Closes and renames over the output; false (and errno) on failure.
    bool Commit() {
        const int fd = std::exchange(Fd, -1);
        if (close(fd) != 0 ||
            renameat(Folder.Get(), Name.c_str(), Folder.Get(), Target.c_str()) != 0)
            return false;
        Name.clear();
        return true;
    }

    int Fd = -1;

private:
    files::TFd Folder;
    std::string Name;
    std::string Target;
};

// Where a walk below a destination stopped: the errno, and the folder (as
// the member names it) it could not open or make.
struct TWalkError {
    int Error = 0;
    std::string Folder;
};

std::string JoinParts(const std::vector<std::string>& parts, size_t count) {
    std::string joined;
    for (size_t i = 0; i < count; ++i)
        joined += (i ? "/" : "") + parts[i];
    return joined;
}

// A destination folder, opened once through the opener, so that every part
// of its name is judged. Every folder below it is reached one level at a
// time from a descriptor, never through a link, so that whatever another
// user renames or plants in a shared folder meanwhile, nothing is made or
// written outside it. However deep the members lie, it holds at most three
// descriptors: itself, the folder last reached and, during a walk, one step.
class TDestination {
public:
    explicit TDestination(const std::string& path) : Path(path) {}

    // 0, or the errno with `why` where the opener says more; the folders of
    // the path made for it are added to `made`.
    int Open(std::vector<std::string>& made, std::string& why) {
        files::TNode found;
        if (const int error = files::OpenFolder(Path.empty() ? "." : Path, true, found, why, &made);
            error != 0)
            return error;
        Root = std::move(found.Node);
        return 0;
    }

    // The folder of the given parts below the destination (none: itself),
    // with those missing made when `make`; -1 and why otherwise. The
    // descriptor is valid until the next call.
    int Folder(const std::vector<std::string>& parts, size_t count, bool make, TWalkError& why) {
        if (count == 0)
            return Root.Get();
        // Members come folder by folder: the walk goes on from the folder
        // last reached when the one asked for is it or lies below it.
        size_t from = 0;
        int at = Root.Get();
        if (Last && LastParts.size() <= count &&
            std::equal(LastParts.begin(), LastParts.end(), parts.begin())) {
            from = LastParts.size();
            at = Last.Get();
        }
        files::TFd here;  // owns `at` once the walk has left where it began
        std::string relative = JoinParts(parts, from);
        for (size_t i = from; i < count; ++i) {
            const std::string& part = parts[i];
            relative += (i ? "/" : "") + part;
            why.Folder = relative;
            if (part == "..") {
                why.Error = EINVAL;
                return -1;
            }
            files::TFd folder(openat(at, part.c_str(), WalkFlags));
            if (!folder && errno == ENOENT && make) {
                if (mkdirat(at, part.c_str(), 0777) == 0)
                    Made.push_back(relative);
                else if (errno != EEXIST) {
                    why.Error = errno;
                    return -1;
                }
                folder = files::TFd(openat(at, part.c_str(), WalkFlags));
            }
            if (!folder) {
                why.Error = errno;
                // ENOTDIR is what a link gives too: a name that is no plain
                // file now was a link, or changed under us, as links do.
                struct stat info;
                if (why.Error == ENOTDIR &&
                    !(fstatat(at, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      !S_ISLNK(info.st_mode) && !S_ISDIR(info.st_mode)))
                    why.Error = ELOOP;
                return -1;
            }
            // Each step's parent closes as the walk moves on.
            here = std::move(folder);
            at = here.Get();
        }
        if (here) {
            Last = std::move(here);
            LastParts.assign(parts.begin(), parts.begin() + std::ptrdiff_t(count));
        }
        return at;
    }

    // Removes the folders the walks made where they stayed empty, latest
    // first. The folder last reached is removed from its parent found by
    // "..", so that a deep chain of made folders is not walked again from
    // the root for each.
    void RemoveMade() {
        for (auto made = Made.rbegin(); made != Made.rend(); ++made) {
            const std::vector<std::string> parts = files::NameParts(*made);
            TWalkError why;
            int at = parts.size() > 1 && Last && LastParts == parts ? Up() : -1;
            if (at < 0)
                at = Folder(parts, parts.size() - 1, false, why);
            if (at >= 0)
                unlinkat(at, parts.back().c_str(), AT_REMOVEDIR);
        }
        Made.clear();
        Last.Reset();
        LastParts.clear();
    }

    void KeepMade() { Made.clear(); }

    // As the user named it: empty, or ending in '/'.
    const std::string Path;

private:
    // The folder that holds the one last reached, which becomes the one last
    // reached; -1 unless it holds it under its name still.
    int Up() {
        files::TFd parent(openat(Last.Get(), "..", WalkFlags));
        struct stat held;
        struct stat named;
        if (!parent || fstat(Last.Get(), &held) != 0 ||
            fstatat(parent.Get(), LastParts.back().c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != held.st_dev || named.st_ino != held.st_ino)
            return -1;
        Last = std::move(parent);
        LastParts.pop_back();
        return Last.Get();
    }

    // O_PATH: a folder one may search but not list is passed as before.
    static constexpr int WalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    files::TFd Root;
    files::TFd Last;
    std::vector<std::string> LastParts;
    std::vector<std::string> Made;
};

// The files of one extraction, complete under temporary names, and the
// folders it made. Unless all are committed, the files are removed and the
// folders it made are removed again where they stayed empty.
class TStagedFiles {
public:
    ~TStagedFiles() {
        for (const TFile& file : Files) {
            TWalkError why;
            const int at = file.Into->Folder(file.Parts, file.Parts.size() - 1, false, why);
            if (at >= 0)
                unlinkat(at, file.Temp.c_str(), 0);
        }
        for (auto& destination : Destinations)
            destination.second->RemoveMade();
        for (auto folder = Created.rbegin(); folder != Created.rend(); ++folder) {
            std::string why;
            files::Remove(*folder, why);
        }
    }

    // The destination of that name, opened when first asked for; null and
    // the errno, with `why` where the opener says more, when it cannot be.
    TDestination* Destination(const std::string& path, int& error, std::string& why) {
        std::unique_ptr<TDestination>& destination = Destinations[path];
        if (!destination) {
            auto opened = std::make_unique<TDestination>(path);
            if ((error = opened->Open(Created, why)) != 0) {
                Destinations.erase(path);
                return nullptr;
            }
            destination = std::move(opened);
        }
        return destination.get();
    }

    // A new file for the last part, beside where it goes, hidden and under a
    // name nobody can take ahead; -1 and why.
    int Create(TDestination& into, const std::vector<std::string>& parts, unsigned mode,
               TWalkError& why) {
        const int at = into.Folder(parts, parts.size() - 1, true, why);
        if (at < 0)
            return -1;
        std::string temp;
        int error = 0;
        const int fd = files::CreateBeside(at, "." + parts.back(), mode_t(mode), temp, error);
        if (fd < 0) {
            why = {error, JoinParts(parts, parts.size())};
            return -1;
        }
        Files.push_back({&into, parts, temp});
        return fd;
    }

    // Renames every file into place. A file cannot replace a folder: that is
    // found before anything is renamed. False with errno and the target.
    bool CommitAll(std::string& failed) {
        for (const TFile& file : Files) {
            TWalkError why;
            const int at = file.Into->Folder(file.Parts, file.Parts.size() - 1, false, why);
            struct stat info;
            if (at < 0 ||
                (fstatat(at, file.Parts.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISDIR(info.st_mode))) {
                failed = file.Target();
                errno = at < 0 ? why.Error : EISDIR;
                return false;
            }
        }
        while (!Files.empty()) {
            const TFile& file = Files.front();
            TWalkError why;
            const int at = file.Into->Folder(file.Parts, file.Parts.size() - 1, false, why);
            if (at < 0 || renameat(at, file.Temp.c_str(), at, file.Parts.back().c_str()) != 0) {
                if (at < 0)
                    errno = why.Error;
                failed = file.Target();
                return false;
            }
            Files.pop_front();
        }
        for (auto& destination : Destinations)
            destination.second->KeepMade();
        Created.clear();
        return true;
    }

private:
    struct TFile {
        TDestination* Into;
        std::vector<std::string> Parts;
        std::string Temp;
        std::string Target() const { return Into->Path + JoinParts(Parts, Parts.size()); }
    };
    std::deque<TFile> Files;
    std::map<std::string, std::unique_ptr<TDestination>> Destinations;
    // Folders of the destinations' own names that were made for them.
    std::vector<std::string> Created;
};

ALEntry::Kind KindOf(struct archive_entry* entry) {
    if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr)
        return ALEntry::Link;
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            return ALEntry::File;
        case AE_IFDIR:
            return ALEntry::Directory;
        case AE_IFLNK:
            return ALEntry::Link;
        default:
            return ALEntry::Other;
    }
}

// Splits a storage name into the folder the archive's own name was put under
// and that name.
void SplitStorageName(const ALEntry& entry, std::string& folder, std::string& relative) {
    const std::string& storage = entry.mpStorageObject->mName.GetName();
    const std::string& own = entry.GetArchiveName();
    if (storage.size() >= own.size() &&
        storage.compare(storage.size() - own.size(), own.size(), own) == 0) {
        folder = storage.substr(0, storage.size() - own.size());
        relative = own;
    } else {
        folder = FolderOf(storage);
        relative = storage.substr(folder.size());
    }
}

// Why a member's walk failed, in the words of a bad name where a link stopped
// it.
std::pair<int, std::string> WalkFailure(const std::string& member, const TDestination& destination,
                                        const TWalkError& why) {
    const std::string shown = bcl::EscapeControlCharacters(member);
    const std::string folder = bcl::EscapeControlCharacters(why.Folder);
    if (why.Error == ELOOP)
        return {AL_UNSAFE_ENTRY, "Unsafe entry name: " + shown + " (" + folder + " is a link)"};
    return {AL_WRITE_ERROR, "Cannot create " + destination.Path + why.Folder};
}

}  // namespace

// ---- ALStatus, ALName

int ALStatus::SetError(int code, const std::string& detail, int systemError) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Code >= 0) {
        Code = code;
        Detail = detail;
        SystemError = systemError;
    }
    return Code;
}

int ALStatus::GetStatusCode() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Code;
}

std::string ALStatus::GetStatusDetail() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Detail;
}

int ALStatus::GetSystemError() const {
    std::lock_guard<std::mutex> guard(Lock);
    return SystemError;
}

ALName::ALName(const std::string& name, ALCase nameCase) : Case(nameCase) {
    *this = name;
}

ALName& ALName::operator=(const std::string& name) {
    Name = name;
    if (Case != AL_MIXED) {
        for (char& c : Name)
            c = char(Case == AL_UPPER ? std::toupper(static_cast<unsigned char>(c))
                                      : std::tolower(static_cast<unsigned char>(c)));
    }
    return *this;
}

ALName operator+(const ALName& left, const std::string& right) {
    return ALName(left.GetName() + right, AL_MIXED);
}

// ---- ALEntry, ALEntryList

ALEntry* ALEntry::GetNextEntry() const {
    if (List == nullptr || Index + 1 >= List->Entries.size())
        return nullptr;
    return List->Entries[Index + 1].get();
}

ALToolKit PkTools(int level, int windowBits, int memLevel) {
    return ALToolKit{level, windowBits, memLevel};
}

ALToolKit GlTools(int level) {
    return ALToolKit{level, 15, 8};
}

ALEntryList::ALEntryList(ALMonitor* monitor, const ALToolKit& tools)
    : Monitor(monitor), ToolKit(tools) {}

ALEntryList::~ALEntryList() = default;

ALEntry& ALEntryList::Add(const std::string& archiveName) {
    auto entry = std::make_unique<ALEntry>();
    entry->List = this;
    entry->Index = Entries.size();
    entry->ArchiveName = archiveName;
    entry->mpStorageObject = std::make_unique<ALStorage>();
    entry->mpStorageObject->mName = archiveName;
    Entries.push_back(std::move(entry));
    return *Entries.back();
}

int ALEntryList::AddWildCardFiles(const std::string& pattern, int) {
    const std::string folder = FolderOf(pattern);
    const std::string namePattern = pattern.substr(folder.size());
    std::vector<files::TEntry> found;
    std::string why;
    if (files::ListFolder(folder.empty() ? "." : folder, found, why) != 0)
        return 0;
    std::sort(found.begin(), found.end(),
              [](const files::TEntry& a, const files::TEntry& b) { return a.Name < b.Name; });
    int added = 0;
    for (const files::TEntry& item : found) {
        if (!WildCardMatch(namePattern, item.Name))
            continue;
        struct stat info = item.Status;
        if (S_ISLNK(info.st_mode)) {
            // A link counts as the file it names. One the opener refuses is
            // taken all the same, so that reading it fails with the reason.
            files::TNode named;
            std::string refused;
            const int error = files::Walk(folder + item.Name, named, refused);
            if (error == 0 && named.IsPlainFile())
                info = named.Status;
            else if (error == 0 || refused.empty())
                continue;
            else
                info = {};
        } else if (!S_ISREG(info.st_mode)) {
            continue;
        }
        ALEntry& entry = Add(item.Name);
        entry.mpStorageObject->mName = folder + item.Name;
        entry.Size = info.st_size;
        entry.ModTime = info.st_mtime;
        entry.Mode = info.st_mode & 0777;
        ++added;
    }
    return added;
}

int ALEntryList::SetMarkState(const std::string& pattern, short state) {
    int matched = 0;
    for (auto& entry : Entries) {
        if (pattern.empty() || WildCardMatch(pattern, LastComponent(entry->ArchiveName))) {
            entry->Mark = state;
            ++matched;
        }
    }
    return matched;
}

ALEntry* ALEntryList::GetFirstEntry() const {
    return Entries.empty() ? nullptr : Entries.front().get();
}

// ---- ALArchive

ALArchive::ALArchive(const std::string& fileName) : FileName(fileName) {}

ALArchive::~ALArchive() = default;

int ALArchive::Fail(int code, const std::string& detail, int systemError) {
    return mStatus.SetError(code, detail, systemError);
}

int ALArchive::FailWithWhy(int code, const std::string& detail, int systemError,
                           const std::string& why) {
    if (why.empty())
        return Fail(code, detail, systemError);
    return Fail(code, detail + ": " + why);
}

int ALArchive::FailWriter(const TEntryWriter& writer) {
    if (writer.SystemError)
        return Fail(AL_WRITE_ERROR, "Cannot write " + FileName, writer.SystemError);
    return Fail(AL_WRITE_ERROR, "Cannot write " + FileName + ": " + writer.Reason);
}

int ALArchive::Create(ALEntryList& list) {
    if (list.GetCount() == 0)
        return Fail(AL_NO_ENTRIES, "No files to add to " + FileName);
    std::int64_t total = 0;
    for (ALEntry* entry = list.GetFirstEntry(); entry; entry = entry->GetNextEntry())
        total += entry->Size;

    TTempFile temp;
    std::string why;
    if (const int error = temp.Open(FileName, why); error != 0)
        return FailWithWhy(AL_CANT_OPEN_FILE, "Cannot create " + FileName, error, why);
    // Gone before the file is closed: its threads may still write to it.
    std::unique_ptr<TEntryWriter> writer = MakeWriter(temp.Fd, list.GetToolKit());

    TProgress progress(list.GetMonitor(), mStatus, total);
    int written = 0;
    for (ALEntry* entry = list.GetFirstEntry(); entry; entry = entry->GetNextEntry()) {
        const std::string& source = entry->mpStorageObject->mName.GetName();
        if (!progress.StartEntry(entry->ArchiveName))
            return mStatus.GetStatusCode();
        // Opened only now, and only a plain file: a source that turned into
        // a pipe or a device meanwhile fails here instead of holding the run.
        int error = 0;
        std::string why;
        const files::TFd file(files::OpenForReading(source, error, why));
        if (!file) {
            if (error == EINVAL && why.empty())
                why = "not a plain file";
            return FailWithWhy(AL_CANT_OPEN_FILE, "Cannot open " + source, error, why);
        }
        struct stat info;
        if (fstat(file.Get(), &info) != 0)
            return Fail(AL_READ_ERROR, "Cannot read " + source, errno);
        if (!writer->StartEntry(
                {entry->ArchiveName, info.st_size, unsigned(info.st_mode & 0777), info.st_mtime}))
            return FailWriter(*writer);
        // Exactly the size in the header, even if the file changes meanwhile.
        std::int64_t left = info.st_size;
        while (left > 0) {
            const std::span<char> space = writer->Space();
            const ssize_t got =
                read(file.Get(), space.data(), size_t(std::min<std::int64_t>(left, space.size())));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return Fail(AL_READ_ERROR, "Cannot read " + source, got < 0 ? errno : EIO);
            if (!writer->Filled(size_t(got)))
                return FailWriter(*writer);
            left -= got;
            if (!progress.Advance(got))
                return mStatus.GetStatusCode();
        }
        if (!writer->FinishEntry())
            return FailWriter(*writer);
        ++written;
    }
    if (!writer->Close())
        return FailWriter(*writer);
    writer.reset();
    if (!temp.Commit())
        return Fail(AL_WRITE_ERROR, "Cannot write " + FileName, errno);
    return written;
}

struct archive* ALArchive::OpenReader(files::TFd& file) {
    // The archive is read from what the opener judged, and only a plain
    // file: a pipe named here would hold the run.
    int error = 0;
    std::string why;
    file = files::TFd(files::OpenForReading(FileName, error, why));
    if (!file) {
        if (error == EINVAL && why.empty())
            why = "not a plain file";
        FailWithWhy(AL_CANT_OPEN_FILE, "Cannot read " + FileName, error, why);
        return nullptr;
    }
    struct archive* reader = archive_read_new();
    SetReadFormat(reader);
    if (archive_read_open_fd(reader, file.Get(), BlockSize) != ARCHIVE_OK) {
        if (const int error = SystemErrorOf(reader))
            Fail(AL_CANT_OPEN_FILE, "Cannot read " + FileName, error);
        else
            Fail(AL_CANT_OPEN_FILE, "Cannot read " + FileName + ": " + LibraryError(reader));
        archive_read_free(reader);
        return nullptr;
    }
    return reader;
}

int ALArchive::ReadDirectory(ALEntryList& list) {
    files::TFd file;
    TReader reader(OpenReader(file));
    if (!reader)
        return mStatus.GetStatusCode();
    TProgress progress(list.GetMonitor(), mStatus, 1);
    for (;;) {
        struct archive_entry* header = nullptr;
        const int result = archive_read_next_header(reader.get(), &header);
        if (result == ARCHIVE_EOF)
            break;
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN && result != ARCHIVE_EOF)
            return Fail(AL_BAD_ARCHIVE, LibraryError(reader.get()));
        const char* name = archive_entry_pathname(header);
        ALEntry& entry = list.Add(name ? name : "");
        entry.EntryKind = KindOf(header);
        entry.Size = archive_entry_size_is_set(header) ? archive_entry_size(header) : -1;
        entry.ModTime = archive_entry_mtime(header);
        entry.Mode = archive_entry_perm(header) & 0777;
        entry.Encrypted = archive_entry_is_encrypted(header) != 0;
        if (!progress.ListEntry(entry.ArchiveName))
            return mStatus.GetStatusCode();
    }
    return AL_SUCCESS;
}

bool IsSafeEntryPath(const std::string& folder, const std::string& name) {
    if (name.empty() || name.front() == '/')
        return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    std::string path = folder.empty() ? "." : folder;
    if (path.back() != '/')
        path += '/';
    // Below a name that is not there, nothing is there to be a link.
    bool exists = true;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != "." && exists) {
            path += part;
            struct stat info;
            exists = lstat(path.c_str(), &info) == 0;
            if (exists && S_ISLNK(info.st_mode))
                return false;
            path += '/';
        }
        start = end + 1;
    }
    return true;
}

int ALArchive::Extract(ALEntryList& list) {
    std::int64_t total = 0;
    int marked = 0;
    for (ALEntry* entry = list.GetFirstEntry(); entry; entry = entry->GetNextEntry()) {
        if (entry->Mark == 0)
            continue;
        ++marked;
        std::string folder;
        std::string relative;
        SplitStorageName(*entry, folder, relative);
        const std::string shown = bcl::EscapeControlCharacters(entry->ArchiveName);
        if (entry->EntryKind == ALEntry::Link || entry->EntryKind == ALEntry::Other)
            return Fail(AL_UNSAFE_ENTRY, "Not a file or folder: " + shown);
        if (!IsSafeEntryPath(folder, relative))
            return Fail(AL_UNSAFE_ENTRY, "Unsafe entry name: " + shown);
        if (entry->Encrypted)
            return Fail(AL_ENCRYPTED_ENTRY, shown + " is encrypted");
        total += std::max<std::int64_t>(entry->Size, 0);
    }
    if (marked == 0)
        return Fail(AL_NO_ENTRIES, "No entry to extract from " + FileName);

    files::TFd file;
    TReader reader(OpenReader(file));
    if (!reader)
        return mStatus.GetStatusCode();
    TProgress progress(list.GetMonitor(), mStatus, total);
    TStagedFiles staged;
    int written = 0;
    ALEntry* entry = list.GetFirstEntry();
    for (; entry; entry = entry->GetNextEntry()) {
        struct archive_entry* header = nullptr;
        const int result = archive_read_next_header(reader.get(), &header);
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN && result != ARCHIVE_EOF)
            return Fail(AL_BAD_ARCHIVE, LibraryError(reader.get()));
        const char* name = archive_entry_pathname(header);
        if (result == ARCHIVE_EOF || entry->ArchiveName != (name ? name : ""))
            return Fail(AL_BAD_ARCHIVE, FileName + " changed while it was read");
        if (entry->Mark == 0)
            continue;
        const std::string& target = entry->mpStorageObject->mName.GetName();
        if (!progress.StartEntry(entry->ArchiveName))
            return mStatus.GetStatusCode();
        std::string folder;
        std::string relative;
        SplitStorageName(*entry, folder, relative);
        int error = 0;
        std::string refused;
        TDestination* destination = staged.Destination(folder, error, refused);
        if (!destination)
            return FailWithWhy(AL_WRITE_ERROR, "Cannot create " + folder, error, refused);
        const std::vector<std::string> parts = files::NameParts(relative);
        TWalkError why;
        const auto failWalk = [&] {
            const auto [code, detail] = WalkFailure(entry->ArchiveName, *destination, why);
            return Fail(code, detail, code == AL_UNSAFE_ENTRY ? 0 : why.Error);
        };
        if (entry->EntryKind == ALEntry::Directory) {
            if (destination->Folder(parts, parts.size(), true, why) < 0)
                return failWalk();
            ++written;
            continue;
        }
        if (parts.empty())
            return Fail(AL_UNSAFE_ENTRY,
                        "Unsafe entry name: " + bcl::EscapeControlCharacters(entry->ArchiveName));
        files::TFd temp(staged.Create(*destination, parts, entry->Mode ? entry->Mode : 0644, why));
        if (!temp) {
            if (why.Folder != JoinParts(parts, parts.size()))
                return failWalk();
            return Fail(AL_CANT_OPEN_FILE, "Cannot create " + target, why.Error);
        }
        std::int64_t end = 0;
        // A member known to be empty has no data to decode; some decoders
        // (LZMA in zip) fail on its empty stream.
        while (entry->Size != 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int got = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (got == ARCHIVE_EOF)
                break;
            // A warning here is a damaged member (a wrong CRC among them).
            if (got != ARCHIVE_OK)
                return Fail(AL_READ_ERROR, bcl::EscapeControlCharacters(entry->ArchiveName) + ": " +
                                               LibraryError(reader.get()));
            if (!WriteAll(temp.Get(), static_cast<const char*>(block), size, offset))
                return Fail(AL_WRITE_ERROR, "Cannot write " + target, errno);
            end = std::max<std::int64_t>(end, offset + std::int64_t(size));
            if (!progress.Advance(std::int64_t(size)))
                return mStatus.GetStatusCode();
        }
        // Sparse members end in a hole.
        if (ftruncate(temp.Get(), std::max(end, entry->Size)) != 0)
            return Fail(AL_WRITE_ERROR, "Cannot write " + target, errno);
        const struct timespec times[2] = {{entry->ModTime, 0}, {entry->ModTime, 0}};
        futimens(temp.Get(), times);
        if (close(temp.Release()) != 0)
            return Fail(AL_WRITE_ERROR, "Cannot write " + target, errno);
        ++written;
    }
    std::string failed;
    if (!staged.CommitAll(failed))
        return Fail(AL_WRITE_ERROR, "Cannot write " + failed, errno);
    return written;
}

// ---- the two formats

std::unique_ptr<TEntryWriter> ALPkArchive::MakeWriter(int fd, const ALToolKit& tools) {
    return MakeZipWriter(fd, tools);
}

void ALPkArchive::SetReadFormat(struct archive* reader) {
    archive_read_support_format_zip(reader);
}

std::unique_ptr<TEntryWriter> ALGlArchive::MakeWriter(int fd, const ALToolKit& tools) {
    return MakeTarGzWriter(fd, tools);
}

void ALGlArchive::SetReadFormat(struct archive* reader) {
    archive_read_support_filter_gzip(reader);
    archive_read_support_format_tar(reader);
}

}  // namespace al
