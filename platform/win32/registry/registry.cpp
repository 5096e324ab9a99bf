#include "platform/win32/registry/registry.h"

#include "platform/files/opener.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

namespace {

constexpr int BusyTimeoutMs = 10000;

struct RootInfo {
    HKEY Handle;
    const char* Name;
};

constexpr RootInfo Roots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
};

constexpr const char* SchemaSql =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER,"
    " name TEXT COLLATE NOCASE, UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS reg_values(key_id INTEGER, name TEXT COLLATE NOCASE,"
    " type INTEGER, data BLOB, PRIMARY KEY(key_id, name));"
    // Sub-keys enumerate in creation order: read in order, not sorted per walk.
    "CREATE INDEX IF NOT EXISTS keys_in_order ON keys(parent, id);";

// Statements, prepared once per connection.
enum StmtId {
    FindRoot,
    AddRoot,
    FindChild,
    AddChild,
    KeyExists,
    GetValue,
    KeyValues,
    PutValue,
    DropValue,
    SubtreeIds,
    DropKeyValues,
    DropKey,
    ChildAt,
    AllChildren,
    ValueAt,
    ChildInfo,
    ValueInfo,
    ChildCount,
    ValueCount,
    DataVersion,
    Begin,
    BeginDeferred,
    Commit,
    Rollback,
    StmtCount
};

constexpr const char* StmtSql[StmtCount] = {
    "SELECT id FROM keys WHERE parent IS NULL AND name = ?1",
    "INSERT INTO keys(parent, name) VALUES(NULL, ?1)",
    "SELECT id FROM keys WHERE parent = ?1 AND name = ?2",
    "INSERT INTO keys(parent, name) VALUES(?1, ?2)",
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT type, data FROM reg_values WHERE key_id = ?1 AND name = ?2",
    // Ordered by the index it reads, so no sort is made.
    "SELECT key_id, name, type, data FROM reg_values WHERE key_id BETWEEN ?1 AND ?2"
    " ORDER BY key_id",
    // An update keeps the row, and so the value's place in the enumeration.
    "INSERT INTO reg_values(key_id, name, type, data) SELECT ?1, ?2, ?3, ?4"
    " WHERE EXISTS(SELECT 1 FROM keys WHERE id = ?1)"
    " ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM reg_values WHERE key_id = ?1 AND name = ?2",
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
    " SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) SELECT id FROM sub",
    "DELETE FROM reg_values WHERE key_id = ?1",
    "DELETE FROM keys WHERE id = ?1",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY id",
    "SELECT name, type, data FROM reg_values WHERE key_id = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2",
    "SELECT count(*), max(length(CAST(name AS BLOB))) FROM keys WHERE parent = ?1",
    "SELECT count(*), max(length(CAST(name AS BLOB))), max(length(data)) FROM reg_values"
    " WHERE key_id = ?1",
    // The counts alone read only an index, not every name and value.
    "SELECT count(*) FROM keys WHERE parent = ?1",
    "SELECT count(*) FROM reg_values WHERE key_id = ?1",
    "PRAGMA data_version",
    "BEGIN IMMEDIATE",
    "BEGIN",
    "COMMIT",
    "ROLLBACK",
};

// One stored value, as the key's values are kept between reads.
struct ValueRow {
    std::int64_t KeyId;
    std::string Name;
    DWORD Type;
    std::string Data;
};

// SQLite's NOCASE: ASCII letters only.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A level of a key path, looked up without building a string per level.
struct PathKey {
    std::int64_t Parent;
    std::string Name;
};
struct PathProbe {
    std::int64_t Parent;
    std::string_view Name;
};

// Hashes and compares as SQLite's NOCASE does, so that a name in any case
// finds the level.
struct PathHash {
    using is_transparent = void;
    std::size_t operator()(const PathKey& k) const { return Of(k.Parent, k.Name); }
    std::size_t operator()(const PathProbe& k) const { return Of(k.Parent, k.Name); }
    static std::size_t Of(std::int64_t parent, std::string_view name) {
        std::uint64_t h = 14695981039346656037ull ^ static_cast<std::uint64_t>(parent);
        for (char c : name) {
            h ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            h *= 1099511628211ull;
        }
        return static_cast<std::size_t>(h);
    }
};
struct PathEqual {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        return a.Parent == b.Parent && SameName(a.Name, b.Name);
    }
};
using PathMap = std::unordered_map<PathKey, std::int64_t, PathHash, PathEqual>;

struct HandleEntry {
    std::int64_t KeyId = 0;
    bool Deleted = false;
    // Sub-key names read at index 0 of an enumeration, so that walking a key
    // with many sub-keys costs one query rather than one sort per index.
    std::vector<std::string> Children;
    std::uint64_t ChildrenGeneration = 0;
};

// The store's digest as the last orderly close left it, kept beside it in
// "<store>-closed": a store whose bytes are still those (and whose journal is
// empty) was whole when it was last closed and has not changed since, so its
// full check, the longest part of a start with many jobs, is not needed. Any
// change to a byte, by anyone, makes the digests differ and the check run.
// Not a defence against someone who may write the store anyway: against
// damage.
constexpr const char* ClosedSuffix = "-closed";
// The names SQLite gives the files beside the store.
constexpr const char* JournalSuffixes[] = {"-wal", "-shm", "-journal"};

std::uint64_t Rotate(std::uint64_t v, int by) {
    return (v << by) | (v >> (64 - by));
}

