#pragma once

#include "app/job_tree_nodes.h"
#include "engine/job_host.h"
#include "platform/owl/popupmenu.h"
#include "platform/owl/thread.h"
#include "platform/owl/treewind.h"
#include "platform/owl/window.h"
#include "platform/win32/types.h"
#include "resources/ids.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace owl {
class TSplashWindow;
}
class TJob;
class TJobAction;
class TScheduler;
class TDDEThread;
class TDropBoxThread;

// The main client window: the job tree, its context menus, the default
// connection, the scheduler timer and the job slot. It is a plain window (not
// a dialog), so Enter and Escape never close it.
class TStatThread;
class TQuillanDlgClient : public owl::TWindow, public TJobHost {
public:
    // splash may be null; it receives the progress of the construction.
    TQuillanDlgClient(owl::TWindow* parent, int resId = resources::IDD_MAINCLIENT,
                      owl::TModule* module = nullptr, owl::TSplashWindow* splash = nullptr);
    ~TQuillanDlgClient() override;

    void SetupWindow() override;
    void CloseWindow(int retVal = 0) override;
    void EvTimer(owl::UINT timerId) override;
    void EvSize(owl::UINT sizeType, int width, int height) override;
    // A command the client has no handler for goes on to its frame (the
    // tray menu sends About and Exit here).
    bool EvCommand(owl::UINT id, owl::HWND hWndCtl, owl::UINT notifyCode) override;

    // Settings (the main window's share).
    void LoadSettings();
    void SaveSettings();
    void SaveWindowRect();

    // Status and progress from any thread.
    void SetStatusText(const std::string& text);
    void PostProgress(short percent);

    // The job tree.
    void RefreshJobTree();
    void FillJobTree(TJob* job);
    std::string FormatJobStatus(TJob* job);
    std::string FormatJobText(TJob* job);
    std::string JobNodeText(TJob* job) { return FormatJobText(job); }
    void EvTvnSelChanged(std::uint32_t itemData);
    void EvRButtonUp(int screenX, int screenY);

    // Runs and the job slot.
    void StartJob(TJob* job);
    void CmStopJob();
    void CmEnableScheduler();
    void CmRunJob();
    void CmDisconnect();
    // Disconnect's condition: no job runs, a job's connection is held and up,
    // and no statistics exchange runs over it.
    bool CanDisconnect() const;
    // The tray-icon animations: the program icon while a job runs, the mail
    // icon while mail is flashed (nothing without the thread).
    void SetAnimateMain(bool animate);
    void SetAnimateMail(bool animate);
    // Whether a job is on the run stack: a close then waits for it.
    bool IsJobOnStack() const;

    // Adding, editing, running and deleting jobs and actions (job_commands.cpp,
    // delete.cpp); SetupJobCommands enters them in the response table.
    void SetupJobCommands();
    void CmAddJob();
    void CmProperties();
    void CeProperties(owl::TCommandEnabler& ce);
    void CeRunJob(owl::TCommandEnabler& ce);
    void CmAddAction();
    void CeAddAction(owl::TCommandEnabler& ce);
    // 1 with a kind in `type`, 2 when none was chosen.
    int ChooseActionType(short category, unsigned short mask, int& type);
    void CmDelete();
    void CeDelete(owl::TCommandEnabler& ce);
    // A new job (Add Job, Copy Job) goes through its dialog: on OK it is
    // stored, scheduled, listed last and shown; otherwise its key goes.
    void AdoptNewJob(std::unique_ptr<TJob> job);
    void DeleteSelectedJob();
    // No job slot, or the job is being run (nested runs included).
    bool IsJobBusy(TJob* job);

    // The program's own settings, the default connection and Copy Job
    // (program_commands.cpp); SetupProgramCommands enters them in the response table.
    void SetupProgramCommands();
    void CmProgramProperties();
    void CmDefaultConnection();
    void CmCopyJob();
    void CeCopyJob(owl::TCommandEnabler& ce);
    // Shows or hides the tray icons as the settings now say.
    void ApplyTraySettings();

    // The Drop-Box: its commands, the DDE server's callback and the browser
    // conversation (dropbox_dde.cpp, dropbox_commands.cpp).
    void CmDropBoxEnable();
    void CmDropBoxProperties();
    std::uintptr_t DdeCallback(unsigned type, unsigned format, std::uintptr_t conv,
                               std::uintptr_t hsz1, std::uintptr_t hsz2, std::uintptr_t data,
                               std::uintptr_t data1, std::uintptr_t data2);
    void EndBrowserConversation();
    owl::DWORD GetDdeInstance() const { return DdeInstance; }
    TDDEThread* GetDDEThread() const { return DDEThread.get(); }
    owl::TThread* GetIconThread() const { return IconThread.get(); }
    TDropBoxThread* GetDropBoxThread() const { return DropBoxThread.get(); }
    // Written by the registration thread, read by the UI thread.
    std::atomic<std::uintptr_t> BrowserConversation{0};
    std::atomic<bool> BrowserRegistered{false};
    // Hide When Icon, Abort Disconnection, the tray's hot list and the
    // status commands (status_commands.cpp); SetupStatusCommands enters them in
    // the response table.
    void SetupStatusCommands();
    void CmHideWhenIcon();
    void CmAbortDisconnect();
    void CmHotListJob(int n);
    void CeHotListJob(owl::TCommandEnabler& ce);
    void CmShowLastStatus();
    void CmClearLastStatus();
    void CmClearAllStatus();
    // Sets the check mark of a command on the frame's menu bar.
    void CheckFrameMenuItem(int id, bool checked);
    // The version and message notices: each clears its flags, then shows
    // its dialog.
    void ShowVersionNotice();
    void ShowImportantMessage();
    void CeVersionMenu(owl::TCommandEnabler& ce);
    void CeVersionButton(owl::TCommandEnabler& ce);
    void CeMessageMenu(owl::TCommandEnabler& ce);
    void CeMessageButton(owl::TCommandEnabler& ce);
    // Makes the tool bar's button ask its enabler again (no tool bar: nothing).
    static void RequeryToolButton(int id);
    TStatThread* GetStatThread() const { return StatThread.get(); }

