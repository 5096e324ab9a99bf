#pragma once

#include <string>

namespace owl {
class TWindow;
}

class TJob;
class TJobAction;

// What the job run needs of the connect action kind (type 1) beyond
// TJobAction. The kind implements it beside its TJobAction base, so the
// engine reaches it by dynamic_cast without knowing the kind.
class TNetConnectSettings {
public:
    virtual ~TNetConnectSettings() = default;
    // 1 direct, 2 Dial-Up Networking, 3 CompuServe, 4 none, 5 the default.
    virtual short GetMethod() = 0;
    virtual void SetMethod(short method) = 0;
    // 1 for methods 1 and 2, 2 for 3, 4 for 4, 0 otherwise.
    virtual unsigned short GetConnectionMask() = 0;
    virtual std::string GetConnectionName() = 0;
    virtual bool GetUseExisting() = 0;
    virtual void SetUseExisting(bool useExisting) = 0;
    // The statistics exchange asks only for a connection that is up already.
    virtual void SetOnlyExisting(bool) {}
};

// What the end of a run reads of the mail-check kinds (types 5 and 22).
class TMailCheckResult {
public:
    virtual ~TMailCheckResult() = default;
    // Messages waiting as the last check found them, and the count before.
    virtual short GetMessages() = 0;
    virtual short GetPreviousMessages() = 0;
    virtual bool GetNotify() = 0;
    virtual short GetRunJobId() = 0;
    virtual std::string GetWaveFile() = 0;
    // The line of the mail icon's menu: "user@host" for POP3, the host for
    // CompuServe.
    virtual std::string GetMailbox() = 0;
};

// What the main window reads of a Send/Receive Email action (type 7), and
// how it opens the action's e-mail program for the user.
class TEmailProgramAction {
public:
    virtual ~TEmailProgramAction() = default;
    virtual std::string GetPath() const = 0;
    virtual std::string GetParameters() const = 0;
    // The last run found new mail that the user has not opened yet.
    virtual bool GetNewMail() const = 0;
    // Starts the program; NewMail is cleared when it starts, a failure is
    // reported.
    virtual void LaunchProgram() = 0;
};

// The main window's services to jobs: the application installs one host
// when its main client exists and removes it before the client goes; tests
// install a fake. Without a host a job has no dialog, uses its own
// connection settings for method 5, refreshes no tree and tells nobody of
// new mail.
class TJobHost {
public:
    virtual ~TJobHost() = default;
    // Runs the job properties dialog modally on the job; 1 (IDOK) when
    // the user confirmed and the dialog copied its controls into the job.
    virtual int EditJobProperties(owl::TWindow* parent, TJob& job) = 0;
    // The program-wide default connection (a connect action), or null.
    virtual TJobAction* GetDefaultConnection() = 0;
    // Re-applies the job's tree rows (text and images).
    virtual void UpdateJobNode(TJob& job, bool updateImages, bool updateText) = 0;
    // A run's mail checks found new mail: plays `waveFile` unless it is
    // empty, and shows the new-mail box when `showBox`.
    virtual void NotifyNewMail(const std::string& waveFile, bool showBox) = 0;
};

void SetJobHost(TJobHost* host);
TJobHost* GetJobHost();
