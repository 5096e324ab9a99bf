/*
 * Runs the main window's client: it loads the jobs from the registry into a tree, registers a DDE
 * service, owns the worker threads and the scheduler, and keeps the program settings. Work from
 * other threads reaches the window thread through the WM_QL_ messages the constructor binds, and
 * each handler rechecks what it was given before using it. The global MainClient points at this
 * object from early in construction until the end of destruction, and the DDE callback and Frame()
 * find the client through it. SetupWindow finishes what the constructor cannot do before the
 * window exists, and arms the scheduler timer last. CloseWindow and the destructor take things
 * down in a fixed order: timer, job, threads, DDE, jobs, settings.
 */
#include "app/main_client.h"

#include "app/dropbox_dde.h"
#include "app/dropbox_thread.h"
#include "app/gadgets.h"
#include "app/icon_thread.h"
#include "app/job_commands.h"
#include "app/messages.h"
#include "app/program_commands.h"
#include "app/program_state.h"
#include "app/statistics_thread.h"
#include "app/usage_report.h"
#include "dialogs/survey_dialog.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/job_list.h"
#include "engine/main_link.h"
#include "engine/report.h"
#include "engine/scheduler.h"
#include "engine/settings.h"
#include "platform/dde/ddeml.h"
#include "platform/owl/applicat.h"
#include "platform/owl/appservices.h"
#include "platform/owl/decframe.h"
#include "platform/owl/dialog.h"
#include "platform/owl/gadgets.h"
#include "platform/owl/gauge.h"
#include "platform/owl/splashwin.h"
#include "platform/win32/process/process.h"
#include "platform/win32/process/wallpaper.h"
#include "platform/win32/registry/registry.h"
#include "platform/win32/windir.h"
#include "platform/win32/window.h"
#include "platform/winsock/winsock.h"
#include "resources/app_pictures.h"
#include "resources/ids.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ArmTimer sets this timer and CloseWindow kills it before anything else, so no scheduler tick
// comes during shutdown.
constexpr owl::UINT SchedulerTimerId = 1;
constexpr owl::UINT SchedulerIntervalMs = 100;

// Tree images: each normal picture is followed by its selected form.
constexpr int ImageFirstAnimation = 8;

// DDE calls back into a plain function, so this forwards to whichever client MainClient names;
// with no client it answers 0.
dde::HDDEDATA ServerCallback(owl::UINT type, owl::UINT format, dde::HCONV conv, dde::HSZ hsz1,
                          dde::HSZ hsz2, dde::HDDEDATA data, dde::ULONG_PTR data1,
                          dde::ULONG_PTR data2) {
    TQuillanDlgClient* client = MainClient;
    return client ? client->DdeCallback(type, format, conv, hsz1, hsz2, data, data1, data2) : 0;
}

// With no owner window, the box can still be shown while the main window is being built or after
// it is gone.
void MessageBoxNoOwner(const char* text) {
    win32::MessageBox(0, text, ProgramTitle, win32::MB_OK);
}

// Gives null when there is no client or when the client's parent is not a decorated frame, so
// callers must check before touching the menu.
owl::TDecoratedFrame* Frame() {
    TQuillanDlgClient* client = MainClient;
    return client ? dynamic_cast<owl::TDecoratedFrame*>(client->GetParent()) : nullptr;
}

}  // namespace

