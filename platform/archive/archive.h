#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct archive;

namespace al {
class TEntryWriter;
}
namespace files {
class TFd;
}

// Archives as the archive actions use them: an archive object bound to a disk
// file, a list of entries it acts on, marks that choose the entries to
// extract, a status that ends a running operation once it holds an error, and
// a monitor that is told the progress. Format 1 is PKZIP; format 2, this
// program's own, is a gzip-compressed tar file that any tar reads.
namespace al {

// Status codes; every error is negative.
constexpr int AL_SUCCESS = 0;
constexpr int AL_CANT_OPEN_FILE = -1010;
constexpr int AL_READ_ERROR = -1020;
constexpr int AL_WRITE_ERROR = -1030;
constexpr int AL_BAD_ARCHIVE = -1040;
constexpr int AL_UNSAFE_ENTRY = -1050;
constexpr int AL_NO_ENTRIES = -1060;
constexpr int AL_ENCRYPTED_ENTRY = -1070;

// The first error set stays: what follows from it must not hide its cause.
// The detail names what failed in words a user reads ("Cannot write
// /x/y.txt"); the system error, when one caused it, is the errno value.
class ALStatus {
public:
    int SetError(int code, const std::string& detail, int systemError = 0);
    int GetStatusCode() const;
    std::string GetStatusDetail() const;
    int GetSystemError() const;

private:
    mutable std::mutex Lock;
    int Code = AL_SUCCESS;
    std::string Detail;
    int SystemError = 0;
};

enum ALCase { AL_UPPER = 0, AL_LOWER = 1, AL_MIXED = 2 };

// A file name, folded to one case or kept as written.
class ALName {
public:
    ALName(const std::string& name = "", ALCase nameCase = AL_MIXED);
    ALName& operator=(const std::string& name);
    const std::string& GetName() const { return Name; }
    operator const char*() const { return Name.c_str(); }

private:
    ALCase Case;
    std::string Name;
};
ALName operator+(const ALName& left, const std::string& right);

// Where an entry's data lives outside the archive.
struct ALStorage {
    ALName mName;
};

class ALEntryList;

class ALEntry {
public:
    enum Kind { File, Directory, Link, Other };

    ALEntry* GetNextEntry() const;
    // The name inside the archive (outside input when it was read).
    const std::string& GetArchiveName() const { return ArchiveName; }
    Kind GetKind() const { return EntryKind; }
    // -1 when the archive does not say before the data.
    std::int64_t GetSize() const { return Size; }
    bool IsEncrypted() const { return Encrypted; }
    short GetMark() const { return Mark; }
    void SetMark(short mark) { Mark = mark; }

    // The file the entry is read from or extracted to.
    std::unique_ptr<ALStorage> mpStorageObject;

private:
    friend class ALEntryList;
    friend class ALArchive;
    ALEntryList* List = nullptr;
    size_t Index = 0;
    std::string ArchiveName;
    Kind EntryKind = File;
    std::int64_t Size = 0;
    std::time_t ModTime = 0;
    unsigned Mode = 0644;
    bool Encrypted = false;
    short Mark = 0;
};

// Told where an operation stands; may do other work in between (the
// windowed monitor serves waiting messages, through which a cancel arrives).
class ALMonitor {
public:
    virtual ~ALMonitor() = default;
    virtual void Progress(const std::string& entryName, int percent) = 0;
};

// The compression engine of an archive's entries.
struct ALToolKit {
    int Level = 6;
    int WindowBits = 15;
    int MemLevel = 8;
};
// Deflate with the given level, window bits and memory level (zlib's
// defaults are 15 and 8; the writer always uses them).
ALToolKit PkTools(int level, int windowBits, int memLevel);
// Gzip with the given level.
ALToolKit GlTools(int level);

class ALEntryList {
public:
    ALEntryList(ALMonitor* monitor, const ALToolKit& tools);
    ~ALEntryList();

