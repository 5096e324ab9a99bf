/*
 * Runs the program's start-up, single-copy handling, main-window assembly and Help commands.
 * Construct reads and migrates the settings and may show a splash window. InitInstance then either
 * hands the command line's request to a running copy and quits, or listens for later copies and
 * runs the base start-up, which builds the window through InitMainWindow. EarlyRunRequest carries
 * a run request that arrives before the main client exists. StartingUp and CloseAtStartUp hold
 * back a termination signal until start-up has unwound, and TermInstance tears things down in a
 * fixed order.
 */
#include "app/application.h"

#include "actions/frame/action_frame.h"
#include "app/about_dialog.h"
#include "app/clock.h"
#include "app/command_line.h"
#include "app/error_bar.h"
#include "app/gadgets.h"
#include "app/main_client.h"
#include "app/main_frame.h"
#include "app/messages.h"
#include "app/program_names.h"
#include "app/program_state.h"
#include "app/second_copy_request.h"
#include "app/usage_report.h"
#include "dialogs/help_path.h"
#include "engine/main_link.h"
#include "engine/report.h"
#include "engine/scheduler.h"
#include "engine/settings.h"
#include "platform/bcl/printable_text.h"
#include "platform/owl/appservices.h"
#include "platform/owl/dialog.h"
#include "platform/owl/framewin.h"
#include "platform/owl/gadgets.h"
#include "platform/owl/gauge.h"
#include "platform/owl/splashwin.h"
#include "platform/owl/tray.h"
#include "platform/win32/help_viewer.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/registry/registry.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "resources/app_dialogs.h"
#include "resources/app_menus.h"
#include "resources/app_pictures.h"
#include "resources/app_version.h"
#include "resources/ids.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace {

// Passed as the tray notification's lParam, so a running copy treats a hand-over as a click on its
// tray icon.
constexpr owl::UINT WM_LBUTTONUP = 0x0202;

owl::TMenu& MainMenuObject() {
    // Menu 100, built once from its table; submenus live as long as it.
    static owl::TMenu menu;
    // Holds the submenu objects, since AppendPopup below is given only a reference to each one.
    static std::vector<std::unique_ptr<owl::TMenu>> popups;
    // An empty menu means it has not been built yet, so only the first call fills it from the
    // resource table.
    if (menu.GetMenuItemCount() == 0) {
        for (const resources::AppMenuItem& top : resources::MainMenu()) {
            auto popup = std::make_unique<owl::TMenu>();
            for (const resources::AppMenuItem& item : top.Items) {
                // An item with empty text becomes a separator, and any other item becomes a string
                // item that is checked when its table entry says so.
                if (item.Text.empty())
                    popup->AppendMenu(owl::MF_SEPARATOR, 0);
                else
                    popup->AppendMenu(owl::MF_STRING | (item.Checked ? owl::MF_CHECKED : 0),
                                      item.Id, item.Text);
            }
            menu.AppendPopup(owl::MF_STRING, *popup, top.Text);
            popups.push_back(std::move(popup));
        }
    }
    return menu;
}

}  // namespace

std::string ApplicationName() {
    return std::string(ProgramTitle) + " " + VersionTag;
}

// Both constructors differ only in how the base application is made; everything else they share is
// in Construct.
TQuillanApp::TQuillanApp(int& argc, char** argv, const TCommandLineRequest& request)
    : owl::TApplication(ApplicationName(), argc, argv), CommandLineRequest(request) {
    Construct();
}

TQuillanApp::TQuillanApp(const TCommandLineRequest& request)
    : owl::TApplication(ApplicationName()), CommandLineRequest(request) {
    Construct();
}

TQuillanApp::~TQuillanApp() {
    // The termination handler captures this, so it is removed first, before the object it calls
    // into goes away.
    owl::OnTerminateSignal(nullptr);
    QuitHelp();
    SetUsageCounter(nullptr);
    // These repeat TermInstance's steps, so they still happen when the object is destroyed without
    // TermInstance having run.
    InstanceServer.Close();
    SetMainWindowLink(nullptr);
}

