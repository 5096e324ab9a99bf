/*
 * Runs the statistics exchange on its own thread and keeps CurrentInfo, the table of key/value
 * pairs the information server sends. The UI thread calls RequestExchange; Run wakes, waits its
 * pause, and, while the request stands and ConnectedByJob is set, runs the connect step on the UI
 * thread. It then sends the survey while Survey01 is not "S", and the usage counters through
 * StatsQuery. FetchDocument reads each reply, and EnterReply merges it into the table, which
 * SendStatsAndCheckVersion then reads to set the new-data, release, beta and message flags. Every
 * table access takes Lock, and the table is loaded from and saved to the store under
 * "CurrentInfo".
 */
#include "app/statistics_thread.h"

#include "app/main_client.h"
#include "app/messages.h"
#include "app/usage_report.h"
#include "engine/action.h"
#include "engine/action_key.h"
#include "engine/action_type.h"
#include "engine/dropbox.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "engine/settings.h"
#include "netclient/http_client.h"
#include "platform/win32/window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* StatsScript = "/cgi-bin/quillan.logstats.pl";
constexpr const char* SurveyScript = "/cgi-bin/quillan.logsurvey.pl";
constexpr const char* VersionText = "1.0d4";
// The maker's server is gone: no exchange without QUILLAN_INFO_HOST.
constexpr const char* CompiledInHost = "";
// FetchDocument reads at most this many bytes of a body; the rest is not read.
constexpr std::size_t MaxReplyBody = 8191;
// SurveyQuery cuts the whole query, host included, to this length.
constexpr std::size_t MaxSurveyRequest = 1023;

// atol: blanks skipped, a sign, digits up to the first non-digit.
long AsLong(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Growth stops at 0x7FFFFFFF, so "99999999999" reads as 2147483647 and with a minus sign as
    // -2147483647. "  -12x" reads as -12, and "x12" reads as 0.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), 0x7FFFFFFFLL);
    return long(negative ? -value : value);
}

// Values of keys that are absent: the program's own version, so an empty
// table never reports a newer one.
struct TDefault {
    const char* Key;
    long Number;
    const char* Text;
};
// Read only when a key is missing from CurrentInfo: number entries answer GetCurrentInfoInt and
// text entries GetCurrentInfoValue, so GetCurrentInfoInt("CRV") gives 0. CRMJ 1 with CRMN 16, and
// CBMJ 1 with CBMN 16, sit exactly at the limits SendStatsAndCheckVersion compares against, so an
// absent pair sets no flag.
constexpr TDefault Defaults[] = {
    {"CRMJ", 1, nullptr}, {"CRMN", 16, nullptr}, {"CBMJ", 1, nullptr}, {"CBMN", 16, nullptr},
    {"CSP", 7, nullptr},  {"CRV", 0, "1.0d4"},   {"CBV", 0, "1.0d4"},
};

std::string TrimEnd(std::string text) {
    auto cut = [&](char c) {
        while (!text.empty() && text.back() == c)
            text.pop_back();
    };
    // The three passes trim mixed endings such as "a b \t ": spaces give "a b \t", the tab gives
    // "a b ", and spaces again give "a b".
    cut(' ');
    cut('\t');
    cut(' ');
    return text;
}