TQuillanDlgClient::TQuillanDlgClient(owl::TWindow* parent, int resId, owl::TModule* module,
                                     owl::TSplashWindow* splash)
    : owl::TWindow(parent, "Dialog Client", module), SplashWnd(splash) {
    Attr.Id = resId;
    // CreateJobAction may give null; the block below then does nothing.
    DefaultConnection = CreateJobAction(1, AppKeyName, 0);
    if (DefaultConnection) {
        std::lock_guard lock(DefaultConnection->Lock);
        DefaultConnection->Type = 1;
        // A job's method 5 means "use this one": this one cannot mean itself,
        // so until the user chooses, the network is simply there.
        if (auto* settings = dynamic_cast<TNetConnectSettings*>(DefaultConnection.get()))
            settings->SetMethod(1);
    }
    StatThread = std::make_unique<TStatThread>(this);
    DDEThread = std::make_unique<TDDEThread>(this);
    DropBoxThread = std::make_unique<TDropBoxThread>(this);
    IconThread = std::make_unique<TIconThread>();
    // So that ps -L and top -H tell the workers apart.
    StatThread->SetName("ql-statistics");
    DDEThread->SetName("ql-dde-register");
    DropBoxThread->SetName("ql-dropbox-in");
    IconThread->SetName("ql-tray-icon");
    Scheduler = std::make_unique<TScheduler>();
    // The scheduler slot reports when a job starts and ends; this turns the main tray icon's
    // animation on and off to match.
    Scheduler->Slot.OnRunning = [this](bool running) { SetAnimateMain(running); };
    // Set before LoadSettings and InitDde, so DDE callbacks that arrive during InitDde already
    // reach this object.
    MainClient = this;
    // The frame usually has no window yet, so placement and menu checks are skipped here;
    // SetupWindow loads again once they can apply. The counters are read only on this first load.
    LoadSettings();
    CountUsage(1);

    // Splash steps run 30, 40, 80; LoadJobs moves the gauge from 40 up toward 70 between them.
    Splash("Initializing DDE Conversation...", 30);
    InitDde();

    Splash("Loading Jobs...", 40);
    JobTree = std::make_unique<owl::TTreeWindow>();
    JobTree->OnSelChanged = [this](owl::TTreeNode node) { SelectNode(node); };
    // Item data packs the job id into the high 16 bits, the action id into bits 6 to 15, and the
    // child into the low 6 bits: 0x00030085 gives job 3, action 0x0080, child 5. The lambda gives
    // false only for a job node (job id set, action bits zero); the root and action nodes give
    // true.
    JobTree->OnBeginLabelEdit = [this](owl::TTreeNode node) {
        owl::TCriticalSection::Lock lock(Lock);
        std::uint32_t data = node.GetItemData();
        SelectedJobId = std::uint16_t(data >> 16);
        SelectedActionId = std::uint16_t(data & 0xFFC0);
        SelectedChildId = std::uint16_t(data & 0x3F);
        // Only a job's description can be edited.
        return !(SelectedJobId != 0 && SelectedActionId == 0);
    };
    // A null text means the edit was abandoned and nothing is stored. Otherwise the first job
    // whose low 16 id bits match gets the new description, and it is saved at once.
    JobTree->OnEndLabelEdit = [this](owl::TTreeNode node, const std::string* text) {
        owl::TCriticalSection::Lock lock(Lock);
        if (!text)
            return;
        std::uint16_t id = std::uint16_t(node.GetItemData() >> 16);
        for (TJob* job : JobList) {
            if (std::uint16_t(job->GetId()) != id)
                continue;
            job->Description.Set(*text);
            job->SaveToRegistry();
            return;
        }
    };
    JobTree->OnRButtonUp = [this](int x, int y) { EvRButtonUp(x, y); };
    // The jobs are loaded after the tree exists, but the tree is not filled until RefreshJobTree
    // in SetupWindow.
    LoadJobs();

    Splash("Loading Image List...", 80);
    resources::AppBitmap strip = resources::LoadAppBitmap(resources::IDB_TREEIMAGES);
    ImageList = std::make_unique<owl::TImageList>(
        owl::TPicture{strip.Width, strip.Height, std::move(strip.Pixels)}, resources::TreeImageSize,
        resources::TreeKeyColour);

    // Each handler runs on the window thread; workers send or post these messages instead of
    // touching the window themselves.
    OnMessage(WM_QL_STATUSTEXT,
              [this](owl::WPARAM w, owl::LPARAM l) { return EvStatusText(w, l); });
    OnMessage(WM_QL_PROGRESS, [this](owl::WPARAM w, owl::LPARAM l) { return EvProgress(w, l); });
    OnMessage(WM_QL_SAVEPERFORMANCE,
              [this](owl::WPARAM w, owl::LPARAM l) { return EvSavePerformance(w, l); });
    OnMessage(WM_QL_RUNJOB, [this](owl::WPARAM w, owl::LPARAM l) { return EvRunJob(w, l); });
    OnMessage(WM_QL_DISCONNECT,
              [this](owl::WPARAM w, owl::LPARAM l) { return EvDisconnect(w, l); });
    OnMessage(WM_QL_RUNSTATUS,
              [this](owl::WPARAM w, owl::LPARAM l) { return EvRefreshRunStatus(w, l); });
    OnMessage(WM_QL_SETWALLPAPER,
              [this](owl::WPARAM w, owl::LPARAM l) { return EvSetWallpaper(w, l); });
    OnMessage(WM_QL_REFRESHTREE, [this](owl::WPARAM, owl::LPARAM) {
        RefreshJobTree();
        return owl::LRESULT(0);
    });

    // Both stop commands share this test, so the menu item and the status-bar button are enabled
    // together while JobRunning is nonzero.
    auto stopEnabler = [](owl::TCommandEnabler& ce) { ce.Enable(JobRunning != 0); };
    OnCommand(resources::CM_STOPJOB, [this] { CmStopJob(); });
    OnCommand(resources::CM_STOPJOBBUTTON, [this] { CmStopJob(); });
    // Each time the menu item is asked, the status-bar button is asked again too, so both stay in
    // step.
    OnCommandEnable(resources::CM_STOPJOB, [stopEnabler](owl::TCommandEnabler& ce) {
        stopEnabler(ce);
        if (StatusBar)
            if (owl::TGadget* g = StatusBar->GadgetWithId(resources::CM_STOPJOBBUTTON))
                g->CommandEnable();
    });
    OnCommandEnable(resources::CM_STOPJOBBUTTON, stopEnabler);
    OnCommand(resources::CM_ENABLESCHEDULER, [this] { CmEnableScheduler(); });
    // Every ask of this enabler also refreshes the tray icon, so the icon follows SchedulerEnabled
    // without a separate notice.
    OnCommandEnable(resources::CM_ENABLESCHEDULER, [](owl::TCommandEnabler& ce) {
        ce.Enable(true);
        ce.SetCheck(SchedulerEnabled ? owl::TCommandEnabler::Checked
                                     : owl::TCommandEnabler::Unchecked);
        UpdateTrayIcon(TrayModify, TrayIconProgram, std::nullopt);
    });
    SetupJobCommands();
    SetupProgramCommands();
    OnCommand(resources::CM_DROPBOXENABLE, [this] { CmDropBoxEnable(); });
    OnCommandEnable(resources::CM_DROPBOXENABLE, [](owl::TCommandEnabler& ce) {
        ce.Enable(true);
        ce.SetCheck(AppSettings().FTPDropBox.Get() ? owl::TCommandEnabler::Checked
                                                   : owl::TCommandEnabler::Unchecked);
    });
    OnCommand(resources::CM_DROPBOXPROPERTIES, [this] { CmDropBoxProperties(); });
    SetupStatusCommands();
    SetupMailCommands();
    OnCommand(resources::CM_DISCONNECT, [this] { CmDisconnect(); });
    OnCommandEnable(resources::CM_DISCONNECT, [this](owl::TCommandEnabler& ce) { ce.Enable(CanDisconnect()); });
}

