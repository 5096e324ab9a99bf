/*
 * Carries out the Remote Access calls by running nmcli and parsing its output, with RunCommand
 * bounding each run. Handles map to shared Link records in a table guarded by linksLock. RasDial
 * creates a link and starts a detached thread. That thread sets the user name for the dial and
 * passes the password in a temporary file. It runs `nmcli connection up`, restores the user name
 * afterwards and reports states through the notifier. RasHangUp removes the handle, marks the link
 * cancelled, signals any running dialer's group and takes the connection down.
 */
#include "platform/ras/ras.h"

#include "platform/ras/process.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace ras {

namespace {

// Time limit for each query and each profile change, 10 seconds.
constexpr int kQueryTimeoutMs = 10000;
// Read by dial threads and set by SetDialTimeoutForTesting, hence atomic.
std::atomic<int> dialTimeoutSeconds{110};

struct Entry {
    std::string name;
    std::string type;  // NetworkManager's connection type
};

// State shared by a dial thread and RasHangUp under `lock`. Because it is held by shared_ptr, it
// outlives its removal from `links` while the thread still holds it.
struct Link {
    std::string name;
    std::mutex lock;
    pid_t dialer = -1;  // the running `nmcli connection up`, if any
    // Set by RasHangUp. It silences further notifications and makes a dialer that starts later be
    // signalled at once.
    bool cancelled = false;
};

std::mutex linksLock;
std::map<HRASCONN, std::shared_ptr<Link>> links;
// Handles start at 1 and only grow, so 0 is never handed out and no handle is reused.
HRASCONN nextHandle = 1;

HRASCONN AddLink(const std::string& name) {
    std::lock_guard guard(linksLock);
    HRASCONN handle = nextHandle++;
    auto link = std::make_shared<Link>();
    link->name = name;
    links[handle] = link;
    return handle;
}

// Null for a handle that was never issued or has been hung up.
std::shared_ptr<Link> FindLink(HRASCONN handle) {
    std::lock_guard guard(linksLock);
    auto it = links.find(handle);
    return it == links.end() ? nullptr : it->second;
}

// Splits one line of nmcli's terse output, where ':' and '\' inside values
// are escaped with a backslash.
std::vector<std::string> SplitTerse(const std::string& line) {
    // Begins with one empty field, so "a\:b:gsm" yields {"a:b", "gsm"} and "a:" yields {"a", ""}.
    // A backslash at the very end is kept as it is.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            fields.back() += line[++i];
        } else if (c == ':') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Rows are returned only when nmcli exits with 0. A missing nmcli gives exit code -1, so *ok is
// false and no rows come back. Blank lines are skipped, and a last line without a newline is still
// parsed.
std::vector<std::vector<std::string>> Query(const std::vector<std::string>& args, bool* ok) {
    std::vector<std::string> argv{"nmcli", "-t"};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandResult r = RunCommand(argv, kQueryTimeoutMs);
    std::vector<std::vector<std::string>> rows;
    *ok = r.exitCode == 0;
    if (!*ok)
        return rows;
    size_t start = 0;
    while (start < r.output.size()) {
        size_t end = r.output.find('\n', start);
        if (end == std::string::npos)
            end = r.output.size();
        std::string line = r.output.substr(start, end - start);
        if (!line.empty())
            rows.push_back(SplitTerse(line));
        start = end + 1;
    }
    return rows;
}

// Reads one field with -g. -s also shows secrets. A failed call and an unset field both give an
// empty string.
std::string GetValue(const std::string& name, const std::string& field, bool secrets = false) {
    std::vector<std::string> argv{"nmcli"};
    if (secrets)
        argv.push_back("-s");
    argv.insert(argv.end(), {"-g", field, "connection", "show", "id", name});
    CommandResult r = RunCommand(argv, kQueryTimeoutMs);
    if (r.exitCode != 0)
        return {};
    std::string value = r.output;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

bool IsDialUpType(const std::string& name, const std::string& type) {
    if (type == "gsm" || type == "cdma" || type == "pppoe")
        return true;
    if (type == "bluetooth")
        return GetValue(name, "bluetooth.type") == "dun";
    return false;
}

std::vector<Entry> DialUpEntries(bool active) {
    bool ok = false;
    std::vector<std::string> args{"-f", "NAME,TYPE", "connection", "show"};
    if (active)
        args.push_back("--active");
    std::vector<Entry> entries;
    // The query's success is ignored: a failure simply gives an empty list.
    for (const auto& row : Query(args, &ok)) {
        if (row.size() >= 2 && IsDialUpType(row[0], row[1]))
            entries.push_back({row[0], row[1]});
    }
    return entries;
}

// Searches every dial-up profile, not only the active ones, and the first exact name match wins.
std::optional<Entry> FindEntry(const std::string& name) {
    for (auto& e : DialUpEntries(false)) {
        if (e.name == name)
            return e;
    }
    return std::nullopt;
}

// The setting that holds the credentials of a dial-up kind.
std::string CredentialSetting(const std::string& type) {
    if (type == "cdma")
        return "cdma";
    if (type == "pppoe")
        return "pppoe";
    // Every other kind, Bluetooth DUN included, uses the gsm setting.
    return "gsm";
}

// Handles of links that are up stay stable across enumerations.
HRASCONN HandleForActive(const std::string& name) {
    {
        std::lock_guard guard(linksLock);
        for (auto& [handle, link] : links) {
            if (link->name == name)
                return handle;
        }
    }
    return AddLink(name);
}

// Plain case-sensitive substring test; MapFailure lowercases the message before calling it.
bool ContainsAny(const std::string& text, std::initializer_list<const char*> needles) {
    for (const char* n : needles) {
        if (text.find(n) != std::string::npos)
            return true;
    }
    return false;
}

// Runs on a detached thread with its own copies of the entry and the parameters. `report` holds
// the link's lock while it notifies, so once RasHangUp has set `cancelled` no notification is
// under way and none follows.
void Dial(std::shared_ptr<Link> link, Entry entry, RASDIALPARAMS params, RasDialFunc notify) {
    pthread_setname_np(pthread_self(), "ql-dial");
    auto report = [&](RASCONNSTATE state, DWORD error) {
        std::lock_guard guard(link->lock);
        if (!link->cancelled && notify)
            notify(WM_RASDIALEVENT, state, error);
    };
    report(RASCS_OpenPort, 0);

    const std::string setting = CredentialSetting(entry.type);
    std::string savedUser = GetValue(entry.name, setting + ".username");
    bool userChanged = params.szUserName != savedUser;
    // A user name given for this dial is written into the profile only when it differs from the
    // saved one. It is put back after the dial, whatever the outcome.
    if (userChanged) {
        RunCommand({"nmcli", "connection", "modify", "id", entry.name, setting + ".username",
                    params.szUserName},
                   kQueryTimeoutMs);
    }

    // The password travels in a private file for this dial only.
    std::string secretsFile;
    if (!params.szPassword.empty()) {
        // mkstemp creates a uniquely named file readable only by its owner. If creating or writing
        // the file fails, the dial goes ahead without it.
        char path[] = "/tmp/quillan-dial-XXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0) {
            std::string line = setting + ".password:" + params.szPassword + "\n";
            bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            close(fd);
            if (written)
                secretsFile = path;
            else
                unlink(path);
        }
    }

    report(RASCS_ConnectDevice, 0);
    // nmcli waits dialTimeoutSeconds. RunCommand's own deadline is 10 seconds longer so that
    // nmcli's timeout normally comes first: with 110, nmcli gets --wait 110 and RunCommand gets
    // 120000 ms.
    std::vector<std::string> argv{"nmcli",      "--wait", std::to_string(dialTimeoutSeconds.load()),
                                  "connection", "up",     "id",
                                  entry.name};
    if (!secretsFile.empty())
        argv.insert(argv.end(), {"passwd-file", secretsFile});
    // Records the dialer's pid under the lock. A hang-up that came before the pid was known is
    // honoured here by signalling the group at once.
    CommandResult r = RunCommand(argv, (dialTimeoutSeconds.load() + 10) * 1000, [&](pid_t pid) {
        std::lock_guard guard(link->lock);
        link->dialer = pid;
        if (link->cancelled)
            kill(-pid, SIGTERM);
    });
    {
        std::lock_guard guard(link->lock);
        // Cleared once nmcli has ended, so that a later hang-up does not signal a process group
        // that no longer belongs to it.
        link->dialer = -1;
    }
    if (!secretsFile.empty())
        unlink(secretsFile.c_str());
    if (userChanged) {
        RunCommand(
            {"nmcli", "connection", "modify", "id", entry.name, setting + ".username", savedUser},
            kQueryTimeoutMs);
    }

    if (r.exitCode == 0) {
        report(RASCS_Authenticated, 0);
        report(RASCS_Projected, 0);
        report(RASCS_Connected, 0);
    } else {
        // A timeout reported by RunCommand becomes ERROR_NO_ANSWER; any other failure is mapped
        // from nmcli's text.
        report(RASCS_ConnectDevice, r.timedOut ? ERROR_NO_ANSWER : MapFailure(r.output));
    }
}

}  // namespace