    // Adds every regular file that the last component of `pattern` matches
    // (WildCardMatch) in the folder before it, sorted by name, stored under
    // its bare name. Sub-folders are not entered (traverse must be 0). The
    // folder is listed through the opener; a link counts as the file it
    // names, and one the opener refuses is added so that Create fails on it
    // with the reason. Returns how many were added.
    int AddWildCardFiles(const std::string& pattern, int traverse = 0);
    // Gives every entry whose archive name's last component matches
    // `pattern` the mark; an empty pattern matches every entry. Returns how
    // many matched.
    int SetMarkState(const std::string& pattern, short state);

    ALEntry* GetFirstEntry() const;
    int GetCount() const { return int(Entries.size()); }
    ALMonitor* GetMonitor() const { return Monitor; }
    const ALToolKit& GetToolKit() const { return ToolKit; }

private:
    friend class ALEntry;
    friend class ALArchive;
    ALEntry& Add(const std::string& archiveName);

    ALMonitor* Monitor;
    ALToolKit ToolKit;
    std::vector<std::unique_ptr<ALEntry>> Entries;
};

class ALArchive {
public:
    virtual ~ALArchive();

    // Writes the archive from the list: beside the file first (in its
    // folder as the opener judged it, under a name nobody can take ahead),
    // renamed over it only once complete, so a failure leaves an older
    // archive as it was. Each source is opened through the opener just
    // before it is read, and only a plain file is read: anything else fails
    // the run with the source's name and the reason. The number of entries
    // written, or the (negative) status code.
    int Create(ALEntryList& list);
    // Fills the list with one unmarked entry per member: 0, or the (negative)
    // status code. Here and in Extract the archive is opened through the
    // opener and read only when it is a plain file.
    int ReadDirectory(ALEntryList& list);
    // Writes the marked entries under their storage names. Every marked
    // entry is checked first: an unsafe name (IsSafeEntryPath), a link or
    // special file, or an encrypted entry fails the whole extraction before
    // anything is written. Each destination folder is opened (and made) once
    // through the opener, every part of its name judged, and the folders
    // below it are reached from it without following a link, so a link
    // planted on a member's way meanwhile fails that member
    // (AL_UNSAFE_ENTRY) and nothing is written outside; however deep the
    // members lie, only a few descriptors are open at once. Each file is
    // written under a hidden temporary name nobody can take ahead; only when
    // all are complete are they renamed into place, so a failure leaves
    // every file that was there as it was and adds nothing. The number of
    // entries written, or the status code (AL_NO_ENTRIES when none is
    // marked).
    int Extract(ALEntryList& list);

    const std::string& GetFileName() const { return FileName; }

    ALStatus mStatus;

protected:
    explicit ALArchive(const std::string& fileName);
    virtual std::unique_ptr<TEntryWriter> MakeWriter(int fd, const ALToolKit& tools) = 0;
    virtual void SetReadFormat(struct archive* reader) = 0;

private:
    // The archive file through the opener, as `file`, and a reader of it.
    struct archive* OpenReader(files::TFd& file);
    int Fail(int code, const std::string& detail, int systemError = 0);
    // The opener's words after the detail where it has some, else the
    // system's error.
    int FailWithWhy(int code, const std::string& detail, int systemError, const std::string& why);
    // A failure of the archive writer: the system's error, else the
    // library's words.
    int FailWriter(const TEntryWriter& writer);

    std::string FileName;
};

// PKZIP archives.
class ALPkArchive : public ALArchive {
public:
    explicit ALPkArchive(const std::string& fileName) : ALArchive(fileName) {}

protected:
    std::unique_ptr<TEntryWriter> MakeWriter(int fd, const ALToolKit& tools) override;
    void SetReadFormat(struct archive* reader) override;
};

// This program's own format: a gzip-compressed tar file.
class ALGlArchive : public ALArchive {
public:
    explicit ALGlArchive(const std::string& fileName) : ALArchive(fileName) {}

protected:
    std::unique_ptr<TEntryWriter> MakeWriter(int fd, const ALToolKit& tools) override;
    void SetReadFormat(struct archive* reader) override;
};

// Whether writing an entry of this name below `folder` stays inside it: the
// name is relative, has no ".." component and no control character (a name
// that moves a terminal's cursor or splits a log line hides what it is), and
// no existing folder on the way is a link. An empty name is refused.
bool IsSafeEntryPath(const std::string& folder, const std::string& name);

}  // namespace al
