#pragma once

#include "platform/owl/thread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class TJobAction;
class TQuillanDlgClient;

// The statistics thread: while a job's connection is up it uploads the
// survey once and, when a report is due, sends the usage counters and reads
// the maker's version information back into the CurrentInfo table it owns.
// It shows nothing; the main window's timer decides when to ask.
class TStatThread : public owl::TThread {
public:
    // The information server's host (host or host:port): QUILLAN_INFO_HOST,
    // else the compiled-in host, which is empty because the maker's server is
    // gone. With no host no exchange is attempted and nothing leaves the machine.
    static std::string InfoHost();
    // One whole fetch, connection to last byte.
    static inline int FetchDeadlineSeconds = 60;
    // Between two looks at the request.
    static inline int PollMilliseconds = 3000;

    // `client` may be null (tests): no window to post to, no default connection.
    explicit TStatThread(TQuillanDlgClient* client);
    ~TStatThread() override;
    // Asks the thread to end and releases a UI call it waits in, so that a
    // closing UI thread never waits for it.
    void Stop();

    // ---- the CurrentInfo table; each takes the thread's lock ----
    std::string GetCurrentInfoValue(const std::string& key) const;
    // "CC" is the number of entries; a value reads as atol reads it.
    long GetCurrentInfoInt(const std::string& key) const;
    void SetCurrentInfoValue(const std::string& key, const std::string& value);
    void SetCurrentInfoInt(const std::string& key, long value);
    bool GetNewDataFlag() const { return GetCurrentInfoInt("CNDF") != 0; }
    bool GetNewReleaseFlag() const { return GetCurrentInfoInt("CNRF") != 0; }
    bool GetNewBetaFlag() const { return GetCurrentInfoInt("CNBF") != 0; }
    bool GetNewMessageFlag() const { return GetCurrentInfoInt("CNMF") != 0; }
    void ClearNewDataFlag() { SetCurrentInfoInt("CNDF", 0); }
    void ClearNewReleaseFlag() { SetCurrentInfoInt("CNRF", 0); }
    void ClearNewBetaFlag() { SetCurrentInfoInt("CNBF", 0); }
    void ClearNewMessageFlag() { SetCurrentInfoInt("CNMF", 0); }
    // The entries in table order.
    std::vector<std::pair<std::string, std::string>> GetCurrentInfoEntries() const;
    // Empties the table and reads "<appKeyPath>\CurrentInfo".
    void LoadCurrentInfo(const std::string& appKeyPath);
    // Writes every entry, enciphered; an empty value is deleted instead.
    void SaveCurrentInfo(const std::string& appKeyPath) const;

    // ---- the exchange ----
    // Runs the thread's own connect step (on the UI thread); true when a
    // connection is up. The thread's lock is not held meanwhile: the UI
    // thread, which runs the step, reads the table.
    bool CheckConnection();
    void RequestExchange();
    bool IsBusy() const;
    bool IsExchangeRequested() const;

    // Downloads one reply document and enters it into the table.
    bool FetchCurrentInfo(const std::string& location);
    // One GET of a location, its body (at most 8191 bytes) into `body`;
    // false when no whole header came within FetchDeadlineSeconds or Stop.
    bool FetchDocument(const std::string& location, std::string& body);
    bool SendStatsAndCheckVersion();
    // Queues an unattended download of `location` (host, "/", path).
    void UpdateDropBoxQueue(const std::string& location, const std::string& localPath);
    bool SendSurvey();

    // The request texts (host, "/", script and query).
    static std::string StatsQuery(const std::string& host, const std::array<std::uint16_t, 30>& counters);
    static std::string SurveyQuery(const std::string& host);
    // Enters the lines of a reply document into the table.
    void EnterReply(std::string_view body);

protected:
    int Run() override;

private:
    // The table without the lock.
    std::vector<std::pair<std::string, std::string>>::iterator Find(const std::string& key);
    std::vector<std::pair<std::string, std::string>>::const_iterator Find(const std::string& key) const;
    // On the UI thread; with `markBusy` a success also sets Busy there, so
    // that no Disconnect comes between the step and the exchange.
    bool RunConnectStep(bool markBusy);
    // Busy and request cleared or kept after an attempt.
    void Finish(bool succeeded);

    TQuillanDlgClient* Client;
    std::atomic<std::thread::id> Worker{};
    std::unique_ptr<TJobAction> Connection;
    mutable owl::TCriticalSection Lock;
    bool ExchangeRequested = false;
    bool Busy = false;
    // UI thread only: a connect step runs (its status window pumps messages,
    // so a second one could start inside it).
    bool ConnectStepRunning = false;
    std::vector<std::pair<std::string, std::string>> CurrentInfo;
};

// The reply grammar: lines end at CR or LF, "#" starts a comment, a line is
// "key:value"; trailing blanks and tabs are cut from both, and a line whose
// key or value is then empty is skipped. Text after the last line end is
// ignored.
std::vector<std::pair<std::string, std::string>> ParseCurrentInfoReply(std::string_view body);

// The numbered lines of a text in the table, keys from `keyFormat` with n =
// 1, 2, ... (one int argument), up to the first empty line or ".". A line
// "*" is a paragraph break (two CR LF); other lines are joined by one blank,
// none at the start or after a break.
std::string JoinCurrentInfoLines(const TStatThread& stats, const char* keyFormat);