void SetDialTimeoutForTesting(int seconds) {
    dialTimeoutSeconds = seconds;
}

// The tests run in order, so a message that mentions both "timed out" and "secrets were required"
// maps to ERROR_AUTHENTICATION_FAILURE. Text that matches none of them gives ERROR_FROM_DEVICE.
DWORD MapFailure(const std::string& message) {
    std::string text;
    for (char c : message)
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ContainsAny(text,
                    {"secrets were required", "authentication", "no secrets", "password", "(7)"}))
        return ERROR_AUTHENTICATION_FAILURE;
    if (ContainsAny(text, {"unknown connection", "not found", "cannot find", "no such connection"}))
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    if (ContainsAny(text, {"timeout", "timed out", "no answer"}))
        return ERROR_NO_ANSWER;
    return ERROR_FROM_DEVICE;
}

namespace {

// What both enumerations share: the caller's array of records of `size`
// bytes is filled by `fill` from the dial-up entries (the active ones or all)
// when it has room for every one.
template <class Record, class Fill>
DWORD EnumInto(Record* records, DWORD size, DWORD* lpcb, DWORD* lpcCount, bool active, Fill fill) {
    if (!lpcb || !lpcCount)
        return ERROR_INVALID_PARAMETER;
    // Only the first record's dwSize is checked.
    if (records && records[0].dwSize != size)
        return ERROR_INVALID_SIZE;
    const std::vector<Entry> found = DialUpEntries(active);
    const DWORD needed = static_cast<DWORD>(found.size()) * size;
    // With 3 entries and records of 264 bytes, a *lpcb of 600 holds 2, so *lpcb becomes 792 and
    // 603 is returned. A null array holds none, which still succeeds when nothing is found.
    const DWORD room = records ? *lpcb / size : 0;
    *lpcCount = 0;
    if (found.size() > room) {
        *lpcb = needed;
        return ERROR_BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < found.size(); ++i)
        fill(records[i], found[i]);
    *lpcCount = static_cast<DWORD>(found.size());
    *lpcb = needed;
    return SUCCESS;
}

}  // namespace