// Without a splash window, for instance once it has been closed, the progress steps are simply
// dropped.
void TQuillanDlgClient::Splash(const char* text, int gauge) {
    if (!SplashWnd)
        return;
    SplashWnd->SetStatusText(text);
    SplashWnd->SetGaugeValue(gauge);
}

// A failure is shown but start-up goes on; the string handle and name registration are then
// attempted with an instance of 0.
void TQuillanDlgClient::InitDde() {
    DdeInstance = 0;
    if (dde::DdeInitialize(&DdeInstance, &ServerCallback, dde::MF_ERRORS | dde::MF_CONV, 0) != 0) {
        MessageBoxNoOwner("DdeInitialize() Failed");
    }
    DdeServiceHandle = dde::DdeCreateStringHandle(DdeInstance, DdeServiceName, dde::CP_WINANSI);
    if (!dde::DdeNameService(DdeInstance, DdeServiceHandle, 0, dde::DNS_REGISTER))
        MessageBoxNoOwner("DdeNameService() Failed");
}

// The atomic exchange takes the browser conversation exactly once, so it is disconnected at most
// once even if another thread clears it at the same time. Unregistering the name comes before
// DdeUninitialize, which ends the instance.
void TQuillanDlgClient::ExitDde() {
    if (BrowserRegistered) {
        std::uintptr_t conv = BrowserConversation.exchange(0);
        BrowserRegistered = false;
        if (conv && !dde::DdeDisconnect(conv))
            MessageBoxNoOwner("DdeDisconnect() Failed");
    }
    if (!dde::DdeNameService(DdeInstance, 0, 0, dde::DNS_UNREGISTER))
        MessageBoxNoOwner("DdeNameService() Failed");
    if (!dde::DdeUninitialize(DdeInstance))
        MessageBoxNoOwner("DdeUninitialize() Failed");
    DdeInstance = 0;
}

// Each subkey of AppKeyName\Jobs under HKEY_CLASSES_ROOT is one job, named by its id in hex. With
// 3 subkeys the step is 10, and the gauge shows 40, 50 and 60. Jobs are allocated here and stay in
// JobList until the destructor deletes them.
void TQuillanDlgClient::LoadJobs() {
    std::string path = std::string(AppKeyName) + "\\Jobs";
    owl::TRegKey key(win32::HKEY_CLASSES_ROOT, path);
    if (!key.IsOpen())
        return;
    int n = int(key.GetSubkeyCount());
    double step = n > 0 ? 30.0 / n : 0, gauge = 40.0;
    for (int i = 0; i < n; ++i) {
        if (SplashWnd)
            SplashWnd->SetGaugeValue(int(gauge));
        gauge += step;
        std::string name;
        // A key that vanished since the count was taken ends the load.
        if (key.EnumKey(i, name) != win32::ERROR_SUCCESS)
            break;
        char* end = nullptr;
        // Example: "1A" gives 26. For "1A x" end stops at the space, so the key is skipped. For ""
        // end stays at the first character, which is the terminator; that is why empty is tested
        // separately.
        unsigned long value = std::strtoul(name.c_str(), &end, 16);
        if (name.empty() || *end != 0) {
            WriteLogLine("Skipped job key \"" + name + "\": not a job id");
            continue;
        }
        // Only the low 16 bits are kept, so "FFFF" becomes id -1.
        auto job = new TJob(short(value & 0xFFFF));
        job->LoadFromRegistry();
        JobList.push_back(job);
    }}