// The host of a location (host, "/", path) and the rest; false when the
// location has no "/" or no host.
bool SplitLocation(const std::string& location, std::string& host, std::string& path) {
    // "host/a/b" gives host "host" and path "a/b", and "host/" gives an empty path. "/a" and
    // "host" give false.
    const std::size_t slash = location.find('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    host = location.substr(0, slash);
    path = location.substr(slash + 1);
    return true;
}

// A server's file name that could not be a plain name in a folder.
bool IsUnsafeFileName(const std::string& name) {
    // A name found unsafe here keeps SendStatsAndCheckVersion from queueing the download at all.
    if (name.empty() || name == "." || name == "..")
        return true;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return true;
    return false;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseCurrentInfoReply(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t start = 0;
    // A line ends at each CR or LF, so CR LF leaves an empty line between them, which has no colon
    // and is skipped; text after the last CR or LF is not read. Comments run from '#' to the
    // line's end. Only the ends of key and value are trimmed, so "CSN: 12 # note" gives key "CSN"
    // and value " 12".
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\r' && body[i] != '\n')
            continue;
        std::string line(body.substr(start, i - start));
        start = i + 1;
        line = line.substr(0, line.find('#'));
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = TrimEnd(line.substr(0, colon));
        std::string value = TrimEnd(line.substr(colon + 1));
        // An entry with an empty key or value is left out, so a reply never blanks a value already
        // held.
        if (key.empty() || value.empty())
            continue;
        lines.emplace_back(std::move(key), std::move(value));
    }
    return lines;
}

std::string TStatThread::InfoHost() {
    // The environment variable wins over CompiledInHost, and Run drops requests while the result
    // is empty.
    const char* host = std::getenv("QUILLAN_INFO_HOST");
    return host ? host : CompiledInHost;
}

TStatThread::TStatThread(TQuillanDlgClient* client) : Client(client) {
    // Creates the action as kind 1 under AppKeyName. When it carries network-connection settings,
    // they are set to method 2 and to use only a connection that already exists; RunConnectStep
    // may switch the method later.
    Connection = CreateJobAction(1, AppKeyName, 0);
    if (auto* settings = dynamic_cast<TNetConnectSettings*>(Connection.get())) {
        settings->SetMethod(2);
        settings->SetUseExisting(true);
        settings->SetOnlyExisting(true);
    }
}

TStatThread::~TStatThread() {
    // Stopping first lets a thread asleep, or held in a call made from it, come back, so that
    // WaitForExit can return.
    Stop();
    WaitForExit();
}

void TStatThread::Stop() {
    Terminate();
    // Worker holds a default id until Run has started; only after that are calls made from the
    // worker released.
    if (Worker.load() != std::thread::id())
        win32::ReleaseCallsFromThread(Worker.load());
}

// ---- CurrentInfo ----

std::vector<std::pair<std::string, std::string>>::iterator TStatThread::Find(const std::string& key) {
    return std::find_if(CurrentInfo.begin(), CurrentInfo.end(), [&](const auto& e) { return e.first == key; });
}

std::vector<std::pair<std::string, std::string>>::const_iterator TStatThread::Find(const std::string& key) const {
    return std::find_if(CurrentInfo.begin(), CurrentInfo.end(), [&](const auto& e) { return e.first == key; });
}

std::string TStatThread::GetCurrentInfoValue(const std::string& key) const {
    owl::TCriticalSection::Lock lock(Lock);
    // Order: stored value, then a text default, then empty. A stored empty value, as
    // LoadCurrentInfo may enter, is returned as it is and does not fall back to the default.
    if (auto it = Find(key); it != CurrentInfo.end())
        return it->second;
    for (const TDefault& d : Defaults)
        if (key == d.Key && d.Text)
            return d.Text;
    return std::string();
}

long TStatThread::GetCurrentInfoInt(const std::string& key) const {
    owl::TCriticalSection::Lock lock(Lock);
    // "CC" answers the number of entries held, whatever may be stored under that name.
    if (key == "CC")
        return long(CurrentInfo.size());
    if (auto it = Find(key); it != CurrentInfo.end())
        return AsLong(it->second);
    for (const TDefault& d : Defaults)
        if (key == d.Key && !d.Text)
            return d.Number;
    return 0;
}

void TStatThread::SetCurrentInfoValue(const std::string& key, const std::string& value) {
    owl::TCriticalSection::Lock lock(Lock);
    // A new key is appended, so the table keeps first-seen order, and SaveCurrentInfo writes it in
    // that order.
    if (auto it = Find(key); it != CurrentInfo.end())
        it->second = value;
    else
        CurrentInfo.emplace_back(key, value);
}

void TStatThread::SetCurrentInfoInt(const std::string& key, long value) {
    SetCurrentInfoValue(key, std::to_string(value));
}

std::vector<std::pair<std::string, std::string>> TStatThread::GetCurrentInfoEntries() const {
    owl::TCriticalSection::Lock lock(Lock);
    return CurrentInfo;
}

void TStatThread::LoadCurrentInfo(const std::string& appKeyPath) {
    owl::TCriticalSection::Lock lock(Lock);
    // Cleared first, so a load replaces the table rather than merging into it.
    CurrentInfo.clear();
    const TActionKey key(appKeyPath + "\\CurrentInfo", TActionKey::Create);
    std::string name;
    // Values are read by index until enumeration stops returning ERROR_SUCCESS.
    for (int index = 0; key.GetKey().EnumValue(index, name) == win32::ERROR_SUCCESS; ++index) {
        std::string value;
        // Unreadable data enters as an empty value.
        key.ReadPassword(name, value);
        CurrentInfo.emplace_back(name, value);
    }
}

void TStatThread::SaveCurrentInfo(const std::string& appKeyPath) const {
    owl::TCriticalSection::Lock lock(Lock);
    const TActionKey key(appKeyPath + "\\CurrentInfo", TActionKey::Create);
    for (const auto& [name, value] : CurrentInfo) {
        // Deleting each name first means a value emptied in the table is removed from the store
        // rather than written empty. Names found only in the store are left untouched.
        key.Delete(name);
        if (!value.empty())
            key.WritePassword(name, value);
    }
}

void TStatThread::EnterReply(std::string_view body) {
    for (auto& [key, value] : ParseCurrentInfoReply(body))
        SetCurrentInfoValue(key, value);
}

// ---- the exchange ----

bool TStatThread::RunConnectStep(bool markBusy) {
    if (!Connection)
        return false;
    bool connected = false;
    // The connect step shows a status window: it runs on the UI thread.
    const bool ran = win32::RunOnUiThread([&] {
        // A connect step asked for while one is under way does nothing, and its caller sees false.
        if (ConnectStepRunning)
            return;
        ConnectStepRunning = true;
        TJobAction* defaults = Client ? Client->GetDefaultConnection() : nullptr;
        // The own action follows the default connection's method only when that is 1. Anything
        // else, including a default without connect settings, gives 2.
        short kind = 0;
        if (auto* settings = dynamic_cast<TNetConnectSettings*>(defaults))
            kind = settings->GetMethod();
        if (auto* own = dynamic_cast<TNetConnectSettings*>(Connection.get()))
            own->SetMethod(kind == 1 ? 1 : 2);
        connected = Connection->Execute(Client) == 1;
        ConnectStepRunning = false;
        // Busy is set only for an exchange and cleared by Finish; IdleHangUp reads it to keep the
        // line up.
        if (connected && markBusy) {
            owl::TCriticalSection::Lock lock(Lock);
            Busy = true;
        }
    });
    // Also false when the UI thread did not run the step.
    return ran && connected;
}

bool TStatThread::CheckConnection() {
    return RunConnectStep(false);
}

void TStatThread::RequestExchange() {
    {
        owl::TCriticalSection::Lock lock(Lock);
        ExchangeRequested = true;
    }
    Wake();
}

bool TStatThread::IsBusy() const {
    owl::TCriticalSection::Lock lock(Lock);
    return Busy;
}

bool TStatThread::IsExchangeRequested() const {
    owl::TCriticalSection::Lock lock(Lock);
    return ExchangeRequested;
}

void TStatThread::Finish(bool succeeded) {
    owl::TCriticalSection::Lock lock(Lock);
    Busy = false;
    if (succeeded)
        ExchangeRequested = false;
}

int TStatThread::Run() {
    Worker = std::this_thread::get_id();
    for (;;) {
        // With nothing asked the thread sleeps until a request comes, so an
        // idle program stays still; a request is looked at after the usual
        // pause, and again after each while it stays. Both sleeps end at once
        // when termination is asked.
        if (!IsExchangeRequested())
            SleepUntilWoken(NoLimit);
        // Sleep returning false ends the thread, as does termination seen right after it.
        if (!Sleep(win32::DWORD(PollMilliseconds)))
            return 0;
        if (ShouldTerminate())
            return 0;
        {
            owl::TCriticalSection::Lock lock(Lock);
            // Without ConnectedByJob the request is kept and looked at again after the next pause.
            if (!ExchangeRequested || !ConnectedByJob)
                continue;
            // Nowhere to send to: the request is dropped without a retry.
            if (InfoHost().empty()) {
                ExchangeRequested = false;
                continue;
            }
        }
        // Never with the lock held: the step waits for the UI thread.
        if (!RunConnectStep(true))
            continue;
        // The survey goes first, and only while Survey01 is not "S". A failed send keeps the
        // request for another round.
        if (AppSettings().Survey01.Get() != "S" && !SendSurvey()) {
            Finish(false);
            continue;
        }
        // Finish(true) clears the request; after a failure it stays, and the exchange is tried
        // again after the pause.
        Finish(SendStatsAndCheckVersion());
    }
}

std::string TStatThread::StatsQuery(const std::string& host, const std::array<std::uint16_t, 30>& counters) {
    char head[128];
    // MachineId is printed as 8 hexadecimal digits and each counter as 4, so 26 becomes "001A",
    // and the 30 counters make 120 digits followed by "Z". StatsScript begins with a slash, so
    // host and script join into a location that SplitLocation splits at that slash.
    std::snprintf(head, sizeof head, "%s?MACHINEID=%08X&VERSION=%c%s&STATS=", StatsScript, unsigned(MachineId),
                  'C', VersionText);
    std::string query = host + head;
    for (std::uint16_t counter : counters) {
        char field[8];
        std::snprintf(field, sizeof field, "%04X", unsigned(counter));
        query += field;
    }
    return query + "Z";
}

std::string TStatThread::SurveyQuery(const std::string& host) {
    char head[96];
    std::snprintf(head, sizeof head, "%s?MACHINEID=%08X&SURVEY=", SurveyScript, unsigned(MachineId));
    std::string query = host + head + AppSettings().Survey01.Get();
    // The server takes no more; the tail of the answers is dropped.
    if (query.size() > MaxSurveyRequest)
        query.resize(MaxSurveyRequest);
    // Spaces become underscores after the cut, so the length stays at most 1023.
    for (char& c : query)
        if (c == ' ')
            c = '_';
    return query;
}

bool TStatThread::SendSurvey() {
    const std::string query = SurveyQuery(InfoHost());
    if (ShouldTerminate())
        return false;
    // Within the fetch's time limit and Stop, like every exchange step; the
    // reply is not looked at.
    std::string reply;
    // The result is ignored: Survey01 becomes "S" even when the fetch failed, so no second attempt
    // follows. The method returns false only on termination.
    FetchDocument(query, reply);
    AppSettings().Survey01.Set("S");
    if (Client)
        Client->PostMessage(WM_QL_SAVEPERFORMANCE, 0, 0);
    return true;
}

bool TStatThread::FetchCurrentInfo(const std::string& location) {
    std::string body;
    if (!FetchDocument(location, body))
        return false;
    EnterReply(body);
    return true;
}

bool TStatThread::FetchDocument(const std::string& location, std::string& body) {
    std::string host, path;
    // The location must have the form host/path; the client is handed the whole location.
    if (!SplitLocation(location, host, path))
        return false;
    QL_HttpClient http;
    if (http.StartGET(location) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(FetchDeadlineSeconds);
    // Each wait checks Stop and the deadline first; false means give up.
    auto waitMore = [&] {
        if (ShouldTerminate() || std::chrono::steady_clock::now() >= deadline)
            return false;
        http.WaitForReceive(0, 200000);
        return true;
    };
    long expected = 0;
    for (;;) {
        // -1 waits for more data. Results of 3 and up keep reading headers, 2 ends them, and any
        // other value fails the fetch.
        const int n = http.ReceiveHeaderLine();
        if (n == -1) {
            if (!waitMore())
                return false;
            continue;
        }
        if (n >= 3)
            continue;
        if (n != 2)
            return false;
        break;
    }
    for (int i = 0; i < http.GetHeaderCount(); ++i) {
        const std::string line = http.GetHeader(i);
        const std::size_t colon = line.find(':');
        // Only a header named exactly Content-length, in any letter case, with the colon right
        // after the name counts; "Content-length-x: 5" does not.
        if (colon != std::string::npos && strncasecmp(line.c_str(), "Content-length", 14) == 0 && colon == 14)
            expected = AsLong(line.substr(colon + 1));
    }
    // The buffer is sized in advance and cut to the bytes received at the end.
    body.assign(MaxReplyBody, '\0');
    std::size_t length = 0;
    // Reading stops at 8191 bytes, at the expected length, at a result of 0 or below, or at Stop
    // or the deadline. Each of these still returns true with whatever came.
    while (length < MaxReplyBody) {
        const int n = http.ReceiveBodyBlock(body.data() + length, int(MaxReplyBody - length));
        if (n == -1) {
            if (!waitMore())
                break;
            continue;
        }
        if (n <= 0)
            break;
        length += std::size_t(n);
        if (expected > 0 && length >= std::size_t(expected))
            break;
    }
    http.CloseGET();
    body.resize(length);
    return true;
}

void TStatThread::UpdateDropBoxQueue(const std::string& location, const std::string& localPath) {
    std::string host, file;
    if (!SplitLocation(location, host, file))
        return;
    DropBoxQueue::NewEntry entry;
    entry.Protocol = "ftp";
    entry.HostName = host;
    entry.FileName = file;
    entry.Local = localPath;
    // A duplicate is dropped without a word.
    DropBoxQueue::Append(entry);
}

bool TStatThread::SendStatsAndCheckVersion() {
    // Read before the reply can replace AVFV, so that a rise can be told; the value passes through
    // a short.
    const long antiVirusBefore = short(GetCurrentInfoInt("AVFV"));
    // The counters are taken, and reset, as the query is built.
    const std::string query = StatsQuery(InfoHost(), TakeUsageCounters());
    if (ShouldTerminate() || !FetchCurrentInfo(query))
        return false;

    // A change in CSN since the last exchange sets CNDF and records CSN in CLSN, so the next reply
    // with the same CSN clears the flag.
    if (GetCurrentInfoInt("CLSN") != GetCurrentInfoInt("CSN")) {
        SetCurrentInfoInt("CNDF", 1);
        SetCurrentInfoValue("CLSN", GetCurrentInfoValue("CSN"));
    } else {
        SetCurrentInfoInt("CNDF", 0);
    }
    struct TKind {
        const char *Major, *Minor, *Flag, *Location;
        bool DropBoxQueue::Settings::*Auto;
        std::string DropBoxQueue::Settings::*Folder;
    };
    const TKind kinds[] = {
        {"CRMJ", "CRMN", "CNRF", "CRCF", &DropBoxQueue::Settings::AutoRel, &DropBoxQueue::Settings::RelFilename},
        {"CBMJ", "CBMN", "CNBF", "CBCF", &DropBoxQueue::Settings::AutoBeta, &DropBoxQueue::Settings::BetaFilename},
    };
    for (const TKind& kind : kinds) {
        // A version counts as newer when the major number passes 1 or the minor passes 16; for
        // example, CRMJ 1 with CRMN 17 sets CNRF.
        if (GetCurrentInfoInt(kind.Major) > 1 || GetCurrentInfoInt(kind.Minor) > 16) {
            SetCurrentInfoInt(kind.Flag, 1);
            const DropBoxQueue::Settings settings = DropBoxQueue::ReadSettings();
            if (settings.*kind.Auto) {
                const std::string location = GetCurrentInfoValue(kind.Location);
                // The file name is what follows the last slash: "host/dir/q.zip" gives "q.zip",
                // and a location without a slash gives the whole text.
                const std::string name = location.substr(location.rfind('/') + 1);
                // An unsafe name is not queued, while the flag stays set.
                if (!IsUnsafeFileName(name))
                    UpdateDropBoxQueue(location, settings.*kind.Folder + name);
            }
        } else {
            SetCurrentInfoInt(kind.Flag, 0);
        }
    }
    // A message date that differs from the last one seen sets CNMF once and records the date in
    // MSGLD.
    if (GetCurrentInfoValue("MSGLD") != GetCurrentInfoValue("MSGD")) {
        SetCurrentInfoInt("CNMF", 1);
        SetCurrentInfoValue("MSGLD", GetCurrentInfoValue("MSGD"));
    } else {
        SetCurrentInfoInt("CNMF", 0);
    }
    // Only a rise in AVFV over its value before this exchange fetches the location held in AVFN.
    // That reply is entered into the same table, and its failure fails the exchange.
    if (GetCurrentInfoInt("AVFV") > antiVirusBefore && !FetchCurrentInfo(GetCurrentInfoValue("AVFN")))
        return false;
    // The report date moves on only after every step has succeeded, and the main window is then
    // asked to save the record.
    AdvanceNextReportDate();
    if (Client)
        Client->PostMessage(WM_QL_SAVEPERFORMANCE, 0, 0);
    return true;
}

std::string JoinCurrentInfoLines(const TStatThread& stats, const char* keyFormat) {
    std::string text;
    bool afterBreak = true;
    // Keys are formed from n = 1 upward and stop at an empty value or ".". For example, "Hello",
    // "world", "*", "Bye", "." give "Hello world", a blank line, then "Bye". A "*" at the start
    // also adds its breaks.
    for (int n = 1;; ++n) {
        char key[32];
        std::snprintf(key, sizeof key, keyFormat, n);
        const std::string line = stats.GetCurrentInfoValue(key);
        if (line.empty() || line == ".")
            break;
        if (line == "*") {
            text += "\r\n\r\n";
            afterBreak = true;
            continue;
        }
        if (!afterBreak)
            text += ' ';
        text += line;
        afterBreak = false;
    }
    return text;
}