DWORD RasEnumEntries(const char*, const char*, RASENTRYNAME* entries, DWORD* lpcb,
                     DWORD* lpcEntries) {
    return EnumInto(
        entries, kEntryNameSize, lpcb, lpcEntries, false,
        [](RASENTRYNAME& record, const Entry& entry) { record.szEntryName = entry.name; });
}

// Only active dial-up links are listed. Their handles come from HandleForActive, so repeated
// enumerations give the same handle for the same name.
DWORD RasEnumConnections(RASCONN* conns, DWORD* lpcb, DWORD* lpcConns) {
    return EnumInto(conns, kConnSize, lpcb, lpcConns, true,
                    [](RASCONN& record, const Entry& entry) {
                        record.hrasconn = HandleForActive(entry.name);
                        record.szEntryName = entry.name;
                        record.szDeviceType = entry.type;
                    });
}

DWORD RasGetConnectStatus(HRASCONN conn, RASCONNSTATUS* status) {
    if (!status)
        return ERROR_INVALID_PARAMETER;
    if (status->dwSize != kConnStatusSize)
        return ERROR_INVALID_SIZE;
    // An active row for the link's name gives Connected when its state is "activated" and
    // ConnectDevice for any other state. With no matching row, or a failed query, the status is
    // Disconnected and the call still succeeds.
    auto link = FindLink(conn);
    if (!link)
        return ERROR_INVALID_HANDLE;
    bool ok = false;
    status->rasconnstate = RASCS_Disconnected;
    status->dwError = 0;
    for (const auto& row :
         Query({"-f", "NAME,TYPE,STATE", "connection", "show", "--active"}, &ok)) {
        if (row.size() < 3 || row[0] != link->name)
            continue;
        status->szDeviceType = row[1];
        status->rasconnstate = row[2] == "activated" ? RASCS_Connected : RASCS_ConnectDevice;
    }
    return SUCCESS;
}