void TQuillanApp::Construct() {
    HelpFilePath = DefaultHelpFilePath();
    HelpUsed = false;
    SetActionHelpFile(HelpFilePath);
    SetUsageCounter(CountUsage);
    owl::SetWindowClassName(MainWindowClassName);
    // The settings must be loaded before MigrateSettings and the NoSplash check below, because
    // both read AppSettings().
    InitAppSettings();
    MigrateSettings();
    resources::RegisterAppDialogResources();
    resources::DeclareProgramVersion();
    if (!AppSettings().NoSplash.Get()) {
        resources::AppBitmap b = resources::LoadAppBitmap(resources::IDB_SPLASH);
        owl::TPicture picture{b.Width, b.Height, std::move(b.Pixels)};
        SplashWnd = std::make_unique<owl::TSplashWindow>(picture, picture.Width,
                                                         picture.Height + 37, 14, 5000, "");
        SplashWnd->Create();
        SplashWnd->UpdateWindow();
        SplashWnd->SetStatusText("Initializing...");
        SplashWnd->SetGaugeValue(10);
    }
}

// Moves flags from old registry values under the application key into the current settings,
// deleting each old value so a later start does not read it again.
void TQuillanApp::MigrateSettings() {
    TAppSettings& s = AppSettings();
    short major = s.MajorVersion.Get();
    short minor = s.MinorVersion.Get();
    // The migration runs only when the stored major version is 0 or the minor version is at most
    // 9. For example, 0.12 and 2.3 migrate, while 1.10 returns here.
    if (!(major == 0 || minor <= 9))
        return;
    owl::TRegKey key(win32::HKEY_CLASSES_ROOT, AppKeyName);
    struct {
        const char* Name;
        TRegValBool* Bit;
    } old[] = {{"NoSplash", &s.NoSplash},         {"HideIcon", &s.HideIcon},
               {"IsMinimum", &s.IsMinimum},       {"LogAll", &s.LogAll},
               {"IgnoreErrors", &s.IgnoreErrors}, {"FTPDropBox", &s.FTPDropBox},
               {"ShowStatus", &s.ShowStatus}};
    for (auto& o : old) {
        owl::TRegValue value(key, o.Name);
        // A value that is not there leaves its bit as it is.
        if (!value.Exists())
            continue;
        // Any non-zero stored value counts as true.
        o.Bit->Set(win32::DWORD(value) != 0);
        value.Delete();
    }
}

// Null when there is no main window yet or it is not a TSDIDecFrame.
TSDIDecFrame* TQuillanApp::GetFrame() const {
    return dynamic_cast<TSDIDecFrame*>(GetMainWindow());
}

TQuillanDlgClient* TQuillanApp::GetClient() const {
    TSDIDecFrame* frame = GetFrame();
    return frame ? frame->GetClient() : nullptr;
}

owl::TSendResult HandOverToRunningCopy(const TCommandLineRequest& request, std::string* why) {
    // A Run request goes out as a run-by-name message carrying the job name. Every other kind,
    // None or Unregister, is sent as a tray-icon click that brings the running copy forward.
    return request.Kind == TCommandLineRequest::Run
               ? owl::SendToRunningCopy(MainWindowClassName, WM_QL_RUNJOBBYNAME, 0, 0,
                                        request.JobName, nullptr, owl::HandOverWaitMs, why)
               : owl::SendToRunningCopy(MainWindowClassName, WM_TRAYNOTIFY, TrayIdProgram,
                                        WM_LBUTTONUP, "", nullptr, owl::HandOverWaitMs, why);
}