TQuillanDlgClient::~TQuillanDlgClient() {
    // Threads first, then the DDE service, then the jobs: nothing may use a
    // job once it is gone.
    bool hadThreads = IconThread || StatThread || DDEThread || DropBoxThread;
    // Stopping an already stopped set of threads does nothing, so this is harmless after
    // CloseWindow has run.
    StopThreads();
    ExitDde();
    // Only the client registered as host unregisters, so a second client being destroyed does not
    // cut off the live one.
    if (MainClient == this)
        SetJobHost(nullptr);
    // A job writes back what changed as it goes; one transaction for them
    // all, or a store of many jobs takes a commit per job to close.
    SaveOrReport("dlgclient", __LINE__, "save the jobs", [this] {
        // If no transaction can be begun, the jobs are still deleted, each one committing its own
        // writes.
        const bool batched = win32::RegBeginTransaction() == win32::ERROR_SUCCESS;
        for (TJob* job : JobList)
            delete job;
        if (batched)
            win32::RegEndTransaction(true);
    });
    // The pointers were deleted above; clearing the list keeps IsInJobList and the loops from
    // seeing them.
    JobList.clear();
    Started = false;
    // By now the frame is normally gone, so SaveSettings skips the placement and writes everything
    // else.
    SaveSettings();
    (void)hadThreads;
    // The tree is released before the image list it was given in SetupWindow.
    JobTree.reset();
    ImageList.reset();
    // Cleared last; DDE was already uninitialized above, so no callback can still arrive through
    // MainClient.
    if (MainClient == this)
        MainClient = nullptr;
}

void TQuillanDlgClient::SetupWindow() {
    SetStatusText("Running New-User Survey...");
    // Without a display nobody could answer (unless a hook does): the survey
    // then waits for a start on a desktop.
    owl::TApplication* app = owl::GetApplicationObject();
    // Setting an empty hook returns the one in place; putting it straight back reads the hook
    // without changing it.
    owl::TExecuteHook hook = owl::SetExecuteHook({});
    owl::SetExecuteHook(hook);
    bool answerable = !(app && app->IsHeadless()) || bool(hook);
    // The survey runs only while the stored answer is empty, and whatever the dialog leaves in
    // survey is stored, even if that is empty again.
    if (AppSettings().Survey01.Get().empty() && answerable) {
        std::string survey = AppSettings().Survey01.Get();
        RunSurveyDialog(GetParent() ? GetParent() : this, survey);
        AppSettings().Survey01.Set(survey);
    }
    SetStatusText("Setting up window...");
    // The base call creates the widget that the tree attaches to on the next lines, so this order
    // cannot change.
    owl::TWindow::SetupWindow();
    JobTree->SetImageList(ImageList.get());
    JobTree->AttachTo(GetWidget(), 4);
    // Jobs see this client as their host only once the tree they report into is attached.
    SetJobHost(this);

    // Each job's next run is worked out before the first tree refresh and before the timer is
    // armed.
    for (TJob* job : JobList)
        job->ComputeNextRun(true);
    RefreshJobTree();
    // The load read every job once: neither the store nor the heap need keep
    // what that read used.
    win32::RegistryReleaseMemory();
    win32::TrimWorkingSet();
    SetStatusText("Idle...");

    using owl::MF_SEPARATOR;
    using owl::MF_STRING;
    JobMenu.AppendMenu(MF_STRING, resources::CM_RUNJOB, "&Run Job");
    JobMenu.AppendMenu(MF_STRING, resources::CM_STOPJOB, "&Stop Job");
    JobMenu.AppendMenu(MF_SEPARATOR, 0);
    JobMenu.AppendMenu(MF_STRING, resources::CM_ADDJOB, "&Add Job\tIns");
    JobMenu.AppendMenu(MF_STRING, resources::CM_COPYJOB, "&Copy Job");
    JobMenu.AppendMenu(MF_STRING, resources::CM_DELETEJOB, "&Delete Job\tDel");
    JobMenu.AppendMenu(MF_SEPARATOR, 0);
    JobMenu.AppendMenu(MF_STRING, resources::CM_ADDACTION, "Add Ac&tion");
    JobMenu.AppendMenu(MF_SEPARATOR, 0);
    JobMenu.AppendMenu(MF_STRING, resources::CM_CLEARLASTSTATUS, "Clear Last Status");
    JobMenu.AppendMenu(MF_SEPARATOR, 0);
    JobMenu.AppendMenu(MF_STRING, resources::CM_PROPERTIES, "&Properties\tF3");
    ActionMenu.AppendMenu(MF_STRING, resources::CM_STOPJOB, "&Stop Job");
    ActionMenu.AppendMenu(MF_SEPARATOR, 0);
    ActionMenu.AppendMenu(MF_STRING, resources::CM_ADDJOB, "&Add Job\tIns");
    ActionMenu.AppendMenu(MF_SEPARATOR, 0);
    ActionMenu.AppendMenu(MF_STRING, resources::CM_ADDACTION, "Add Ac&tion");
    ActionMenu.AppendMenu(MF_STRING, resources::CM_DELETE, "De&lete Action\tDel");
    ActionMenu.AppendMenu(MF_SEPARATOR, 0);
    ActionMenu.AppendMenu(MF_STRING, resources::CM_CLEARLASTSTATUS, "Clear Last Status");
    ActionMenu.AppendMenu(MF_SEPARATOR, 0);
    ActionMenu.AppendMenu(MF_STRING, resources::CM_PROPERTIES, "&Properties\tF3");
    TreeMenu.AppendMenu(MF_STRING, resources::CM_STOPJOB, "&Stop Job");
    TreeMenu.AppendMenu(MF_SEPARATOR, 0);
    TreeMenu.AppendMenu(MF_STRING, resources::CM_ADDJOB, "&Add Job\tIns");
    TreeMenu.AppendMenu(MF_SEPARATOR, 0);
    TreeMenu.AppendMenu(MF_STRING, resources::CM_CLEARLASTSTATUS, "Clear Last Status");
    // Every item asks its command's enabler before the menu shows.
    for (owl::TPopupMenu* menu : {&JobMenu, &ActionMenu, &TreeMenu}) {
        // Asking through the frame first lets enablers bound on the frame answer as well as those
        // on this client. The check state is left as it is.
        menu->SetEnablerSource([this](int id, bool& enabled, int& check) {
            owl::TCommandEnabler ce(id, GetHandle());
            if (owl::TWindow* frame = GetParent())
                frame->EvCommandEnable(ce);
            else
                EvCommandEnable(ce);
            enabled = ce.GetEnabled();
            (void)check;
        });
    }

    // The frame window exists now, so this load applies the saved placement and menu checks. The
    // save right after writes version 1.16 at once.
    LoadSettings();
    SaveSettings();
    // Armed last, so the first scheduler tick finds the tree, the menus and the job host all
    // ready.
    ArmTimer();
}

