#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The FTP Drop-Box: the persistent download queue under the key
// "<application key>\FTP Drop-Box". Every reader and writer goes through
// here. Each write is one store transaction taken under the store's lock, so
// appends, removals and tries never interleave and a write that fails leaves
// the queue as it was. Missing numbers read as 0, missing texts as "".
struct DropBoxEntry {
    std::uint32_t Number = 0;
    std::string Protocol;
    std::string HostName;
    std::string FileName;
    std::string Local;
    std::uint32_t Retries = 0;
    std::string StatusStr;
    std::uint32_t Status = 0;
};

// Set by the writer that gave the queue its first values; the intake thread
// shows the Drop-Box explanation once and clears it.
extern std::atomic<bool> DropBoxFirstUseNotice;

namespace DropBoxQueue {

constexpr std::uint32_t Removed = 0xFFFFFFFF;
constexpr std::uint32_t DefaultMaxRetries = 3;
inline constexpr const char* NewEntryText = "New Entry...";
inline constexpr const char* ExceededText = "Exceeded Maximum Retries...";

std::string KeyPath();
// "%08.8X-<suffix>": entry 26 owns "0000001A-HostName".
std::string ValueName(std::uint32_t n, const char* suffix);

// The queue's head values; all 0 while the key holds no value at all. A
// missing retry limit in a key with values reads as DefaultMaxRetries.
struct Head {
    bool HasValues = false;
    std::uint32_t Count = 0;
    std::uint32_t FirstNdx = 0;
    std::uint32_t MaxRetries = 0;
};
Head ReadHead();

// The entry's values as stored (a removed entry keeps only Retries and its
// status values); nullopt when the key cannot be opened.
std::optional<DropBoxEntry> ReadEntry(std::uint32_t n);
// Entries FirstNdx+1 to Count that are not removed, in order.
std::vector<DropBoxEntry> LiveEntries();
// "%s:%s%s --> %s [Try #%d]": the tree's text and the Properties box's.
std::string FormatEntry(const DropBoxEntry& entry);

struct NewEntry {
    std::string Protocol;
    std::string HostName;
    std::string FileName;
    std::string Local;
    // The browser intake also writes "New Entry..." and Status 1.
    bool FromBrowser = false;
};
enum class AppendResult { Added, Duplicate, Failed };
// Initialises an empty key, renumbers a caught-up queue, refuses a file that
// is live already (same host and path, case-sensitive) and appends. `number`
// receives the new entry's number when Added.
AppendResult Append(const NewEntry& entry, std::uint32_t* number = nullptr);

// The destination of an entry from the browser, and LastDir as its folder
// (the path up to its last separator, which stays).
bool SetDestination(std::uint32_t n, const std::string& local);
// Removes an entry (cancelled, deleted by the user, or fetched): its values
// go but for Retries, which becomes Removed, and its status values.
bool Remove(std::uint32_t n);
// One more failed try; at the limit the status text says so. Returns the new
// count of tries, or nullopt when nothing could be written.
std::optional<std::uint32_t> RecordFailedTry(std::uint32_t n, std::uint32_t maxRetries);
// FirstNdx = n (the head has passed entry n).
bool AdvanceHead(std::uint32_t n);

// The settings the properties dialog edits; a missing retry limit reads as
// DefaultMaxRetries.
struct Settings {
    std::uint32_t MaxRetries = DefaultMaxRetries;
    std::string LastDir;
    bool AutoRel = false;
    std::string RelFilename;
    bool AutoBeta = false;
    std::string BetaFilename;
};
Settings ReadSettings();
// Writes all six, each deleted first, in the order LastDir, MaxRetries,
// AutoRel, RelFilename, AutoBeta, BetaFilename.
bool WriteSettings(const Settings& settings);

}  // namespace DropBoxQueue