void TQuillanApp::InitInstance() {
    // Applied before the hand-over, so a copy that ends at once still rewrites or removes the
    // shell registration.
    ApplyShellRegistration(CommandLineRequest);
    owl::TSendResult sent = HandOverToRunningCopy(CommandLineRequest);
    // Any result other than NoRunningCopy, including a failure, ends this copy.
    if (sent != owl::TSendResult::NoRunningCopy) {
        SecondCopy = true;
        if (SplashWnd)
            SplashWnd->Destroy();
        win32::PostQuitMessage(0);
        return;
    }
    // Kept until the main client exists; InitMainWindow passes it to the client's scheduler.
    if (CommandLineRequest.Kind == TCommandLineRequest::Run)
        EarlyRunRequest = CommandLineRequest.JobName;
    // From now on a second copy finds this one, also while the main window
    // is still being made (a first-run survey may be open): a run request
    // then waits for the scheduler.
    InstanceServer.Listen(
        MainWindowClassName,
        [this](owl::UINT msg, owl::WPARAM wParam, owl::LPARAM lParam, const std::string& text) {
            // An answered request goes to AnswerSecondCopy on the socket thread.
            return AnswerSecondCopy(ReadSecondCopyRequest(msg, wParam, lParam, text));
        },
        [](owl::UINT msg, owl::WPARAM wParam, owl::LPARAM lParam, const std::string& text) {
            // A request whose sender had already given up is only reported, never carried out.
            ReportDroppedRequest(ReadSecondCopyRequest(msg, wParam, lParam, text));
        });
    owl::OnTerminateSignal([this] {
        TSDIDecFrame* frame = GetFrame();
        // Once the frame is fully made, the ordinary exit path closes it.
        if (frame && frame->IsFlagSet(owl::wfFullyCreated)) {
            frame->CmExit();
            return;
        }
        // The frame is not fully made, but start-up is over, so the message loop is simply ended.
        if (!StartingUp) {
            win32::PostQuitMessage(0);
            return;
        }
        // Start-up is still on the stack (the survey, a box, the load): what
        // is up gives its refusing answer, nothing more shows, and the close
        // follows once start-up has unwound.
        CloseAtStartUp = true;
        // InitMainWindow keeps SW_HIDE as it is, so the window made later is never shown.
        nCmdShow = win32::SW_HIDE;
        win32::RefuseMessageBoxes(true);
        owl::RefuseModalDialogs(true);
    });
    // Sets up the main window; StartingUp stays true throughout, so a signal arriving meanwhile
    // only sets CloseAtStartUp.
    owl::TApplication::InitInstance();
    StartingUp = false;
    // A signal that came during start-up is acted on here, through the frame when one exists and
    // through the message loop otherwise.
    if (CloseAtStartUp) {
        TSDIDecFrame* frame = GetFrame();
        if (frame && frame->IsWindow())
            frame->CmExit();
        else
            win32::PostQuitMessage(0);
    }
}

owl::LRESULT TQuillanApp::AnswerSecondCopy(const TSecondCopyRequest& request) {
    switch (request.Kind) {
        // RunByName only posts work to the UI thread, so the socket thread never waits on the
        // window.
        case TSecondCopyRequest::RunByName:
            // A run request only queues the run, so it is answered at once
            // whatever the window is busy with.
            win32::PostToUiThread([this, name = request.JobName] { HandRunRequest(name); });
            return 0;
        case TSecondCopyRequest::ShowWindow: {
            // ShowWindow sends the tray click to this copy's own frame and waits for its answer;
            // without a frame the request is answered with 0 and nothing happens.
            owl::TFrameWindow* frame = GetMainWindow();
            if (frame && frame->IsWindow())
                return win32::SendMessage(frame->GetHandle(), WM_TRAYNOTIFY, TrayIdProgram,
                                          WM_LBUTTONUP);
            return 0;
        }
        case TSecondCopyRequest::Refused:
            break;
    }
    const std::string text = "Request of another copy refused: " + request.Reason;
    // The refusal is written to stderr at once, while the log line is written later on the UI
    // thread.
    std::fprintf(stderr, "quillan: %s\n", text.c_str());
    win32::PostToUiThread([text] { WriteLogLine(text); });
    return 0;
}

void TQuillanApp::ReportDroppedRequest(const TSecondCopyRequest& request) {
    const std::string text = (request.Kind == TSecondCopyRequest::RunByName
                                  ? "Run request for \"" + request.JobName + "\" dropped"
                                  : std::string("Request of another copy dropped")) +
                             ": the asking copy had given up on it";
    // stderr gets the text with control characters escaped, since the job name comes from another
    // process; the log gets the text as it is.
    std::fprintf(stderr, "quillan: %s\n", bcl::EscapeControlCharacters(text).c_str());
    win32::PostToUiThread([text] { WriteLogLine(text); });
}

// Called on the UI thread after a second copy's run request has been posted there.
void TQuillanApp::HandRunRequest(const std::string& name) {
    owl::TFrameWindow* frame = GetMainWindow();
    TQuillanDlgClient* client = GetClient();
    // With the frame up, a client that is a window runs the job now; without one the request is
    // dropped.
    if (frame && frame->IsWindow()) {
        // Without its client the frame has nowhere to take it.
        if (client && client->IsWindow())
            client->RunJobByName(name);
        return;
    }
    // The window is still being made: the scheduler serves it once it runs.
    if (client)
        client->GetScheduler().Requests.Ask(name);
    else
        EarlyRunRequest = name;
}