void TQuillanDlgClient::ArmTimer() {
    SetTimer(SchedulerTimerId, SchedulerIntervalMs);
}

// The threads are moved into a local array, so the members are null from this point:
// CanDisconnect, SetAnimateMain and a second call all see no threads. Terminate is sent to all of
// them before any wait, so they wind down together. Each gets 1000 ms, then an unbounded wait
// after a log line.
void TQuillanDlgClient::StopThreads() {
    // Every worker's waits wake on the request; the wait then joins for real.
    // The Drop-Box workers also give up the boxes and dialogs they wait for
    // on this thread, which would otherwise wait for them.
    for (TKickedThread* t : {static_cast<TKickedThread*>(DDEThread.get()),
                             static_cast<TKickedThread*>(DropBoxThread.get())})
        if (t)
            t->Stop();
    if (StatThread)
        StatThread->Stop();
    std::unique_ptr<owl::TThread> threads[] = {std::move(StatThread), std::move(IconThread),
                                               std::move(DDEThread), std::move(DropBoxThread)};
    for (auto& t : threads)
        if (t)
            t->Terminate();
    for (auto& t : threads) {
        if (!t)
            continue;
        if (t->WaitForExit(1000) == win32::WAIT_TIMEOUT) {
            WriteLogLine("Waiting for a worker thread to end (over 1000 ms)");
            t->WaitForExit(win32::INFINITE);
        }
    }
    // Any exception from a thread's destructor is swallowed, so the remaining threads are still
    // released.
    for (auto& t : threads) {
        try {
            t.reset();
        } catch (...) {
        }
    }
}

// Order matters: timer off, running job cancelled, and the slot closed only if nothing is still on
// the stack; otherwise it is closed after the threads stop.
void TQuillanDlgClient::CloseWindow(int retVal) {
    KillTimer(SchedulerTimerId);
    CmStopJob();
    // No job starts from here on; a run still on the stack keeps the slot
    // until the workers are stopped.
    if (!IsJobOnStack())
        Scheduler->Slot.Close();
    if (ActiveDisconnect) {
        int answer = MessageBox("You are still connected.  Do you want to disconnect now?",
                                ProgramTitle, win32::MB_YESNO);
        if (answer == win32::IDYES) {
            // The connection fields are cleared before Execute, so the disconnect cannot be
            // offered or run a second time while it is under way.
            TJobAction* disconnect = ActiveDisconnect;
            ConnectedByJob = 0;
            ActiveConnection = nullptr;
            ActiveDisconnect = nullptr;
            disconnect->Execute(this);
        }
    }
    StopThreads();
    Scheduler->Slot.Close();
    owl::TWindow::CloseWindow(retVal);
}

// True while any listed job reports running, or while the open slot still holds a current job.
bool TQuillanDlgClient::IsJobOnStack() const {
    for (TJob* job : JobList)
        if (job->IsRunning())
            return true;
    return Scheduler->Slot.IsOpen() && Scheduler->Slot.GetCurrentJob() != nullptr;
}

// Does nothing unless JobRunning is set. Cancelling the current action and cancelling a blocking
// socket call are both needed to reach a job that is waiting in either one.
void TQuillanDlgClient::CmStopJob() {
    owl::TCriticalSection::Lock lock(Lock);
    if (!JobRunning)
        return;
    if (CurrentJob)
        CurrentJob->CancelCurrentAction();
    // A host-name look-up of the action may be what this thread waits in.
    winsock::WSACancelBlockingCall();
    if (StatusBar)
        if (owl::TGadget* g = StatusBar->GadgetWithId(resources::CM_STOPJOBBUTTON))
            g->CommandEnable();
}

