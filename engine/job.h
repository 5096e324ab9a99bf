#pragma once

#include "engine/action.h"
#include "engine/registry_value.h"
#include "platform/bcl/time.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace owl {
class TWindow;
}

// The job's key below the application key: "<appKey>\Jobs\<id as %X>".
std::string JobKeyPath(const std::string& appKey, short id);

// One scheduled job: its name and last status, schedule and filters,
// options, connection settings and ordered actions. Nearly every setting is
// a registry-backed value bound to the job's key. The lock guards single
// member accesses only; it is never held across a call into an action, a
// dialog or a run.
class TJob {
public:
    // Builds every member with its default, bound to the key of `id` (the
    // key is created when missing). Nothing is read yet.
    explicit TJob(short id);
    // Copy Job: a job under `id` with the settings, connection actions and
    // copies of the actions (same kinds, values and ids) of `source`.
    TJob(short id, TJob& source);
    TJob(const TJob&) = delete;
    TJob& operator=(const TJob&) = delete;
    virtual ~TJob();

    // The job properties dialog through the job host; 1 when confirmed.
    int EditProperties(owl::TWindow* parent);

    void LoadFromRegistry();
    void SaveToRegistry();
    // Removes the job's whole record; a job deleted and then destroyed
    // writes nothing back.
    void DeleteFromRegistry();
    // Writes or removes the record of one action of this job, at any depth.
    void SaveAction(TJobAction* action);
    void DeleteAction(TJobAction* action);

    std::string GetDescription();
    std::string GetStatus();
    std::string GetPassword();
    void SetPassword(const std::string& password);

    // ReportError (or ReportErrorCode), then Status := the plain text.
    void SetStatus(const std::string& module, int line, const std::string& text,
                   unsigned char show);
    void SetStatusCode(const std::string& module, int line, std::int32_t code, unsigned char show);

    // The run (job run module).
    short Run(owl::TWindow* parent);
    short RunAction(owl::TWindow* parent, TJobAction* action);
    void CancelCurrentAction();
    void AfterRun(owl::TWindow* parent);
    void ScheduleRetry();
    // True while a run of this job is in progress, nested runs included.
    bool IsRunning() const;
    // When the held connection was made by this job: hangs it up with the
    // held disconnect action and forgets it. For deleting the job.
    void ReleaseConnection(owl::TWindow* parent);

    void ComputeNextRun(bool atStartup);

    short GetId() const { return Id; }
    std::string KeyPath() const;
    bcl::TTime GetNextRun() const;
    void SetNextRun(bcl::TTime next);
    bcl::TTime GetLastRun() const;
    void SetLastRun(bcl::TTime last);
    // Goes up whenever a job's NextRun or LastRun is set, so a scan for due
    // jobs can be skipped while nothing changed and nothing has come due.
    static std::uint64_t TimesVersion();
    TJobAction* GetCurrentAction() const;

    // The connection slots (type 1, id -64; type 2, id -128) are built when
    // first asked for: most jobs connect as the program default does, and a
    // store of many jobs need not hold two actions for each. A loaded job's
    // slot is read from its record then; a new job's starts at its defaults.
    TJobAction* GetConnectAction();
    TJobAction* GetDisconnectAction();
    void SetConnectAction(std::unique_ptr<TJobAction> action);
    // The connect slot when its method is other than the program default
    // (5), or when it is built already; null for a job that connects as the
    // default does, whose slot then stays unbuilt.
    TJobAction* OwnConnectAction();
    // The slots as built so far (null while unbuilt): a held connection can
    // only point at a built one.
    TJobAction* BuiltConnectAction() const;
    TJobAction* BuiltDisconnectAction() const;

private:
    // Whether the stored connect record is of its own kind with the default
    // method.
    bool ConnectRecordIsDefault();

    // Opened once; every registry-backed member binds to it rather than
    // walking the key path again.
    TRegValHome JobKey;

public:
    // Members in their stored order.
    mutable TValueLock Lock;
    TRegVal<short> MajorVersion;
    TRegVal<short> MinorVersion;
    std::vector<std::unique_ptr<TJobAction>> Actions;

private:
    std::unique_ptr<TJobAction> ConnectAction;     // see GetConnectAction
    std::unique_ptr<TJobAction> DisconnectAction;  // see GetDisconnectAction

public:
    TJobAction* CurrentAction = nullptr;  // not owned
    const short Id;

private:
    // Set by LoadFromRegistry: an unbuilt slot is read from the record.
    bool SlotsStored = false;
    // The connect slot's stored method was found to be the default, so
    // OwnConnectAction leaves it unbuilt.
    bool DefaultConnectStored = false;

public:
    TRegValString Status;
    TRegValString Description;
    TRegVal<short> Period;
    TRegVal<short> Hour;
    TRegVal<short> Minute;
    TRegVal<short> Month;
    TRegVal<short> Date;
    TRegVal<short> Year;
    TRegVal<short> DOW;
    TRegVal<short> LastRunStatus;
    TRegVal<short> FltStartHour;
    TRegVal<short> FltStartMinute;
    TRegVal<short> FltStopHour;
    TRegVal<short> FltStopMinute;
    TRegVal<long> FltDOW;
    TRegValBool FltSun;
    TRegValBool FltMon;
    TRegValBool FltTues;
    TRegValBool FltWed;
    TRegValBool FltThur;
    TRegValBool FltFri;
    TRegValBool FltSat;
    TRegVal<long> Flags;
    TRegValBool EnablePW;
    TRegValBool HotList;
    TRegValBool Randomizer;
    TRegValBool StopOnFailure;
    std::string Password;
    bcl::TTime NextRun{0};
    bcl::TTime LastRun{0};

private:
    // job "<description>", as a failed save names it.
    std::string RecordName();
    void SaveRecord();
    void DeleteRecord();
    static void TimesChanged();
    TJob(short id, const std::string& keyPath, bcl::TTime now);
    // The slot, built (and read, for a loaded job) when still missing.
    TJobAction* Slot(std::unique_ptr<TJobAction>& slot, short kind, short id);
    std::unique_ptr<TJobAction> MakeSlot(short kind, short id);

    // Calls `found` on the top action with the id of `action`, else `deeper`
    // on every top action.
    void ForAction(TJobAction* action, void (TJobAction::*found)(const std::string&),
                   void (TJobAction::*deeper)(const std::string&, TJobAction*));

    // Runs of this job on the run stack (nested runs count).
    std::atomic<int> RunDepth{0};
};

// Program-wide state of runs. Runs happen on the UI thread; ConnectedByJob
// and JobRunning are also read by worker threads.
extern TJob* CurrentJob;
// The connection settings the open connection was made with (a job's
// connect action or the default connection) and the disconnect action of
// the job that made it; null when no connection is held.
extern TJobAction* ActiveConnection;
extern TJobAction* ActiveDisconnect;
extern std::atomic<unsigned char> ConnectedByJob;
// When the last run ended; 0: never hang up for idleness.
extern bcl::TTime IdleSince;
// Set while a job runs or a hang-up is in progress.
extern std::atomic<unsigned char> JobRunning;

// The stored layout version every save writes (1.16).
inline constexpr short JobMajorVersion = 1;
inline constexpr short JobMinorVersion = 16;