void TQuillanApp::InitMainWindow() {
    TAppSettings& s = AppSettings();
    // A minimized start hides the window only when the tray icon can be reached; otherwise it
    // shows minimized without taking focus.
    if (s.IsMinimum.Get())
        nCmdShow = s.HideIcon.Get() && TrayIconReachable() ? win32::SW_HIDE
                                                           : win32::SW_SHOWMINNOACTIVE;
    // Any other show value, such as a maximized start, becomes a normal window, while SW_HIDE set
    // by the termination handler survives.
    if (nCmdShow != win32::SW_HIDE && nCmdShow != win32::SW_SHOWMINNOACTIVE)
        nCmdShow = win32::SW_SHOWNORMAL;

    if (SplashWnd) {
        SplashWnd->SetStatusText("Loading Resources...");
        SplashWnd->SetGaugeValue(20);
    }
    // The client is given the splash window so it can report its own loading progress.
    auto* client =
        new TQuillanDlgClient(nullptr, resources::IDD_MAINCLIENT, nullptr, SplashWnd.get());
    if (EarlyRunRequest)
        client->GetScheduler().Requests.Ask(*std::exchange(EarlyRunRequest, std::nullopt));
    auto frame = std::make_unique<TSDIDecFrame>(nullptr, ApplicationName().c_str(), client, true);
    if (SplashWnd) {
        SplashWnd->SetStatusText("Setting Up Main Window...");
        SplashWnd->SetGaugeValue(90);
    }
    frame->AssignMenu(MainMenuObject());
    std::vector<std::pair<int, int>> keys;
    for (auto a : resources::MainAccelerators())
        keys.push_back({a.VirtualKey, a.Id});
    keys.push_back({0x70, resources::CM_HELPCONTENTS});  // F1: the help contents
    frame->SetAccelerators(keys);
    // These capture nothing and read StatusBar when called, so hints that arrive before the status
    // bar is made below are ignored.
    auto showHint = [](const std::string& hint) {
        if (StatusBar)
            StatusBar->SetHintText(hint);
    };
    auto endHint = [] {
        if (StatusBar)
            StatusBar->EndHintText();
    };
    frame->SetHintSource(resources::CommandHint, showHint, endHint);
    // Button gadgets use the same hint source, so tool buttons and menu commands show the same
    // status text.
    owl::SetButtonHintSource(resources::CommandHint, showHint, endHint);

    CreateToolBar(*frame);

    ErrorBar = new TErrorBar(frame.get(), owl::TBorderStyle::Recessed);
    ErrorBar->Insert(*new TClockGadget(owl::TBorderStyle::Recessed, true));
    ErrorBar->SetReportText("Last Error: NONE");
    frame->Insert(*ErrorBar, owl::TDecoratedFrame::Bottom);

    StatusBar = new owl::TStatusBar(frame.get(), owl::TBorderStyle::Recessed);
    StatusBar->SetText("Initializing System...");
    ProgressGauge = new owl::TGauge(StatusBar, "%d%%", 5, 0, 0, 150, 16, true, 8);
    // The range 0 to 100 matches the gauge's percent format.
    ProgressGauge->SetRange(0, 100);
    ProgressGauge->SetLed(4, 80);
    ProgressGauge->SetStep(1);
    ProgressGauge->SetValue(0);
    StatusBar->Insert(*new TFixControlGadget(*ProgressGauge, owl::TBorderStyle::Recessed));
    StatusBar->Insert(*new owl::TButtonGadget(LoadPicture(resources::CM_STOPJOBBUTTON),
                                              resources::CM_STOPJOBBUTTON));
    frame->Insert(*StatusBar, owl::TDecoratedFrame::Bottom);

    // Any id other than the three Help commands opens the About box.
    frame->SetHelpHandler([this](int id) {
        switch (id) {
            case resources::CM_HELPCONTENTS:
                CmHelpContents();
                break;
            case resources::CM_HELPUSING:
                CmHelpUsing();
                break;
            case resources::CM_HELPFAQ:
                CmHelpFAQ();
                break;
            default:
                CmAbout();
                break;
        }
    });
    // Records whether WinHelp opened, so QuitHelp knows how to close the viewer.
    frame->SetContextHelp([this, self = frame.get()](int id) {
        HelpUsed = win32::WinHelp(self->GetHandle(), HelpFilePath, win32::HELP_CONTEXT,
                                  std::uintptr_t(id)) != 0;
    });
    // The link is made from the frame while it is still held here; SetMainWindow then takes the
    // frame, whose pointer the context-help handler also holds.
    Link = std::make_unique<TAppWindowLink>(*frame);
    SetMainWindowLink(Link.get());
    SetMainWindow(std::move(frame));
    if (SplashWnd) {
        SplashWnd->SetStatusText("System Initialization Completed");
        SplashWnd->SetGaugeValue(100);
    }
}