void TQuillanDlgClient::CmEnableScheduler() {
    owl::TCriticalSection::Lock lock(Lock);
    // The flag is flipped under Lock; the toolbar glyph, the menu check and the tray icon are then
    // set from the new value.
    SchedulerEnabled = !SchedulerEnabled;
    if (ToolBar)
        if (auto* button = dynamic_cast<TNewButtonGadget*>(
                ToolBar->GadgetWithId(resources::CM_ENABLESCHEDULER)))
            button->SetGlyph(SchedulerEnabled);
    if (owl::TDecoratedFrame* frame = Frame())
        if (owl::TMenu* menu = frame->GetMenu())
            menu->CheckMenuItem(resources::CM_ENABLESCHEDULER,
                                SchedulerEnabled ? owl::MF_CHECKED : owl::MF_UNCHECKED);
    UpdateTrayIcon(TrayModify, TrayIconProgram, std::nullopt);
    CountUsage(2);
    // The icon thread is told to animate and then to stop, one right after the other.
    SetAnimateMain(true);
    SetAnimateMain(false);
    ShowPendingNotices(*this);
}

bool TQuillanDlgClient::CanDisconnect() const {
    // A running statistics exchange keeps the line until it ends; the
    // exchange has its own overall time limit, and the idle hang-up tries
    // again every 5 s meanwhile.
    return JobRunning == 0 && ActiveDisconnect != nullptr && IsDialUpConnected() &&
           !(StatThread && StatThread->IsBusy());
}

void TQuillanDlgClient::CmDisconnect() {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (CanDisconnect()) {
        // JobRunning is set during the disconnect, so CanDisconnect is false and the stop command
        // is enabled until the disconnect returns.
        JobRunning = 1;
        SetStatusText("Disconnecting...");
        TJobAction* disconnect = ActiveDisconnect;
        ConnectedByJob = 0;
        ActiveConnection = nullptr;
        ActiveDisconnect = nullptr;
        disconnect->Execute(this);
        SetStatusText("Idle...");
        JobRunning = 0;
    }
    ShowPendingNotices(*this);
}

// Does nothing once StopThreads has released the icon thread.
void TQuillanDlgClient::SetAnimateMain(bool animate) {
    if (auto* icons = dynamic_cast<TIconThread*>(IconThread.get()))
        icons->SetAnimateMain(animate);
}

void TQuillanDlgClient::SetAnimateMail(bool animate) {
    // When AnimateMailIcon is set, it takes the place of the icon thread's second icon.
    if (AnimateMailIcon) {
        AnimateMailIcon(animate);
        return;
    }
    if (auto* icons = dynamic_cast<TIconThread*>(IconThread.get()))
        icons->SetAnimateSecond(animate);
}

bool TQuillanDlgClient::IsInJobList(const TJob* job) const {
    for (TJob* j : JobList)
        if (j == job)
            return true;
    return false;
}

TJobAction* TQuillanDlgClient::GetDefaultConnection() {
    return DefaultConnection.get();
}

// ---- settings ----

void TQuillanDlgClient::LoadSettings() {
    // What is read depends on the stored version. 0.95 and up and any 1.x load the connection and
    // the placement; counters need 1.1 or later. A stored 1.0 skips the counters, and a major
    // version of 2 loads none of these.
    owl::TCriticalSection::Lock lock(Lock);
    TAppSettings& s = AppSettings();
    short major = s.MajorVersion.Get();
    short minor = s.MinorVersion.Get();
    bool connection = false, placement = false, counters = false;
    if (major == 0 && minor >= 95)
        connection = placement = true;
    if (major == 1)
        connection = placement = true, counters = minor >= 1;

    // There is no null check on DefaultConnection here, unlike in the constructor.
    if (connection)
        DefaultConnection->LoadFromRegistry(AppKeyName);
    if (StatThread && !CountersLoaded)
        StatThread->LoadCurrentInfo(AppKeyName);
    // The machine id is read only while it is still 0.
    if (MachineId == 0)
        LoadMachineId();
    owl::TDecoratedFrame* frame = dynamic_cast<owl::TDecoratedFrame*>(GetParent());
    if (placement) {
        // WinDX and WinDY hold the right and bottom edges, not a size, to match SaveSettings. The
        // fallback 100,100,751,513 is a 651 by 413 window.
        WindowRect = win32::RECT{s.WinX.Get(), s.WinY.Get(), s.WinDX.Get(), s.WinDY.Get()};
        // Kept only when it lies on today's screens: a fixed bound would let
        // through a place beyond a smaller or unplugged screen, where the
        // window is out of reach, and throw away a place on a wide one; a
        // rectangle of no size is no place either.
        win32::RECT area = owl::GetScreenArea();
        const win32::RECT& r = WindowRect;
        if (r.left < area.left || r.top < area.top || r.right > area.right ||
            r.bottom > area.bottom || r.right <= r.left || r.bottom <= r.top)
            WindowRect = win32::RECT{100, 100, 751, 513};
        if (frame && frame->IsWindow())
            frame->SetPlacement(WindowRect);
    }
    // The counters are read once per run: a second load would drop what
    // this run has counted so far.
    if (counters && !CountersLoaded) {
        // Marked loaded before parsing, so a bad record is not parsed again on a later load. A
        // good parse clears counters, which skips the reset below.
        CountersLoaded = true;
        if (ParsePerformanceRecord(s.Performance.Get()))
            counters = false;
    } else {
        counters = false;
    }
    // Only a failed parse gets here: the counters are zeroed, the report date is emptied, and the
    // interval comes from the statistics thread's "CSP" value, or 7 without that thread.
    if (counters) {
        UsageCounters.fill(0);
        NextReportDate = bcl::TDate();
        ReportInterval = StatThread ? std::uint16_t(StatThread->GetCurrentInfoInt("CSP")) : 7;
    }
    if (frame && frame->IsWindow())
        if (owl::TMenu* menu = frame->GetMenu()) {
            auto mark = [](bool on) { return on ? owl::MF_CHECKED : owl::MF_UNCHECKED; };
            menu->CheckMenuItem(resources::CM_HIDEWHENICON, mark(s.HideIcon.Get()));
            menu->CheckMenuItem(resources::CM_DROPBOXENABLE, mark(s.FTPDropBox.Get()));
            menu->CheckMenuItem(resources::CM_ENABLESCHEDULER, mark(SchedulerEnabled));
        }
}