// A 64-bit digest of a file's bytes with its size (four lanes over 32-byte
// stripes, so it runs at the speed of memory); empty when the file cannot be
// read whole.
std::string FileDigest(int fd) {
    constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ull, Prime2 = 0xC2B2AE3D27D4EB4Full;
    std::uint64_t lanes[4] = {Prime1, Prime2, ~Prime1, ~Prime2};
    std::uint64_t total = 0;
    std::vector<unsigned char> block(1 << 20);
    bool failed = false;
    for (;;) {
        std::size_t got = 0;
        // Whole stripes per round, the last round's tail padded with zeros.
        while (got < block.size()) {
            const ssize_t n = ::read(fd, block.data() + got, block.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failed = true;
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        if (failed || got == 0)
            break;
        total += got;
        const std::size_t padded = (got + 31) / 32 * 32;
        std::memset(block.data() + got, 0, padded - got);
        for (std::size_t at = 0; at < padded; at += 32) {
            for (int lane = 0; lane < 4; ++lane) {
                std::uint64_t word;
                std::memcpy(&word, block.data() + at + 8 * lane, 8);
                lanes[lane] = Rotate(lanes[lane] ^ (word * Prime2), 31) * Prime1;
            }
        }
        if (got < block.size())
            break;
    }
    if (failed)
        return {};
    std::uint64_t digest = total * Prime1;
    for (std::uint64_t lane : lanes)
        digest = Rotate(digest ^ (lane * Prime2), 27) * Prime1 + Prime2;
    char text[64];
    std::snprintf(text, sizeof text, "%llu %016llx\n", static_cast<unsigned long long>(total),
                  static_cast<unsigned long long>(digest));
    return text;
}

// Opens `name` in the opened folder for reading, not followed and never
// blocking; -1 unless it is a plain file.
int OpenPlainIn(int folder, const std::string& name, struct stat& status) {
    const int fd =
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Where the store was found and judged: its folder (opened), its name there,
// and what it was.
struct TStorePlace {
    int Folder = -1;
    std::string Name;
    struct stat Status {};
};

// The digest of the store judged at the open; empty when that file is no
// longer the one the name holds.
std::string StoreDigest(const TStorePlace& store) {
    struct stat status {};
    const int fd = OpenPlainIn(store.Folder, store.Name, status);
    if (fd < 0)
        return {};
    std::string digest;
    if (status.st_dev == store.Status.st_dev && status.st_ino == store.Status.st_ino)
        digest = FileDigest(fd);
    ::close(fd);
    return digest;
}

// Whether the journal beside the store holds anything: a session that did
// not end in order, or another process's work still in it.
bool JournalHasData(const TStorePlace& store) {
    struct stat info {};
    return ::fstatat(store.Folder, (store.Name + "-wal").c_str(), &info, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           info.st_size > 0;
}

// Whether the store is as its last orderly close left it.
bool ClosedInOrder(const TStorePlace& store) {
    if (JournalHasData(store))
        return false;
    struct stat status {};
    const int fd = OpenPlainIn(store.Folder, store.Name + ClosedSuffix, status);
    if (fd < 0)
        return false;
    char text[64];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0 || std::size_t(n) >= sizeof text)
        return false;
    const std::string digest = StoreDigest(store);
    return !digest.empty() && digest == std::string(text, std::size_t(n));
}

// Leaves the marker of an orderly close beside a store that nobody has open
// (its journal gone) and that was whole all session. Written beside and
// renamed, so that a marker is never torn; a marker that cannot be written
// only means a full check at the next start.
void MarkClosedInOrder(const TStorePlace& store) {
    const std::string marker = store.Name + ClosedSuffix;
    if (JournalHasData(store)) {
        ::unlinkat(store.Folder, marker.c_str(), 0);
        return;
    }
    const std::string digest = StoreDigest(store);
    if (digest.empty())
        return;
    files::RemoveStaleBeside(store.Folder, marker);
    std::string beside;
    int error = 0;
    const int fd = files::CreateBeside(store.Folder, marker, 0600, beside, error);
    if (fd < 0)
        return;
    const bool written = ::write(fd, digest.data(), digest.size()) == ssize_t(digest.size());
    if (::close(fd) != 0 || !written ||
        ::renameat(store.Folder, beside.c_str(), store.Folder, marker.c_str()) != 0)
        ::unlinkat(store.Folder, beside.c_str(), 0);
}

std::string JoinedParts(const std::vector<std::string>& parts) {
    std::string name;
    for (const std::string& part : parts)
        name += "/" + part;
    return name.empty() ? "/" : name;
}

// The name as SQLite is to be handed it: absolute, every link on its way
// replaced by what the link's own text names (each link judged as the opener
// judges it), so that SQLite, told to follow no link, finds the folder the
// walk judged; folders not made yet are named as given. 0 or errno's number,
// with `why` where it says too little.
int LinkFreeName(const std::string& path, std::string& out, std::string& why) {
    if (path.empty())
        return ENOENT;
    std::vector<std::string> done;
    if (path.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return errno;
        done = files::NameParts(cwd);
    }
    const std::vector<std::string> given = files::NameParts(path);
    std::deque<std::string> parts(given.begin(), given.end());
    // As many links as the kernel follows in one name.
    int links = 0;
    // Below a folder not made yet nothing can be a link.
    bool missing = false;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        // What is done holds no link: its parent is the one its text names.
        if (part == "..") {
            if (!done.empty())
                done.pop_back();
            continue;
        }
        done.push_back(part);
        if (missing)
            continue;
        const std::string name = JoinedParts(done);
        files::TNode node;
        files::TWalkOptions how;
        how.FollowLast = false;
        if (const int error = files::Walk(name, node, why, how); error != 0)
            return error;
        missing = !node.Exists();
        if (missing || !S_ISLNK(node.Status.st_mode))
            continue;
        if (files::IsShared(node.FolderStatus) && node.Status.st_uid != ::geteuid()) {
            why = files::ForeignLinkText(name);
            return ELOOP;
        }
        if (++links > 40)
            return ELOOP;
        // The text's own length bounds the read, not the size the link states.
        char text[PATH_MAX];
        const ssize_t n = ::readlinkat(node.Node.Get(), "", text, sizeof text);
        if (n < 0)
            return errno;
        if (n == 0 || std::size_t(n) == sizeof text)
            return n == 0 ? ENOENT : ENAMETOOLONG;
        done.pop_back();
        if (text[0] == '/')
            done.clear();
        const std::vector<std::string> target = files::NameParts(std::string(text, std::size_t(n)));
        parts.insert(parts.begin(), target.begin(), target.end());
    }
    out = JoinedParts(done);
    return 0;
}

// SQLite looks its files up by name. While a store is open here, the store's
// name and the names SQLite gives the files beside it reach only the folder
// judged at the open, through no link: the store only as the file judged, a
// file beside it only as a plain file that is not another user's in a folder
// others may write.
struct TStoreNames {
    std::mutex Lock;
    std::string Prefix;  // the folder's link-free name, "/" at its end
    TStorePlace Place;
};

TStoreNames& StoreNames() {
    // Never destroyed: the store closes at exit, after static objects go.
    static TStoreNames* names = new TStoreNames;
    return *names;
}

using TOpenCall = int (*)(const char*, int, int);
using TUnlinkCall = int (*)(const char*);
TOpenCall SystemOpen = nullptr;
TUnlinkCall SystemUnlink = nullptr;

// The name within the judged folder when `path` is the store's or one of its
// journals'.
bool StoreNameOf(const TStoreNames& names, const char* path, std::string& name) {
    if (names.Place.Folder < 0 || path == nullptr)
        return false;
    const std::string_view full(path);
    if (full.size() <= names.Prefix.size() ||
        full.compare(0, names.Prefix.size(), names.Prefix) != 0)
        return false;
    const std::string_view rest = full.substr(names.Prefix.size());
    const std::string& store = names.Place.Name;
    if (rest.size() < store.size() || rest.compare(0, store.size(), store) != 0)
        return false;
    const std::string_view suffix = rest.substr(store.size());
    bool known = suffix.empty();
    for (const char* journal : JournalSuffixes)
        known = known || suffix == journal;
    if (known)
        name = std::string(rest);
    return known;
}

int OpenStoreFile(const char* path, int flags, int mode) {
    TStoreNames& names = StoreNames();
    std::unique_lock lock(names.Lock);
    std::string name;
    if (!StoreNameOf(names, path, name)) {
        lock.unlock();
        return SystemOpen(path, flags, mode);
    }
    const int folder = names.Place.Folder;
    const int fd =
        ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat status {};
    struct stat folderStatus {};
    bool judged =
        ::fstat(fd, &status) == 0 && ::fstat(folder, &folderStatus) == 0 && S_ISREG(status.st_mode);
    if (judged && name == names.Place.Name)
        judged = status.st_dev == names.Place.Status.st_dev &&
                 status.st_ino == names.Place.Status.st_ino;
    else if (judged)
        judged = !files::IsShared(folderStatus) || status.st_uid == ::geteuid();
    if (!judged) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    if (!(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int UnlinkStoreFile(const char* path) {
    TStoreNames& names = StoreNames();
    std::unique_lock lock(names.Lock);
    std::string name;
    if (!StoreNameOf(names, path, name)) {
        lock.unlock();
        return SystemUnlink(path);
    }
    return ::unlinkat(names.Place.Folder, name.c_str(), 0);
}

// Puts OpenStoreFile and UnlinkStoreFile in place of the calls SQLite makes,
// once, before the first store is opened.
void RouteStoreNames() {
    [[maybe_unused]] static const bool routed = [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall)
            return false;
        const sqlite3_syscall_ptr open = vfs->xGetSystemCall(vfs, "open");
        const sqlite3_syscall_ptr unlink = vfs->xGetSystemCall(vfs, "unlink");
        if (!open || !unlink)
            return false;
        SystemOpen = reinterpret_cast<TOpenCall>(open);
        SystemUnlink = reinterpret_cast<TUnlinkCall>(unlink);
        if (vfs->xSetSystemCall(vfs, "open",
                                reinterpret_cast<sqlite3_syscall_ptr>(&OpenStoreFile)) != SQLITE_OK)
            return false;
        if (vfs->xSetSystemCall(vfs, "unlink",
                                reinterpret_cast<sqlite3_syscall_ptr>(&UnlinkStoreFile)) !=
            SQLITE_OK) {
            vfs->xSetSystemCall(vfs, "open", open);
            return false;
        }
        return true;
    }();
}

// The side file `suffix` of the judged store, opened without following it.
int SideNode(const files::TNode& store, const std::string& suffix, files::TNode& side) {
    side = files::TNode();
    side.Folder = files::TFd(::fcntl(store.Folder.Get(), F_DUPFD_CLOEXEC, 0));
    if (!side.Folder)
        return errno;
    side.FolderStatus = store.FolderStatus;
    side.Name = store.Name + suffix;
    side.Shown = store.Shown + suffix;
    side.Node = files::TFd(
        ::openat(store.Folder.Get(), side.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!side.Node)
        return errno == ENOENT ? 0 : errno;
    return ::fstat(side.Node.Get(), &side.Status) == 0 ? 0 : errno;
}

class Store;

// Binds and steps one cached statement; resets it when done.
class Query {
public:
    explicit Query(sqlite3_stmt* stmt) : S(stmt) {}
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query() {
        sqlite3_reset(S);
        sqlite3_clear_bindings(S);
    }
    Query& Bind(int i, std::int64_t v) {
        sqlite3_bind_int64(S, i, v);
        return *this;
    }
    Query& Bind(int i, std::string_view text) {
        sqlite3_bind_text(S, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        return *this;
    }
    Query& BindBlob(int i, const BYTE* data, DWORD size) {
        // A zero-length blob, not NULL, for an empty value.
        static const BYTE empty = 0;
        sqlite3_bind_blob(S, i, size ? data : &empty, static_cast<int>(size), SQLITE_STATIC);
        return *this;
    }
    int Step() { return sqlite3_step(S); }
    std::int64_t Int(int col) const { return sqlite3_column_int64(S, col); }
    std::string_view Text(int col) const {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(S, col));
        return p ? std::string_view(p, sqlite3_column_bytes(S, col)) : std::string_view();
    }
    std::string_view Blob(int col) const {
        auto p = static_cast<const char*>(sqlite3_column_blob(S, col));
        return p ? std::string_view(p, sqlite3_column_bytes(S, col)) : std::string_view();
    }

private:
    sqlite3_stmt* S;
};

std::vector<std::string_view> SplitPath(const char* path) {
    std::vector<std::string_view> parts;
    if (!path)
        return parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        auto cut = rest.find('\\');
        auto part = rest.substr(0, cut);
        if (!part.empty())
            parts.push_back(part);
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return parts;
}

class Store {
public:
    std::recursive_mutex Mutex;

    // Every call takes the lock and then Connect(); a failed store keeps
    // failing until RegistryClose.
    LONG Connect() {
        if (Failure) {
            Disconnect();
            return Failure;
        }
        if (Db)
            return ERROR_SUCCESS;
        if (File.empty())
            File = RegistryFile();
        std::string reason;
        LONG rc = OpenFile(reason);
        if (rc != ERROR_SUCCESS) {
            Disconnect();
            Failure = rc;
            // The caller tells the user (RegistryOpen's error, RegistryLastError).
            LastError = reason;
        }
        return rc;
    }

    // Closes the connection; handles stay bound to their keys, and the next
    // call reconnects.
    void Disconnect() {
        ForgetValues();
        InRead = false;
        Paths.clear();
        for (auto& s : Stmts) {
            sqlite3_finalize(s);
            s = nullptr;
        }
        // A store that was whole when opened, and in which nothing was found
        // damaged since, is closed in order.
        const bool inOrder = Db && Whole && Failure == ERROR_SUCCESS;
        Whole = false;
        if (Db && sqlite3_close(Db) == SQLITE_OK && inOrder)
            MarkClosedInOrder(Place());
        Db = nullptr;
        ForgetPlace();
    }

    void Reset() {
        Disconnect();
        // Handle numbers are not reused, so a stale handle never reaches
        // another key.
        Handles.clear();
        Failure = ERROR_SUCCESS;
        LastError.clear();
        File.clear();
    }

    Query Q(StmtId id) { return Query(Stmts[id]); }

    // Maps an SQLite failure during use to a result code; a damaged store is
    // given up for this run, so nothing more is written to it.
    LONG Fail(int sqliteRc, bool writing) {
        if (TxDepth > 0)
            TxFailed = true;
        int primary = sqliteRc & 0xff;
        std::string msg = sqlite3_errmsg(Db);
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
            LastError =
                "The registry store " + File + " is damaged (" + msg + "); it is left as it is.";
            std::fprintf(stderr, "quillan: %s\n", LastError.c_str());
            // Disconnected by the next call, once no statement is in use.
            Failure = ERROR_REGISTRY_CORRUPT;
            return Failure;
        }
        // The system's reason (no space, read-only, I/O) tells the user what to do.
        if (int sys = sqlite3_system_errno(Db); sys != 0)
            msg += std::string(" (") + std::strerror(sys) + ")";
        LastError = std::string(writing ? "Cannot write to" : "Cannot read from") +
                    " the registry store " + File + ": " + msg;
        if (!writing)
            return ERROR_CANTREAD;
        ++WriteFailures;
        if (primary == SQLITE_FULL || primary == SQLITE_IOERR)
            SpaceShort = true;
        return ERROR_CANTWRITE;
    }

    // A call that found the store unusable; a write counts as failed.
    LONG Refused(LONG rc, bool writing) {
        if (writing)
            ++WriteFailures;
        return rc;
    }

    // The end of every call, its statements reset and nothing of it still
    // open.
    void EndCall() {
        if (TxDepth > 0 || !Db)
            return;
        if (SpaceShort) {
            // The journal may hold the space the next write needs: copy what
            // it holds into the store and cut it back. Never waits for other
            // processes, so a failing save does not stall its caller.
            SpaceShort = false;
            EndRead();
            sqlite3_busy_timeout(Db, 0);
            sqlite3_wal_checkpoint_v2(Db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            sqlite3_busy_timeout(Db, BusyTimeoutMs);
        }
        if (Exited)
            Disconnect();
    }

    LONG Resolve(HKEY key, std::int64_t& id) {
        for (std::size_t i = 0; i < std::size(Roots); ++i) {
            if (Roots[i].Handle == key) {
                id = RootIds[i];
                return ERROR_SUCCESS;
            }
        }
        auto it = Handles.find(key);
        if (it == Handles.end())
            return ERROR_INVALID_HANDLE;
        if (it->second.Deleted)
            return ERROR_KEY_DELETED;
        id = it->second.KeyId;
        return ERROR_SUCCESS;
    }

    bool IsRoot(HKEY key) const {
        for (auto& r : Roots)
            if (r.Handle == key)
                return true;
        return false;
    }

    HKEY NewHandle(std::int64_t id) {
        HKEY h = NextHandle++;
        Handles[h].KeyId = id;
        return h;
    }

    bool Exists(std::int64_t id) {
        auto q = Q(KeyExists);
        q.Bind(1, id);
        return q.Step() == SQLITE_ROW;
    }

    // Walks `parts` below `id`; on success `id` is the last level.
    // `missing` receives the index of the first level that does not exist;
    // `found` (may be null) whether the last level was found by this read,
    // so that it is known to exist now.
    int Walk(std::int64_t& id, const std::vector<std::string_view>& parts, std::size_t& missing,
             bool* found = nullptr) {
        missing = parts.size();
        if (found)
            *found = false;
        if (int rc = ForgetPathsIfChanged(); rc != SQLITE_OK)
            return rc;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (auto known = Paths.find(PathProbe{id, parts[i]}); known != Paths.end()) {
                id = known->second;
                continue;
            }
            auto q = Q(FindChild);
            q.Bind(1, id).Bind(2, parts[i]);
            int rc = q.Step();
            if (rc == SQLITE_DONE) {
                missing = i;
                return SQLITE_OK;
            }
            if (rc != SQLITE_ROW)
                return rc;
            const std::int64_t parent = id;
            id = q.Int(0);
            if (found)
                *found = i + 1 == parts.size();
            if (Paths.size() >= MaxPaths)
                Paths.clear();
            Paths.emplace(PathKey{parent, std::string(parts[i])}, id);
        }
        return SQLITE_OK;
    }

    // The levels that Walk found are kept while no other process has
    // committed (data_version) and this one has neither deleted a key nor
    // rolled back; every key path of a program start shares its first levels.
    int ForgetPathsIfChanged() {
        auto q = Q(DataVersion);
        int rc = q.Step();
        if (rc != SQLITE_ROW)
            return rc;
        if (q.Int(0) != PathsVersion) {
            Paths.clear();
            PathsVersion = q.Int(0);
        }
        return SQLITE_OK;
    }

    // Reads that follow each other closely share one read transaction: its
    // start and end cost more than the read itself. A burst ends at the first
    // write and once it is ReadBurst old, so a read never sees the store as
    // it was more than that long before.
    void BeginRead() {
        if (TxDepth > 0)
            return;
        auto now = std::chrono::steady_clock::now();
        if (InRead && now - ReadSince > ReadBurst)
            EndRead();
        if (!InRead && Q(BeginDeferred).Step() == SQLITE_DONE) {
            InRead = true;
            ReadSince = now;
            // Kept only while no other process has committed since.
            if (ValuesFirst >= 0 && DataVersionNow() != ValuesVersion)
                ForgetValues();
        }
    }

    // The store's data_version as this read sees it (it starts the read); -1
    // when it cannot be read.
    std::int64_t DataVersionNow() {
        auto q = Q(DataVersion);
        return q.Step() == SQLITE_ROW ? q.Int(0) : -1;
    }

    // The values of one key, read in one query by the first read of a value
    // and kept for the reads that follow: a job's load reads each of its
    // keys' values one by one. A read of the key just after those held reads
    // the values of the next ReadAheadKeys keys with it: the keys of a job,
    // and of the jobs saved after it, have neighbouring ids, and a start
    // reads them all in that order, one query serving many keys. Forgotten
    // at any write of this process and once another process has committed.
    static constexpr std::int64_t ReadAheadKeys = 32;
    std::int64_t ValuesFirst = -1;
    std::int64_t ValuesLast = -2;
    std::int64_t ValuesVersion = -1;
    // By key id, as read.
    std::vector<ValueRow> Values;

    void ForgetValues() {
        ValuesFirst = -1;
        ValuesLast = -2;
        Values.clear();
    }

    // The row of `name` in key `id`, null when the key has no such value;
    // rc receives a failure of the read.
    const ValueRow* FindValue(std::int64_t id, std::string_view name, LONG& rc) {
        rc = ERROR_SUCCESS;
        if (id < ValuesFirst || id > ValuesLast) {
            const bool next = ValuesFirst >= 0 && id > ValuesLast && id <= ValuesLast + 2;
            const std::int64_t last = next ? id + ReadAheadKeys - 1 : id;
            ForgetValues();
            auto q = Q(KeyValues);
            q.Bind(1, id).Bind(2, last);
            int r;
            while ((r = q.Step()) == SQLITE_ROW)
                Values.push_back({q.Int(0), std::string(q.Text(1)), static_cast<DWORD>(q.Int(2)),
                                  std::string(q.Blob(3))});
            if (r != SQLITE_DONE) {
                ForgetValues();
                rc = Fail(r, false);
                return nullptr;
            }
            ValuesVersion = DataVersionNow();
            if (ValuesVersion < 0) {
                ForgetValues();
                rc = ERROR_CANTREAD;
                return nullptr;
            }
            ValuesFirst = id;
            ValuesLast = last;
        }
        auto row =
            std::lower_bound(Values.begin(), Values.end(), id,
                             [](const ValueRow& r, std::int64_t key) { return r.KeyId < key; });
        for (; row != Values.end() && row->KeyId == id; ++row)
            if (SameName(row->Name, name))
                return &*row;
        return nullptr;
    }

    void EndRead() {
        if (!InRead || TxDepth > 0)
            return;
        InRead = false;
        if (Q(Commit).Step() != SQLITE_DONE)
            Q(Rollback).Step();
    }

    // Runs `body` inside one write transaction; commits when it returns
    // ERROR_SUCCESS, rolls back otherwise.
    template <typename F>
    LONG Write(F body) {
        if (TxDepth > 0) {
            // Inside a caller's transaction: its end commits or rolls back.
            LONG result = body();
            if (result != ERROR_SUCCESS)
                TxFailed = true;
            return result;
        }
        EndRead();
        ForgetValues();
        ++Generation;
        int rc = Q(Begin).Step();
        if (rc != SQLITE_DONE)
            return Fail(rc, true);
        LONG result = body();
        if (result == ERROR_SUCCESS) {
            rc = Q(Commit).Step();
            if (rc == SQLITE_DONE)
                return ERROR_SUCCESS;
            result = Fail(rc, true);
        }
        if (Db)
            Q(Rollback).Step();
        Paths.clear();
        return result;
    }

    // (parent id, name in any case) to the child's id; see Walk.
    PathMap Paths;
    std::int64_t PathsVersion = -1;
    static constexpr std::size_t MaxPaths = 4096;

    // Calls of this process that could not write to the store.
    static thread_local std::uint64_t WriteFailures;
    // Set once the store was closed at exit: a later call (a static object
    // flushing) closes it again at its end, so the journal does not stay.
    bool Exited = false;
    bool SpaceShort = false;

    std::unordered_map<HKEY, HandleEntry> Handles;
    // Counts this process's structural writes; cached sub-key lists of an
    // older generation are read again.
    std::uint64_t Generation = 1;
    std::string File;
    std::string LastError;
    LONG Failure = ERROR_SUCCESS;
    sqlite3* Db = nullptr;
    // Set once the open found the store whole, for this connection.
    bool Whole = false;
    bool InRead = false;
    // A caller's transaction (RegBeginTransaction): its depth, and whether a
    // call inside it failed, so that its end rolls back.
    int TxDepth = 0;
    bool TxFailed = false;
    std::chrono::steady_clock::time_point ReadSince;
    static constexpr auto ReadBurst = std::chrono::microseconds(200);

private:
    static std::string Cause(int error, const std::string& why) {
        return why.empty() ? std::strerror(error) : why;
    }

    LONG OpenFile(std::string& reason) {
        const std::string cannot = "Cannot open the registry store " + File + ": ";
        std::string why;
        if (const int error = LinkFreeName(File, Resolved, why); error != 0) {
            reason = cannot + Cause(error, why);
            return ERROR_CANTOPEN;
        }
        {
            files::TNode folder;
            std::vector<std::string> made;
            const std::string parent =
                Resolved.substr(0, std::max<std::size_t>(Resolved.rfind('/'), 1));
            if (const int error = files::OpenFolder(parent, true, folder, why, &made); error != 0) {
                reason = cannot + Cause(error, why);
                return ERROR_CANTOPEN;
            }
            // A folder made here is the user's alone, as the store in it.
            int error = 0;
            if (!made.empty()) {
                const files::TFd opened(files::Reopen(folder, O_RDONLY | O_DIRECTORY, error, why));
                if (opened)
                    ::fchmod(opened.Get(), 0700);
            }
        }
        files::TNode store;
        auto walk = [&] {
            files::TWalkOptions how;
            how.FollowLast = false;
            const int error = files::Walk(Resolved, store, why, how);
            if (error != 0)
                reason = cannot + Cause(error, why);
            return error;
        };
        if (walk() != 0)
            return ERROR_CANTOPEN;
        // Judged before anything is made, read or changed.
        if (LONG rc = JudgeSides(store, cannot, reason); rc != ERROR_SUCCESS)
            return rc;
        if (!store.Exists()) {
            // Made here rather than by SQLite, so that it is private from the
            // first byte; SQLite gives its side files the same mode.
            const files::TFd made(::openat(store.Folder.Get(), store.Name.c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                           0600));
            if (made) {
                ::fchmod(made.Get(), 0600);
            } else if (errno != EEXIST) {
                reason = cannot + std::strerror(errno);
                return ERROR_CANTOPEN;
            }
            if (walk() != 0)
                return ERROR_CANTOPEN;
        }
        if (!store.IsPlainFile()) {
            reason = cannot + "not a regular file";
            return ERROR_CANTOPEN;
        }
        // Whoever else made it could read what it holds and set what it runs.
        if (store.Status.st_uid != ::geteuid()) {
            reason = cannot + "it is another user's file; it is left as it is.";
            return ERROR_CANTOPEN;
        }
        int error = 0;
        files::TFd fd(files::Reopen(store, O_RDWR, error, why));
        if (!fd) {
            reason = cannot + Cause(error, why);
            return ERROR_CANTOPEN;
        }
        MakePrivate(fd.Get(), store);
        if (store.Status.st_size > 0) {
            // Checked before SQLite sees the file, so that nothing is written
            // to a file that is not a store.
            char header[16] = {};
            ssize_t got;
            do
                got = ::pread(fd.Get(), header, sizeof header, 0);
            while (got < 0 && errno == EINTR);
            if (got < 0) {
                reason = cannot + std::strerror(errno);
                return ERROR_CANTOPEN;
            }
            if (got != sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0) {
                reason = "The registry store " + File +
                         " is damaged (it is not a database); it is left as it is.";
                return ERROR_BADDB;
            }
        }
        // Closed before SQLite locks the file: closing any descriptor of it
        // drops every lock the process holds on it.
        fd.Reset();

        Judged = std::move(store);
        RouteStoreNames();
        {
            TStoreNames& names = StoreNames();
            std::lock_guard lock(names.Lock);
            names.Prefix = Resolved.substr(0, Resolved.rfind('/') + 1);
            names.Place = Place();
        }
        int rc = sqlite3_open_v2(Resolved.c_str(), &Db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
        if (rc != SQLITE_OK) {
            reason = cannot + (Db ? sqlite3_errmsg(Db) : sqlite3_errstr(rc));
            return ERROR_CANTOPEN;
        }
        // The file SQLite holds is the one judged where its look-ups were
        // routed; this finds a name changed meanwhile where they could not be.
        const char* opened = sqlite3_db_filename(Db, "main");
        files::TNode now;
        files::TWalkOptions how;
        how.FollowLast = false;
        if (!opened || Resolved != opened || files::Walk(Resolved, now, why, how) != 0 ||
            !now.Exists() || now.Status.st_dev != Judged.Status.st_dev ||
            now.Status.st_ino != Judged.Status.st_ino) {
            reason = cannot + Resolved + " changed while it was opened";
            return ERROR_CANTOPEN;
        }
        sqlite3_busy_timeout(Db, BusyTimeoutMs);
        sqlite3_extended_result_codes(Db, 1);

        auto damaged = [&](const std::string& what) {
            reason =
                "The registry store " + File + " is damaged (" + what + "); it is left as it is.";
            return ERROR_REGISTRY_CORRUPT;
        };
        // Everything up to COMMIT only reads or is rolled back, so a store that
        // is refused keeps every byte: the journal mode is switched only after.
        // integrity_check, unlike quick_check, finds indexes that lack rows;
        // it is left out only for a store unchanged since an orderly close.
        std::vector<std::string> problems{"ok"};
        if (Judged.Status.st_size == 0 || !ClosedInOrder(Place()))
            rc = ExecRows("PRAGMA integrity_check(20)", problems);
        if (rc != SQLITE_OK)
            return damaged(sqlite3_errmsg(Db));
        if (problems.size() != 1 || problems[0] != "ok") {
            bool indexesOnly = !problems.empty();
            for (const std::string& p : problems)
                indexesOnly = indexesOnly && p.find(" index ") != std::string::npos;
            LONG result = damaged(problems.empty() ? "no answer" : problems[0]);
            if (indexesOnly)
                reason += " To repair it: sqlite3 " + File + " \"REINDEX\"";
            return result;
        }
        std::string foreign;
        rc = Exec(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN "
            "('keys', 'reg_values', 'sqlite_sequence', 'sqlite_stat1') LIMIT 1",
            &foreign);
        if (rc != SQLITE_OK)
            return damaged(sqlite3_errmsg(Db));
        if (!foreign.empty()) {
            reason = cannot + "it holds other data (table " + foreign + "); it is left as it is.";
            return ERROR_BADDB;
        }

        rc = Exec("BEGIN IMMEDIATE", nullptr);
        if (rc == SQLITE_OK)
            rc = Exec(SchemaSql, nullptr);
        if (rc == SQLITE_OK) {
            for (int i = 0; i < StmtCount; ++i) {
                rc = sqlite3_prepare_v3(Db, StmtSql[i], -1, SQLITE_PREPARE_PERSISTENT, &Stmts[i],
                                        nullptr);
                if (rc != SQLITE_OK) {
                    std::string what = sqlite3_errmsg(Db);
                    Exec("ROLLBACK", nullptr);
                    reason = cannot + "its tables are not those of a registry store (" + what +
                             "); it is left as it is.";
                    return ERROR_BADDB;
                }
            }
            for (std::size_t i = 0; i < std::size(Roots) && rc == SQLITE_OK; ++i)
                rc = EnsureRoot(i);
        }
        if (rc == SQLITE_OK)
            rc = Exec("COMMIT", nullptr);
        if (rc != SQLITE_OK) {
            std::string what = sqlite3_errmsg(Db);
            Exec("ROLLBACK", nullptr);
            reason = cannot + what;
            return ERROR_CANTOPEN;
        }

        std::string mode;
        rc = Exec("PRAGMA journal_mode=WAL", &mode);
        if (rc != SQLITE_OK || mode != "wal") {
            reason = cannot + "cannot use its journal (" + sqlite3_errmsg(Db) + ")";
            return ERROR_CANTOPEN;
        }
        // In WAL mode a process crash never loses a commit; NORMAL only risks
        // the latest commits on a power failure, never consistency.
        Exec("PRAGMA synchronous=NORMAL", nullptr);
        // The journal is copied into the store every MiB or so and cut back to
        // that size, so it cannot fill a small disk by itself.
        Exec("PRAGMA wal_autocheckpoint=256", nullptr);
        Exec("PRAGMA journal_size_limit=1048576", nullptr);
        // A program start reads every job once, in key order: a small cache
        // serves that as well as a large one, and the file is not mapped, so
        // a large store does not stay resident.
        Exec("PRAGMA cache_size=-2048", nullptr);
        Whole = true;
        return ERROR_SUCCESS;
    }

    // The store holds enciphered passwords: a store (or journal) that others
    // may read, made by hand or by an older copy, becomes owner-only too; by
    // descriptor, so that a name changed meanwhile changes nothing else.
    static void MakePrivate(int fd, const files::TNode& store) {
        auto complain = [](const std::string& path) {
            std::fprintf(stderr, "quillan: cannot make the registry store %s private: %s\n",
                         path.c_str(), std::strerror(errno));
        };
        if ((store.Status.st_mode & 077) != 0 && ::fchmod(fd, store.Status.st_mode & 0700) != 0)
            complain(store.Shown);
        for (const char* suffix : JournalSuffixes) {
            files::TNode side;
            if (SideNode(store, suffix, side) != 0 || !side.IsPlainFile() ||
                (side.Status.st_mode & 077) == 0 || side.Status.st_uid != ::geteuid())
                continue;
            int error = 0;
            std::string why;
            const files::TFd opened(files::Reopen(side, O_RDONLY, error, why));
            if (!opened || ::fchmod(opened.Get(), side.Status.st_mode & 0700) != 0)
                complain(side.Shown);
        }
    }

    // The files SQLite keeps beside the store, and the marker of an orderly
    // close: where another user may make them, theirs are refused, never
    // followed or written; a journal is only ever a plain file.
    static LONG JudgeSides(const files::TNode& store, const std::string& cannot,
                           std::string& reason) {
        std::vector<std::string> suffixes(std::begin(JournalSuffixes), std::end(JournalSuffixes));
        suffixes.push_back(ClosedSuffix);
        for (const std::string& suffix : suffixes) {
            files::TNode side;
            if (const int error = SideNode(store, suffix, side); error != 0) {
                reason = cannot + side.Shown + ": " + std::strerror(error);
                return ERROR_CANTOPEN;
            }
            if (!side.Exists())
                continue;
            const bool journal = suffix != ClosedSuffix;
            const bool foreign =
                files::IsShared(side.FolderStatus) && side.Status.st_uid != ::geteuid();
            if (S_ISLNK(side.Status.st_mode)) {
                // The user's own link at the marker is only not trusted.
                if (!foreign && !journal)
                    continue;
                reason = cannot + (foreign ? files::ForeignLinkText(side.Shown)
                                           : side.Shown + " is a link, not a journal of the store");
                return ERROR_CANTOPEN;
            }
            if (foreign) {
                reason = cannot + files::ForeignNodeText(side.Shown, side.Status);
                return ERROR_CANTOPEN;
            }
            if (journal && !S_ISREG(side.Status.st_mode)) {
                reason = cannot + side.Shown + " is not a plain file";
                return ERROR_CANTOPEN;
            }
        }
        return ERROR_SUCCESS;
    }

    TStorePlace Place() const { return {Judged.Folder.Get(), Judged.Name, Judged.Status}; }

    // Forgets the store's place once SQLite has let go of it.
    void ForgetPlace() {
        {
            TStoreNames& names = StoreNames();
            std::lock_guard lock(names.Lock);
            names.Prefix.clear();
            names.Place = TStorePlace();
        }
        Judged = files::TNode();
        Resolved.clear();
    }

    int EnsureRoot(std::size_t i) {
        {
            auto q = Q(FindRoot);
            q.Bind(1, Roots[i].Name);
            int rc = q.Step();
            if (rc == SQLITE_ROW) {
                RootIds[i] = q.Int(0);
                return SQLITE_OK;
            }
            if (rc != SQLITE_DONE)
                return rc;
        }
        auto q = Q(AddRoot);
        q.Bind(1, Roots[i].Name);
        int rc = q.Step();
        if (rc != SQLITE_DONE)
            return rc;
        RootIds[i] = sqlite3_last_insert_rowid(Db);
        return SQLITE_OK;
    }

    // Runs one statement; rows receives the first column of every row as text.
    int ExecRows(const char* sql, std::vector<std::string>& rows) {
        rows.clear();
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(Db, sql, -1, &stmt, nullptr);
        if (rc != SQLITE_OK)
            return rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            rows.emplace_back(p ? p : "");
        }
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Runs SQL; `first` (may be null) receives the first column of the first
    // row as text.
    int Exec(const char* sql, std::string* first) {
        if (first)
            first->clear();
        const char* tail = sql;
        while (tail && *tail) {
            sqlite3_stmt* stmt = nullptr;
            int rc = sqlite3_prepare_v2(Db, tail, -1, &stmt, &tail);
            if (rc != SQLITE_OK)
                return rc;
            if (!stmt)
                break;
            bool gotFirst = false;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                if (first && !gotFirst) {
                    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                    *first = p ? p : "";
                    gotFirst = true;
                }
            }
            sqlite3_finalize(stmt);
            if (rc != SQLITE_DONE)
                return rc;
        }
        return SQLITE_OK;
    }

    sqlite3_stmt* Stmts[StmtCount] = {};
    std::int64_t RootIds[std::size(Roots)] = {};
    // The store as judged at the open, and the link-free name SQLite has.
    files::TNode Judged;
    std::string Resolved;
    HKEY NextHandle = 1;
};

thread_local std::uint64_t Store::WriteFailures = 0;

void CloseAtExit();

// Never destroyed: objects that flush in their destructors may run after
// every other static object is gone. The connection itself closes at exit
// (and reopens should anything write later).
Store& TheStore() {
    static Store* store = [] {
        std::atexit(CloseAtExit);
        return new Store;
    }();
    return *store;
}

void CloseAtExit() {
    Store& s = TheStore();
    std::lock_guard lock(s.Mutex);
    s.Exited = true;
    s.Disconnect();
}

// Runs the store's end-of-call work as a call returns, its queries reset.
struct CallEnd {
    Store& S;
    ~CallEnd() { S.EndCall(); }
};

#define REG_CONNECT(store, writing)                         \
    std::lock_guard lock((store).Mutex);                    \
    CallEnd callEnd_{store};                                \
    if (LONG rc_ = (store).Connect(); rc_ != ERROR_SUCCESS) \
    return (store).Refused(rc_, writing)

// Every call starts with one of these two.
#define REG_READ(store)        \
    REG_CONNECT(store, false); \
    (store).BeginRead()
#define REG_WRITE(store)      \
    REG_CONNECT(store, true); \
    (store).ForgetValues();   \
    (store).EndRead()

// The start of a call on an open key: the store `s` and the key's row `id`.
#define REG_KEY(s, key, id, begin)                           \
    Store& s = TheStore();                                   \
    begin(s);                                                \
    std::int64_t id;                                         \
    if (LONG rc_ = s.Resolve(key, id); rc_ != ERROR_SUCCESS) \
    return rc_
#define REG_READ_KEY(s, key, id) REG_KEY(s, key, id, REG_READ)
#define REG_WRITE_KEY(s, key, id) REG_KEY(s, key, id, REG_WRITE)

// The query's first row, or `none` when it has none.
LONG RowOr(Store& s, Query& q, LONG none) {
    int rc = q.Step();
    if (rc == SQLITE_DONE)
        return none;
    if (rc != SQLITE_ROW)
        return s.Fail(rc, false);
    return ERROR_SUCCESS;
}

// The store keeps no key classes: an empty one.
void NoClass(char* keyClass, DWORD* classSize) {
    if (keyClass && classSize && *classSize)
        keyClass[0] = '\0';
    if (classSize)
        *classSize = 0;
}

LONG OpenOrCreate(HKEY key, const char* subKey, PHKEY result, bool create, DWORD* disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = 0;
    REG_READ_KEY(s, key, id);
    auto parts = SplitPath(subKey);
    std::size_t missing;
    std::int64_t found = id;
    bool seen = false;
    if (int rc = s.Walk(found, parts, missing, &seen); rc != SQLITE_OK)
        return s.Fail(rc, false);
    if (missing == parts.size()) {
        // A level kept from an earlier walk may have gone since.
        if (!seen && !s.IsRoot(key) && !s.Exists(found))
            return ERROR_KEY_DELETED;
        *result = s.NewHandle(found);
        if (disposition)
            *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    if (!create)
        return ERROR_FILE_NOT_FOUND;
    bool createdNew = false;
    LONG rc = s.Write([&]() -> LONG {
        // Walk again: another process may have created levels meanwhile.
        std::int64_t at = id;
        if (!s.Exists(at))
            return ERROR_KEY_DELETED;
        std::size_t gap;
        if (int r = s.Walk(at, parts, gap); r != SQLITE_OK)
            return s.Fail(r, true);
        for (std::size_t i = gap; i < parts.size(); ++i) {
            auto q = s.Q(AddChild);
            q.Bind(1, at).Bind(2, parts[i]);
            if (int r = q.Step(); r != SQLITE_DONE)
                return s.Fail(r, true);
            at = sqlite3_last_insert_rowid(s.Db);
            createdNew = true;
        }
        found = at;
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    *result = s.NewHandle(found);
    if (disposition)
        *disposition = createdNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Copies `data` to an optional caller buffer of *size bytes.
LONG CopyOut(std::string_view data, BYTE* out, DWORD* size) {
    if (out && !size)
        return ERROR_INVALID_PARAMETER;
    DWORD need = static_cast<DWORD>(data.size());
    LONG rc = ERROR_SUCCESS;
    if (out) {
        if (*size < need)
            rc = ERROR_MORE_DATA;
        else if (need)
            std::memcpy(out, data.data(), need);
    }
    if (size)
        *size = need;
    return rc;
}

LONG CopyName(std::string_view name, char* out, DWORD capacity) {
    if (!out)
        return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > capacity)
        return ERROR_MORE_DATA;
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = '\0';
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD, const char*, DWORD, REGSAM, const void*,
                    PHKEY result, DWORD* disposition) {
    return OpenOrCreate(key, subKey, result, true, disposition);
}

LONG RegCreateKey(HKEY key, const char* subKey, PHKEY result) {
    return OpenOrCreate(key, subKey, result, true, nullptr);
}

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM, PHKEY result) {
    return OpenOrCreate(key, subKey, result, false, nullptr);
}

LONG RegOpenKey(HKEY key, const char* subKey, PHKEY result) {
    return OpenOrCreate(key, subKey, result, false, nullptr);
}

LONG RegCloseKey(HKEY key) {
    Store& s = TheStore();
    std::lock_guard lock(s.Mutex);
    if (s.IsRoot(key))
        return ERROR_SUCCESS;
    return s.Handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueEx(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    REG_READ_KEY(s, key, id);
    // Kept values answer only inside a read (or the caller's transaction),
    // where the store cannot have changed under them unseen.
    if (s.InRead || s.TxDepth > 0) {
        LONG rc;
        const ValueRow* row = s.FindValue(id, name ? name : "", rc);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (!row)
            return ERROR_FILE_NOT_FOUND;
        if (type)
            *type = row->Type;
        return CopyOut(row->Data, data, size);
    }
    s.ForgetValues();
    auto q = s.Q(GetValue);
    q.Bind(1, id).Bind(2, name ? name : "");
    if (LONG rc = RowOr(s, q, ERROR_FILE_NOT_FOUND); rc != ERROR_SUCCESS)
        return rc;
    if (type)
        *type = static_cast<DWORD>(q.Int(0));
    return CopyOut(q.Blob(1), data, size);
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    REG_WRITE_KEY(s, key, id);
    auto q = s.Q(PutValue);
    q.Bind(1, id).Bind(2, name ? name : "").Bind(3, std::int64_t{type}).BindBlob(4, data, size);
    int rc = q.Step();
    if (rc != SQLITE_DONE)
        return s.Fail(rc, true);
    // No row written: the key is gone (deleted through another handle or by
    // another process).
    if (sqlite3_changes(s.Db) == 0)
        return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

LONG RegSetValue(HKEY key, const char* subKey, DWORD type, const char* data, DWORD) {
    if (type != REG_SZ || !data)
        return ERROR_INVALID_PARAMETER;
    HKEY sub;
    LONG rc = RegCreateKey(key, subKey, &sub);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueEx(sub, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                       static_cast<DWORD>(std::strlen(data)));
    RegCloseKey(sub);
    return rc;
}

LONG RegDeleteValue(HKEY key, const char* name) {
    REG_WRITE_KEY(s, key, id);
    auto q = s.Q(DropValue);
    q.Bind(1, id).Bind(2, name ? name : "");
    int rc = q.Step();
    if (rc != SQLITE_DONE)
        return s.Fail(rc, true);
    if (sqlite3_changes(s.Db) == 0)
        return s.IsRoot(key) || s.Exists(id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

LONG RegDeleteKey(HKEY key, const char* subKey) {
    REG_WRITE_KEY(s, key, id);
    auto parts = SplitPath(subKey);
    if (parts.empty() && s.IsRoot(key))
        return ERROR_ACCESS_DENIED;
    std::vector<std::int64_t> gone;
    LONG rc = s.Write([&]() -> LONG {
        std::int64_t target = id;
        std::size_t missing;
        if (int r = s.Walk(target, parts, missing); r != SQLITE_OK)
            return s.Fail(r, true);
        if (missing != parts.size() || !s.Exists(target))
            return ERROR_FILE_NOT_FOUND;
        {
            auto q = s.Q(SubtreeIds);
            q.Bind(1, target);
            int r;
            while ((r = q.Step()) == SQLITE_ROW)
                gone.push_back(q.Int(0));
            if (r != SQLITE_DONE)
                return s.Fail(r, true);
        }
        for (auto k : gone) {
            auto v = s.Q(DropKeyValues);
            v.Bind(1, k);
            if (int r = v.Step(); r != SQLITE_DONE)
                return s.Fail(r, true);
            auto d = s.Q(DropKey);
            d.Bind(1, k);
            if (int r = d.Step(); r != SQLITE_DONE)
                return s.Fail(r, true);
        }
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    s.Paths.clear();
    // Handles on the removed keys stay dead even if a key of the same name
    // (and possibly the same row id) is created later.
    for (auto& [handle, entry] : s.Handles) {
        for (auto k : gone)
            if (entry.KeyId == k)
                entry.Deleted = true;
    }
    return ERROR_SUCCESS;
}

LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD size) {
    REG_READ_KEY(s, key, id);
    auto handle = s.Handles.find(key);
    if (handle == s.Handles.end()) {
        // A root: no cache.
        auto q = s.Q(ChildAt);
        q.Bind(1, id).Bind(2, std::int64_t{index});
        if (LONG rc = RowOr(s, q, ERROR_NO_MORE_ITEMS); rc != ERROR_SUCCESS)
            return rc;
        return CopyName(q.Text(0), name, size);
    }
    HandleEntry& entry = handle->second;
    // A new enumeration starts at index 0 and sees the store as it is now.
    if (index == 0 || entry.ChildrenGeneration != s.Generation) {
        entry.Children.clear();
        entry.ChildrenGeneration = 0;
        auto q = s.Q(AllChildren);
        q.Bind(1, id);
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW)
            entry.Children.emplace_back(q.Text(0));
        if (rc != SQLITE_DONE)
            return s.Fail(rc, false);
        entry.ChildrenGeneration = s.Generation;
    }
    if (index >= entry.Children.size())
        return ERROR_NO_MORE_ITEMS;
    return CopyName(entry.Children[index], name, size);
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, char* keyClass,
                  DWORD* classSize, void*) {
    if (!nameSize)
        return ERROR_INVALID_PARAMETER;
    LONG rc = RegEnumKey(key, index, name, *nameSize);
    if (rc == ERROR_SUCCESS) {
        *nameSize = static_cast<DWORD>(std::strlen(name));
        NoClass(keyClass, classSize);
    }
    return rc;
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, DWORD* type,
                  BYTE* data, DWORD* dataSize) {
    if (!nameSize)
        return ERROR_INVALID_PARAMETER;
    REG_READ_KEY(s, key, id);
    auto q = s.Q(ValueAt);
    q.Bind(1, id).Bind(2, std::int64_t{index});
    if (LONG rc = RowOr(s, q, ERROR_NO_MORE_ITEMS); rc != ERROR_SUCCESS)
        return rc;
    auto valueName = q.Text(0);
    if (LONG r = CopyName(valueName, name, *nameSize); r != ERROR_SUCCESS)
        return r;
    *nameSize = static_cast<DWORD>(valueName.size());
    if (type)
        *type = static_cast<DWORD>(q.Int(1));
    return CopyOut(q.Blob(2), data, dataSize);
}

LONG RegQueryInfoKey(HKEY key, char* keyClass, DWORD* classSize, DWORD*, DWORD* subKeys,
                     DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen,
                     DWORD* maxValueLen, DWORD* securityDescriptor, void*) {
    REG_READ_KEY(s, key, id);
    // Runs the count alone when no length is asked for.
    auto info = [&](StmtId full, StmtId countOnly, DWORD* count, DWORD* len1, DWORD* len2) -> LONG {
        if (!count && !len1 && !len2)
            return ERROR_SUCCESS;
        auto q = s.Q(len1 || len2 ? full : countOnly);
        q.Bind(1, id);
        if (int rc = q.Step(); rc != SQLITE_ROW)
            return s.Fail(rc, false);
        if (count)
            *count = static_cast<DWORD>(q.Int(0));
        if (len1)
            *len1 = static_cast<DWORD>(q.Int(1));
        if (len2)
            *len2 = static_cast<DWORD>(q.Int(2));
        return ERROR_SUCCESS;
    };
    if (LONG rc = info(ChildInfo, ChildCount, subKeys, maxSubKeyLen, nullptr); rc != ERROR_SUCCESS)
        return rc;
    if (LONG rc = info(ValueInfo, ValueCount, values, maxValueNameLen, maxValueLen);
        rc != ERROR_SUCCESS)
        return rc;
    NoClass(keyClass, classSize);
    if (maxClassLen)
        *maxClassLen = 0;
    if (securityDescriptor)
        *securityDescriptor = 0;
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key) {
    Store& s = TheStore();
    REG_WRITE(s);
    std::int64_t id;
    return s.Resolve(key, id);
}

LONG RegBeginTransaction() {
    Store& s = TheStore();
    s.Mutex.lock();
    if (s.TxDepth > 0) {
        ++s.TxDepth;
        return ERROR_SUCCESS;
    }
    if (LONG rc = s.Connect(); rc != ERROR_SUCCESS) {
        s.Mutex.unlock();
        return s.Refused(rc, true);
    }
    s.EndRead();
    s.ForgetValues();
    // IMMEDIATE: other processes wait here rather than fail at the first write.
    int rc = s.Q(Begin).Step();
    if (rc != SQLITE_DONE) {
        LONG result = s.Fail(rc, true);
        s.Mutex.unlock();
        return result;
    }
    s.TxDepth = 1;
    s.TxFailed = false;
    ++s.Generation;
    return ERROR_SUCCESS;
}

LONG RegEndTransaction(bool commit) {
    Store& s = TheStore();
    if (s.TxDepth <= 0)
        return ERROR_INVALID_PARAMETER;  // no begin: nothing of ours to release
    std::unique_lock lock(s.Mutex, std::adopt_lock);
    if (!commit)
        s.TxFailed = true;
    if (--s.TxDepth > 0)
        return ERROR_SUCCESS;
    // A rolled-back change may have been read.
    s.ForgetValues();
    LONG result = ERROR_SUCCESS;
    if (s.Db && !s.TxFailed) {
        int rc = s.Q(Commit).Step();
        if (rc == SQLITE_DONE) {
            s.EndCall();
            return ERROR_SUCCESS;
        }
        result = s.Fail(rc, true);
    } else if (commit) {
        result = ERROR_CANTWRITE;
    }
    if (s.Db)
        s.Q(Rollback).Step();
    s.Paths.clear();
    ++s.Generation;
    s.TxFailed = false;
    s.EndCall();
    return commit ? result : ERROR_SUCCESS;
}

std::string RegistryFile() {
    const char* named = std::getenv("QUILLAN_REGISTRY");
    if (named && *named)
        return named;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = std::string(home) + "/.config";
    else
        config = ".config";
    return config + "/quillan/registry.db";
}

LONG RegistryOpen(std::string* error) {
    Store& s = TheStore();
    std::lock_guard lock(s.Mutex);
    LONG rc = s.Connect();
    if (error)
        *error = rc == ERROR_SUCCESS ? std::string() : s.LastError;
    return rc;
}

std::uint64_t RegistryWriteFailures() {
    return Store::WriteFailures;
}

std::string RegistryLastError() {
    Store& s = TheStore();
    std::lock_guard lock(s.Mutex);
    return s.LastError;
}

void RegistryReleaseMemory() {
    Store& s = TheStore();
    std::lock_guard lock(s.Mutex);
    if (!s.Db || s.TxDepth > 0)
        return;
    s.EndRead();
    s.ForgetValues();
    s.Values.shrink_to_fit();
    PathMap().swap(s.Paths);
    sqlite3_db_release_memory(s.Db);
}

void RegistryClose() {
    Store& s = TheStore();
    std::lock_guard lock(s.Mutex);
    s.Reset();
}

}  // namespace win32