void TQuillanApp::CreateToolBar(TSDIDecFrame& frame) {
    // Gadgets are inserted left to right in the order below, and the harbor docks the finished bar
    // at the top of the frame.
    Harbor = std::make_unique<owl::THarbor>(frame);
    auto* bar = new owl::TDockableControlBar(&frame, owl::TGadgetWindow::Horizontal);
    bar->SetFontPoints(10);
    bar->SetCaption("Toolbar");
    ToolBar = bar;
    auto button = [&](int id) { bar->Insert(*new owl::TButtonGadget(LoadPicture(id), id)); };
    bar->Insert(*new TNewButtonGadget(resources::CM_ENABLESCHEDULER, resources::CM_STOPJOB,
                                      resources::CM_ENABLESCHEDULER));
    bar->Insert(*new owl::TSeparatorGadget(6));
    for (int id : {resources::CM_RUNJOB, resources::CM_DISCONNECT, resources::CM_ABORTDISCONNECT,
                   resources::CM_CLEARALLSTATUS})
        button(id);
    bar->Insert(*new owl::TSeparatorGadget(6));
    for (int id : {resources::CM_PROGRAMPROPERTIES, resources::CM_DEFAULTCONNECTION})
        button(id);
    bar->Insert(*new owl::TSeparatorGadget(6));
    for (int id : {resources::CM_ADDJOB, resources::CM_ADDACTION, resources::CM_COPYJOB,
                   resources::CM_DELETE, resources::CM_PROPERTIES})
        button(id);
    bar->Insert(*new owl::TSeparatorGadget(6));
    button(resources::CM_EXIT);
    bar->Insert(*new owl::TSeparatorGadget(6));
    for (int id : {resources::CM_VERSIONBUTTON, resources::CM_MESSAGEBUTTON})
        button(id);
    bar->Insert(*new owl::TSeparatorGadget(12));
    button(resources::CM_HELPCONTENTS);
    Harbor->Insert(*bar, owl::TDecoratedFrame::Top);
}

int TQuillanApp::TermInstance(int status) {
    // Help and the instance server close first, so no second copy's request reaches a window that
    // is being torn down.
    QuitHelp();
    InstanceServer.Close();
    SetMainWindowLink(nullptr);
    owl::TTrayService::Get().Clear();
    // The client frees its jobs and saves while the settings still stand.
    SetMainWindow(nullptr);
    ExitAppSettings();
    return status;
}

void TQuillanApp::QuitHelp() {
    // A help window opened from here closes with the program; one a
    // dialog's Help opened goes too, since the viewer lives in this process.
    if (HelpUsed)
        win32::WinHelp(0, HelpFilePath, win32::HELP_QUIT, 0);
    else
        win32::CloseHelp();
    HelpUsed = false;
}

// Each Help command uses the frame as the parent when there is one, or 0 otherwise, and records
// whether WinHelp succeeded for QuitHelp.
void TQuillanApp::CmHelpContents() {
    HelpUsed = win32::WinHelp(GetFrame() ? GetFrame()->GetHandle() : 0, HelpFilePath,
                              win32::HELP_INDEX, 0) != 0;
}

void TQuillanApp::CmHelpUsing() {
    HelpUsed = win32::WinHelp(GetFrame() ? GetFrame()->GetHandle() : 0, HelpFilePath,
                              win32::HELP_HELPONHELP, 0) != 0;
}

void TQuillanApp::CmHelpFAQ() {
    HelpUsed = win32::WinHelp(GetFrame() ? GetFrame()->GetHandle() : 0, HelpFilePath,
                              win32::HELP_CONTEXT, 1169) != 0;
}

void TQuillanApp::CmAbout() {
    // Modal; the dialog lives on the stack until Execute returns.
    TQuillanAboutDlg dialog(GetMainWindow(), resources::IDD_ABOUT);
    dialog.Execute();
}