void TQuillanDlgClient::SaveSettings() {
    // The version is always written as 1.16, so the next LoadSettings takes the 1.x path with
    // counters. Each value is flushed right after it is set, so the whole group reaches the store
    // inside one SaveOrReport.
    SaveOrReport("dlgclient", __LINE__, "save the program settings", [this] {
        owl::TCriticalSection::Lock lock(Lock);
        TAppSettings& s = AppSettings();
        s.MajorVersion.Set(1);
        s.MajorVersion.Flush();
        s.MinorVersion.Set(16);
        s.MinorVersion.Flush();
        for (TRegValBool* bit : {&s.NoSplash, &s.HideIcon, &s.IsMinimum, &s.LogAll, &s.IgnoreErrors,
                                 &s.FTPDropBox, &s.ShowStatus, &s.NoTrayIcon, &s.FlashMailIcon})
            bit->Flush();
        s.ConnTimeOut.Flush();
        s.JobSnooze.Flush();
        s.Randomizer.Flush();
        s.LogFilename.Flush();
        s.Survey01.Flush();
        s.Password.Flush();
        // Once the frame is gone its last placement is already stored.
        auto* frame = dynamic_cast<owl::TDecoratedFrame*>(GetParent());
        // The placement is saved only when the frame window exists and IsMinimum is off.
        if (!s.IsMinimum.Get() && frame && frame->IsWindow()) {
            win32::RECT r = frame->GetPlacement();
            {
                s.WinX.Set(short(r.left));
                s.WinY.Set(short(r.top));
                s.WinDX.Set(short(r.right));
                s.WinDY.Set(short(r.bottom));
                s.WinX.Flush();
                s.WinY.Flush();
                s.WinDX.Flush();
                s.WinDY.Flush();
            }
        }
        s.Performance.Set(FormatPerformanceRecord());
        s.Performance.Flush();
        // Flags the notices cleared would otherwise come back at the next start.
        if (StatThread)
            StatThread->SaveCurrentInfo(AppKeyName);
    });
}

// Skipped until Started is set, so size changes during set-up do not overwrite the stored
// placement.
void TQuillanDlgClient::SaveWindowRect() {
    TAppSettings& s = AppSettings();
    if (!Started || s.IsMinimum.Get())
        return;
    auto* frame = dynamic_cast<owl::TDecoratedFrame*>(GetParent());
    if (!frame || !frame->IsWindow())
        return;
    win32::RECT r = frame->GetPlacement();
    s.WinX.Set(short(r.left));
    s.WinX.Flush();
    s.WinY.Set(short(r.top));
    s.WinY.Flush();
    s.WinDX.Set(short(r.right));
    s.WinDX.Flush();
    s.WinDY.Set(short(r.bottom));
    s.WinDY.Flush();
}

// ---- messages ----

void TQuillanDlgClient::SetStatusText(const std::string& text) {
    // "No errors..." is never shown, so the previous status stays. Longer texts are cut to 511
    // characters.
    if (text == "No errors...")
        return;
    std::string copy = text.size() > 511 ? text.substr(0, 511) : text;
    // The handler gets a pointer into copy, which lives only until SendMessage returns.
    SendMessage(WM_QL_STATUSTEXT, 0, owl::LPARAM(copy.c_str()));
}

// The percent is widened through LPARAM so that its sign survives: -1 comes back as -1 in
// EvProgress.
void TQuillanDlgClient::PostProgress(short percent) {
    PostMessage(WM_QL_PROGRESS, owl::WPARAM(owl::LPARAM(percent)), 0);
}

owl::LRESULT TQuillanDlgClient::EvStatusText(owl::WPARAM, owl::LPARAM lParam) {
    { owl::TCriticalSection::Lock lock(Lock); }
    // A null pointer shows as an empty status text.
    std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
    if (StatusBar)
        StatusBar->SetText(text);
    UpdateTrayIcon(TrayModify, TrayIconProgram, text);
    return 0;
}

