/*
 * Reads and writes the download queue kept as values of one key under HKEY_CLASSES_ROOT. Count is
 * the last entry number given out and FirstNdx the number the head has passed, so live entries are
 * FirstNdx+1 to Count, less those whose Retries holds Removed. Readers open the key directly. Each
 * writer builds a TWrite, which begins a registry transaction and opens the key inside it, puts
 * its values and commits. An early return leaves the transaction to be ended unsaved by the
 * destructor. Number and Text turn raw value bytes into numbers and strings, with defaults for
 * values that are missing.
 */
#include "engine/dropbox.h"

#include "engine/settings.h"
#include "platform/owl/regkey.h"
#include "platform/win32/registry/registry.h"

#include <cstdio>

std::atomic<bool> DropBoxFirstUseNotice{false};

namespace DropBoxQueue {

namespace {

using win32::DWORD;

// The bytes are read whatever the stored type is, and they are put together low byte first: bytes
// {1A, 00, 00, 00} give 26. A failed read gives `missing`.
std::uint32_t Number(const owl::TRegKey& key, const std::string& name, std::uint32_t missing = 0) {
    std::uint32_t value = 0;
    DWORD size = sizeof value, type = 0;
    win32::BYTE bytes[4] = {};
    if (key.QueryValue(name, &type, bytes, &size) != win32::ERROR_SUCCESS)
        return missing;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(bytes[i]) << (8 * i);
    return value;
}

std::string Text(const owl::TRegKey& key, const std::string& name) {
    std::vector<win32::BYTE> data;
    DWORD type = 0;
    if (key.QueryValue(name, &type, data) != win32::ERROR_SUCCESS)
        return {};
    // A text stored with its terminating zero (as other writers may have
    // left it) reads as the text alone; any other zero stays in it.
    if (!data.empty() && data.back() == 0)
        data.pop_back();
    return std::string(data.begin(), data.end());
}

// One write: a store transaction with the queue key opened inside it. Every
// value is deleted before it is written, so that it takes its place at the
// end of the key's values as the queue's layout has it.
class TWrite {
public:
    // Began is declared before Key, so the transaction begins before the key is opened. The key's
    // writes then belong to it.
    TWrite()
        : Began(win32::RegBeginTransaction() == win32::ERROR_SUCCESS),
          Key(win32::HKEY_CLASSES_ROOT, KeyPath()) {}
    // Ends an uncommitted transaction unsaved: Append's Duplicate and Failed returns leave the key
    // as it was.
    ~TWrite() {
        if (Began && !Ended)
            win32::RegEndTransaction(false);
    }
    TWrite(const TWrite&) = delete;
    TWrite& operator=(const TWrite&) = delete;

    bool Ok() const { return Began && Key.IsOpen() && !Failed; }
    const owl::TRegKey& GetKey() const { return Key; }

    // A value that is already absent does not count as a failure, so deleting before each write
    // also works for new values.
    void Delete(const std::string& name) {
        win32::LONG rc = Key.DeleteValue(name);
        if (rc != win32::ERROR_SUCCESS && rc != win32::ERROR_FILE_NOT_FOUND)
            Failed = true;
    }
    void Put(const std::string& name, std::uint32_t value) {
        Delete(name);
        Failed |= Key.SetValue(name, DWORD(value)) != win32::ERROR_SUCCESS;
    }
    void Put(const std::string& name, const std::string& text) {
        Delete(name);
        Failed |= Key.SetValue(name, text) != win32::ERROR_SUCCESS;
    }
    // Writes over the old value, which keeps its place.
    void Replace(const std::string& name, const std::string& text) {
        Failed |= Key.SetValue(name, text) != win32::ERROR_SUCCESS;
    }