DWORD RasGetEntryDialParams(const char*, RASDIALPARAMS* params, win32::BOOL* hasPassword) {
    if (!params || !hasPassword)
        return ERROR_INVALID_PARAMETER;
    if (params->dwSize != kDialParamsSize)
        return ERROR_INVALID_SIZE;
    // The entry is found by the name the caller put in params. An empty password, whether unset or
    // unreadable, gives FALSE.
    auto entry = FindEntry(params->szEntryName);
    if (!entry)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    const std::string setting = CredentialSetting(entry->type);
    params->szUserName = GetValue(entry->name, setting + ".username");
    params->szPassword = GetValue(entry->name, setting + ".password", true);
    params->szPhoneNumber = GetValue(entry->name, setting + ".number");
    *hasPassword = params->szPassword.empty() ? win32::FALSE : win32::TRUE;
    return SUCCESS;
}

DWORD RasDial(void*, const char*, const RASDIALPARAMS* params, DWORD notifierType,
              RasDialFunc notifier, HRASCONN* handle) {
    // Only the simple notifier kind, type 0, is accepted.
    if (!params || !handle || notifierType != 0)
        return ERROR_INVALID_PARAMETER;
    if (params->dwSize != kDialParamsSize)
        return ERROR_INVALID_SIZE;
    auto entry = FindEntry(params->szEntryName);
    if (!entry)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    *handle = AddLink(entry->name);
    std::thread(Dial, FindLink(*handle), *entry, *params, notifier).detach();
    return SUCCESS;
}

// The handle is removed first and fails with ERROR_INVALID_HANDLE from then on. `connection down`
// always runs, and its result does not change the SUCCESS returned.
DWORD RasHangUp(HRASCONN conn) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard guard(linksLock);
        auto it = links.find(conn);
        if (it == links.end())
            return ERROR_INVALID_HANDLE;
        link = it->second;
        links.erase(it);
    }
    {
        std::lock_guard guard(link->lock);
        link->cancelled = true;
        if (link->dialer > 0)
            kill(-link->dialer, SIGTERM);
    }
    RunCommand({"nmcli", "connection", "down", "id", link->name}, kQueryTimeoutMs);
    return SUCCESS;
}

}  // namespace ras