owl::LRESULT TQuillanDlgClient::EvProgress(owl::WPARAM wParam, owl::LPARAM) {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (ProgressGauge)
        ProgressGauge->SetValue(int(owl::LPARAM(wParam)));
    return 0;
}

// Writes the same performance record, survey answer and statistics info as SaveSettings, without
// the window and flag values.
owl::LRESULT TQuillanDlgClient::EvSavePerformance(owl::WPARAM, owl::LPARAM) {
    { owl::TCriticalSection::Lock lock(Lock); }
    TAppSettings& s = AppSettings();
    s.Performance.Set(FormatPerformanceRecord());
    s.Performance.Flush();
    s.Survey01.Flush();
    if (StatThread)
        StatThread->SaveCurrentInfo(AppKeyName);
    return 0;
}

owl::LRESULT TQuillanDlgClient::EvRunJob(owl::WPARAM, owl::LPARAM lParam) {
    { owl::TCriticalSection::Lock lock(Lock); }
    // The pointer came through a posted message, so it is checked against JobList before it is
    // dereferenced.
    auto* job = reinterpret_cast<TJob*>(lParam);
    // A job deleted since the request was posted is not run.
    if (!job || !IsInJobList(job))
        return 0;
    // The run under way answers a request for the same job: running it
    // again once it ends would run it twice for one request.
    if (Scheduler->Slot.IsRunning(job) || job->IsRunning()) {
        ReportIgnoredRunRequest("job \"" + job->GetDescription() + "\" is running now");
        return 0;
    }
    StartJob(job);
    return 0;
}

owl::LRESULT TQuillanDlgClient::EvDisconnect(owl::WPARAM, owl::LPARAM) {
    CmDisconnect();
    return 0;
}

owl::LRESULT TQuillanDlgClient::EvRefreshRunStatus(owl::WPARAM, owl::LPARAM) {
    // Returns at once when the slot is closed or holds no job.
    TJob* job = Scheduler->Slot.IsOpen() ? Scheduler->Slot.GetCurrentJob() : nullptr;
    if (!job)
        return 0;
    // When the running job changes, its animation starts again from frame 0.
    if (job != AnimatedJob) {
        AnimationFrame = 0;
        AnimatedJob = job;
    }
    owl::TTreeNode node = JobTreeNodes.JobNode(*job);
    TJobAction* action = nullptr;
    {
        std::lock_guard lock(job->Lock);
        action = job->CurrentAction;
    }
    if (!node)
        return 0;
    if (action) {
        // Frames 0 to 7 cycle; frame 3 gives image 14, with 15 for the selected form.
        int image = ImageFirstAnimation + 2 * AnimationFrame;
        node.SetImageIndex(image);
        node.SetSelectedImageIndex(image + 1);
        owl::TTreeNode actionNode = JobTreeNodes.ActionNode(*action);
        std::lock_guard lock(action->Lock);
        // An action whose Id is 0 keeps its image; only the job node animates.
        if (action->Id != 0) {
            actionNode.SetImageIndex(image);
            actionNode.SetSelectedImageIndex(image + 1);
        }
    }
    if (++AnimationFrame == 8)
        AnimationFrame = 0;
    return 0;
}

owl::LRESULT TQuillanDlgClient::EvSetWallpaper(owl::WPARAM, owl::LPARAM) {
    { owl::TCriticalSection::Lock lock(Lock); }
    // The bitmap is expected in the Windows directory; if setting it fails, the run only logs and
    // goes on.
    const std::string path = win32::GetWindowsDirectory() + "/quillan.bmp";
    if (!win32::SystemParametersInfo(win32::SPI_SETDESKWALLPAPER, 0, path.c_str(),
                                     win32::SPIF_UPDATEINIFILE))
        WriteLogLine("No way to set the desktop wallpaper was found: " + path +
                     " was not installed (QUILLAN_WALLPAPER_COMMAND can name a program for it)");
    return 0;
}

// The job is posted rather than run here, and EvRunJob checks again that it is still listed and
// not already running.
void TQuillanDlgClient::RunJobByName(const std::string& name) {
    { owl::TCriticalSection::Lock lock(Lock); }
    if (TJob* job = FindJobByName(name))
        PostMessage(WM_QL_RUNJOB, 0, owl::LPARAM(job));
    else
        ReportUnknownRunRequest(name);
}

void TQuillanDlgClient::ReportUnknownRunRequest(const std::string& name) {
    ReportIgnoredRunRequest("no job is named \"" + name + "\"");
}

// Each ignored request goes both to the log and to the status bar.
void TQuillanDlgClient::ReportIgnoredRunRequest(const std::string& why) {
    const std::string text = "Run request ignored: " + why;
    WriteLogLine(text);
    SetStatusText(text);
}

void TQuillanDlgClient::EvSize(owl::UINT sizeType, int width, int height) {
    owl::TWindow::EvSize(sizeType, width, height);
    // The placement is stored on every resize, but SaveWindowRect still returns early until
    // Started is set.
    SaveWindowRect();
}