    // Ended is set first so that the destructor does not end the transaction a second time. With
    // any failed step the transaction is ended unsaved and false is returned. Without a
    // transaction the result is false.
    bool Commit() {
        if (!Began)
            return false;
        Ended = true;
        bool ok = Ok();
        return win32::RegEndTransaction(ok) == win32::ERROR_SUCCESS && ok;
    }

private:
    bool Began;
    bool Ended = false;
    bool Failed = false;
    owl::TRegKey Key;
};

// Put deletes Retries again before writing Removed. The Removed mark therefore lands at the end of
// the values, and StatusStr and Status stay.
void RemoveValues(TWrite& w, std::uint32_t n) {
    for (const char* suffix : {"Protocol", "HostName", "FileName", "Local", "Retries"})
        w.Delete(ValueName(n, suffix));
    w.Put(ValueName(n, "Retries"), Removed);
}

}  // namespace

std::string KeyPath() {
    return std::string(AppKeyName) + "\\FTP Drop-Box";
}

// 26 with "HostName" gives "0000001A-HostName"; the 64 bytes hold eight hex digits, the dash and
// each suffix used here.
std::string ValueName(std::uint32_t n, const char* suffix) {
    char name[64];
    std::snprintf(name, sizeof name, "%08X-%s", unsigned(n), suffix);
    return name;
}

Head ReadHead() {
    owl::TRegKey key(win32::HKEY_CLASSES_ROOT, KeyPath());
    Head head;
    if (!key.IsOpen() || key.GetValueCount() == 0)
        return head;
    head.HasValues = true;
    head.Count = Number(key, "Count");
    head.FirstNdx = Number(key, "FirstNdx");
    // The limit the first append writes: 0 would pass over every entry.
    head.MaxRetries = Number(key, "MaxRetries", DefaultMaxRetries);
    return head;
}

namespace {

DropBoxEntry EntryOf(const owl::TRegKey& key, std::uint32_t n) {
    DropBoxEntry e;
    e.Number = n;
    e.Protocol = Text(key, ValueName(n, "Protocol"));
    e.HostName = Text(key, ValueName(n, "HostName"));
    e.FileName = Text(key, ValueName(n, "FileName"));
    e.Local = Text(key, ValueName(n, "Local"));
    e.Retries = Number(key, ValueName(n, "Retries"));
    e.StatusStr = Text(key, ValueName(n, "StatusStr"));
    e.Status = Number(key, ValueName(n, "Status"));
    return e;
}

}  // namespace

// The entry is not checked for existence: an entry number with no values gives an entry of empty
// texts and zero numbers.
std::optional<DropBoxEntry> ReadEntry(std::uint32_t n) {
    owl::TRegKey key(win32::HKEY_CLASSES_ROOT, KeyPath());
    if (!key.IsOpen())
        return std::nullopt;
    return EntryOf(key, n);
}

std::vector<DropBoxEntry> LiveEntries() {
    std::vector<DropBoxEntry> entries;
    owl::TRegKey key(win32::HKEY_CLASSES_ROOT, KeyPath());
    if (!key.IsOpen() || key.GetValueCount() == 0)
        return entries;
    std::uint32_t count = Number(key, "Count");
    // n is increased before it is used, so FirstNdx 2 and Count 5 visit 3, 4 and 5. With FirstNdx
    // at or past Count, no entry is visited.
    for (std::uint32_t n = Number(key, "FirstNdx"); n < count;) {
        ++n;
        if (Number(key, ValueName(n, "Retries")) == Removed)
            continue;
        entries.push_back(EntryOf(key, n));
    }
    return entries;
}

std::string FormatEntry(const DropBoxEntry& entry) {
    // Retries counts failed tries, so an entry with Retries 0 shows "Try #1".
    return entry.Protocol + ":" + entry.HostName + entry.FileName + " --> " + entry.Local +
           " [Try #" + std::to_string(int(entry.Retries + 1)) + "]";
}

AppendResult Append(const NewEntry& entry, std::uint32_t* number) {
    TWrite w;
    if (!w.Ok())
        return AppendResult::Failed;
    const owl::TRegKey& key = w.GetKey();
    bool initialised = false;
    std::uint32_t count = 0, first = 0;
    // A key with no values at all gets its head values and LastDir; the numbers then start from 0.
    if (key.GetValueCount() == 0) {
        w.Put("LastDir", std::string("C:\\"));
        w.Put("Count", 0u);
        w.Put("FirstNdx", 0u);
        w.Put("MaxRetries", DefaultMaxRetries);
        initialised = true;
    } else {
        count = Number(key, "Count");
        first = Number(key, "FirstNdx");
        // Equal Count and FirstNdx mean the head has passed every entry, so numbering restarts:
        // the next entry is 1.
        if (count == first) {
            w.Put("Count", 0u);
            w.Put("FirstNdx", 0u);
            count = first = 0;
        }
    }
    for (std::uint32_t n = first; n < count;) {
        ++n;
        if (Number(key, ValueName(n, "Retries")) == Removed)
            continue;
        if (Text(key, ValueName(n, "HostName")) == entry.HostName &&
            Text(key, ValueName(n, "FileName")) == entry.FileName) {
            // Nothing is written for a duplicate, not even a renumbering.
            return AppendResult::Duplicate;
        }
    }
    // Read from the key and not from count, so it sees the 0 written above for a new or restarted
    // queue. A caught-up queue at 7 therefore gives entry 1.
    std::uint32_t n = Number(key, "Count") + 1;
    w.Put("Count", n);
    w.Put(ValueName(n, "Protocol"), entry.Protocol);
    w.Put(ValueName(n, "HostName"), entry.HostName);
    w.Put(ValueName(n, "FileName"), entry.FileName);
    w.Put(ValueName(n, "Local"), entry.Local);
    w.Put(ValueName(n, "Retries"), 0u);
    if (entry.FromBrowser) {
        w.Put(ValueName(n, "StatusStr"), std::string(NewEntryText));
        w.Put(ValueName(n, "Status"), 1u);
    }
    if (!w.Commit())
        return AppendResult::Failed;
    // Raised only after a successful commit, so a failed first append shows no notice.
    if (initialised)
        DropBoxFirstUseNotice = true;
    if (number)
        *number = n;
    return AppendResult::Added;
}

// The entry's existence and the transaction are not checked before writing. Commit reports any
// failure. "C:\Down\a.zip" gives LastDir "C:\Down\", and a path with no separator gives "".
bool SetDestination(std::uint32_t n, const std::string& local) {
    TWrite w;
    w.Put(ValueName(n, "Local"), local);
    std::size_t cut = local.find_last_of("/\\");
    w.Replace("LastDir", cut == std::string::npos ? std::string() : local.substr(0, cut + 1));
    return w.Commit();
}

bool Remove(std::uint32_t n) {
    TWrite w;
    RemoveValues(w, n);
    return w.Commit();
}

// With Retries 2 and a limit of 3, tries becomes 3 and the exceeded text is written. A limit of 0
// or 1 writes it on the first failure. Status 2 is written on every failed try.
std::optional<std::uint32_t> RecordFailedTry(std::uint32_t n, std::uint32_t maxRetries) {
    TWrite w;
    if (!w.Ok())
        return std::nullopt;
    std::uint32_t tries = Number(w.GetKey(), ValueName(n, "Retries")) + 1;
    if (tries >= maxRetries)
        w.Put(ValueName(n, "StatusStr"), std::string(ExceededText));
    w.Put(ValueName(n, "Retries"), tries);
    w.Put(ValueName(n, "Status"), 2u);
    if (!w.Commit())
        return std::nullopt;
    return tries;
}

bool AdvanceHead(std::uint32_t n) {
    TWrite w;
    w.Put("FirstNdx", n);
    return w.Commit();
}

// Flags read as true for any stored value other than 0.
Settings ReadSettings() {
    owl::TRegKey key(win32::HKEY_CLASSES_ROOT, KeyPath());
    Settings s;
    if (!key.IsOpen())
        return s;
    s.MaxRetries = Number(key, "MaxRetries", DefaultMaxRetries);
    s.LastDir = Text(key, "LastDir");
    s.AutoRel = Number(key, "AutoRel") != 0;
    s.RelFilename = Text(key, "RelFilename");
    s.AutoBeta = Number(key, "AutoBeta") != 0;
    s.BetaFilename = Text(key, "BetaFilename");
    return s;
}

bool WriteSettings(const Settings& s) {
    TWrite w;
    w.Put("LastDir", s.LastDir);
    w.Put("MaxRetries", s.MaxRetries);
    w.Put("AutoRel", s.AutoRel ? 1u : 0u);
    w.Put("RelFilename", s.RelFilename);
    w.Put("AutoBeta", s.AutoBeta ? 1u : 0u);
    w.Put("BetaFilename", s.BetaFilename);
    return w.Commit();
}

}  // namespace DropBoxQueue