    // The tray's e-mail programs 11001 to 11030 (mail_commands.cpp).
    void SetupMailCommands();
    // Opens the e-mail program of entry n - 1 of EmailProgramTable.
    void CmEmailProgram(int n);
    // The mail icon shows while mail waits (a POP3 count above 0, or a
    // send/receive action's new mail) and flashes as the settings say; the
    // flashing is set only while mail waits unless `flashAlways` (after a
    // run, which also stops a flashing that has no reason left).
    void ShowMailIcon(bool flashAlways = false);

    // TJobHost
    int EditJobProperties(owl::TWindow* parent, TJob& job) override;
    TJobAction* GetDefaultConnection() override;
    void UpdateJobNode(TJob& job, bool updateImages, bool updateText) override;
    void NotifyNewMail(const std::string& waveFile, bool showBox) override;

    // Private messages.
    owl::LRESULT EvStatusText(owl::WPARAM, owl::LPARAM lParam);
    owl::LRESULT EvProgress(owl::WPARAM wParam, owl::LPARAM);
    owl::LRESULT EvSavePerformance(owl::WPARAM, owl::LPARAM);
    owl::LRESULT EvRunJob(owl::WPARAM, owl::LPARAM lParam);
    owl::LRESULT EvDisconnect(owl::WPARAM, owl::LPARAM);
    owl::LRESULT EvRefreshRunStatus(owl::WPARAM, owl::LPARAM);
    owl::LRESULT EvSetWallpaper(owl::WPARAM, owl::LPARAM);
    // A run request by name: the first job of that name runs through the
    // message loop; a name no job has is reported at once, and a request for
    // the job running now when its turn comes.
    void RunJobByName(const std::string& name);
    // A run request names no job: the log and the status line say so.
    void ReportUnknownRunRequest(const std::string& name);
    // A run request that is not run: the log and the status line say why.
    void ReportIgnoredRunRequest(const std::string& why);

    // Called once a run has returned from StartJob (a close waits for it).
    std::function<void()> RunUnwound;

    // State that commands, the frame and tests read.
    owl::TTreeWindow* GetJobTree() const { return JobTree.get(); }
    TScheduler& GetScheduler() const { return *Scheduler; }
    const TJobTreeNodes& GetJobTreeNodes() const { return JobTreeNodes; }
    bool IsStarted() const { return Started; }
    bool AreThreadsStarted() const { return ThreadsStarted; }
    const owl::TImageList* GetImageList() const { return ImageList.get(); }
    win32::RECT GetStoredRect() const { return WindowRect; }

    owl::TCriticalSection Lock;
    // The program-wide default connection: a connect action (type 1), or
    // none when no connect kind is registered.
    std::unique_ptr<TJobAction> DefaultConnection;
    std::uint16_t SelectedJobId = 0;
    std::uint16_t SelectedActionId = 0;
    std::uint16_t SelectedChildId = 0;
    std::uint32_t SelectedEntry = 0;  // Drop-Box entry number of the selected node
    TJob* SelectedJob = nullptr;
    TJobAction* SelectedAction = nullptr;
    TJobAction* SelectedChild = nullptr;
    owl::TPopupMenu JobMenu;
    owl::TPopupMenu ActionMenu;
    owl::TPopupMenu TreeMenu;

private:
    void LoadJobs();
    // Information has been received: the CurrentInfo table is not empty.
    bool HasCurrentInfo() const;
    // A job's nodes, appended to the tree without sorting; returns the job node.
    owl::TTreeNode AddJobNodes(TJob* job);
    void Splash(const char* text, int gauge);
    void SelectNode(const owl::TTreeNode& node);
    void ArmTimer();
    void IdleHangUp();
    void StopThreads();
    void FillEntries(TJob* job, TJobAction* action, owl::TTreeNode& node, bool disabled);
    unsigned short JobConnectionMask(TJob* job);
    bool IsInJobList(const TJob* job) const;
    void InitDde();
    void ExitDde();

    owl::TSplashWindow* SplashWnd;
    std::unique_ptr<owl::TTreeWindow> JobTree;
    TJobTreeNodes JobTreeNodes;
    std::unique_ptr<owl::TImageList> ImageList;
    bool Started = false;
    bool ThreadsStarted = false;
    bool CountersLoaded = false;
    win32::RECT WindowRect{};
    std::uintptr_t OpenUrl(const std::string& item);
    owl::DWORD DdeInstance = 0;
    std::uintptr_t DdeServiceHandle = 0;
    // The four worker objects.
    std::unique_ptr<owl::TThread> IconThread;
    std::unique_ptr<TStatThread> StatThread;
    std::unique_ptr<TDDEThread> DDEThread;
    std::unique_ptr<TDropBoxThread> DropBoxThread;
    // Due jobs, run requests and the job slot.
    std::unique_ptr<TScheduler> Scheduler;
    // Running-job animation.
    TJob* AnimatedJob = nullptr;
    short AnimationFrame = 0;
};
