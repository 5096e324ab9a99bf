/*
 * Implements the main window's frame and the engine's link to it. The frame builds the tray menu
 * once, then answers each tray-icon click by rebuilding the hot-list and e-mail-program menus from
 * JobList, and routes minimise and close through the tray settings. A close is done in two passes:
 * while a run is on the client's stack, the first pass stops the run, refuses message boxes and
 * arms the client's RunUnwound to post CM_EXIT. That command comes back through CloseWindow once
 * the stack is clear, and this second pass runs the held disconnect, saves and removes both tray
 * icons. TAppWindowLink lets the engine reach the client, error bar and tray, and each of its
 * calls does nothing once the target window is gone.
 */
#include "app/main_frame.h"

#include "app/error_bar.h"
#include "app/gadgets.h"
#include "app/main_client.h"
#include "app/messages.h"
#include "app/program_names.h"
#include "app/program_state.h"
#include "app/statistics_thread.h"
#include "dialogs/help_path.h"
#include "dialogs/password_dialog.h"
#include "engine/closing.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "engine/report.h"
#include "engine/settings.h"
#include "platform/owl/appservices.h"
#include "platform/owl/gadgets.h"
#include "platform/owl/tray.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/window.h"
#include "resources/app_menus.h"
#include "resources/app_pictures.h"
#include "resources/ids.h"

namespace {

// The standard Windows mouse and move message numbers, compared against what the tray callback and
// the message table deliver.
constexpr owl::UINT WM_LBUTTONUP = 0x0202;
constexpr owl::UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr owl::UINT WM_RBUTTONUP = 0x0205;
constexpr owl::UINT WM_MOVE = 0x0003;
// Action types compared against GetType(): the two mail-check kinds give the mail icon's count
// lines, and the send/receive kind gives the e-mail program entries.
constexpr short TypePop3 = 5;
constexpr short TypeCServeMail = 22;
constexpr short TypeSendReceive = 7;

}  // namespace

TSDIDecFrame::TSDIDecFrame(owl::TWindow* parent, const char* title, TQuillanDlgClient* client,
                           bool trackMenuSelection, owl::TModule* module)
    : owl::TDecoratedFrame(parent, title, client, trackMenuSelection, module), Client(client) {
    SetClassName(MainWindowClassName);
    using owl::MF_GRAYED;
    using owl::MF_SEPARATOR;
    using owl::MF_STRING;
    // Each submenu starts with one greyed empty entry so it never shows blank. The Build methods
    // delete it by command when their table is empty, which is how they know it is there.
    const std::string empty = resources::LoadString(resources::CM_EMPTYITEM);
    HotListMenu.AppendMenu(MF_STRING | MF_GRAYED, resources::CM_EMPTYITEM, empty);
    EmailProgramsMenu.AppendMenu(MF_STRING | MF_GRAYED, resources::CM_EMPTYITEM, empty);
    // The separator has its own id so BuildMailMenus can delete it and append it again after the
    // program entries, keeping the count lines below it.
    MailIconMenu.AppendMenu(MF_SEPARATOR, resources::ID_MAILMENU_SEPARATOR);
    MailIconMenu.AppendMenu(MF_STRING | MF_GRAYED, resources::CM_EMPTYITEM, empty);
    TrayMenu.AppendMenu(MF_STRING, resources::CM_HELPABOUT, "&About...");
    TrayMenu.AppendMenu(MF_SEPARATOR, 0);
    // Starts checked, but EvTrayNotify sets the check from SchedulerEnabled before each show.
    TrayMenu.AppendMenu(MF_STRING | owl::MF_CHECKED, resources::CM_ENABLESCHEDULER,
                        "&Enable Scheduler");
    TrayMenu.AppendMenu(MF_SEPARATOR, 0);
    TrayMenu.AppendPopup(MF_STRING, HotListMenu, "Job Hot-List");
    TrayMenu.AppendPopup(MF_STRING, EmailProgramsMenu, "Run Email Programs");
    TrayMenu.AppendMenu(MF_SEPARATOR, 0);
    TrayMenu.AppendMenu(MF_STRING, resources::CM_STOPJOB, "&Stop Job");
    TrayMenu.AppendMenu(MF_STRING, resources::CM_DISCONNECT, "&Disconnect");
    TrayMenu.AppendMenu(MF_STRING, resources::CM_ABORTDISCONNECT, "A&bort Disconnection");
    TrayMenu.AppendMenu(MF_SEPARATOR, 0);
    TrayMenu.AppendMenu(MF_STRING, resources::CM_PROGRAMPROPERTIES, "&Properties");
    TrayMenu.AppendMenu(MF_STRING, resources::CM_DEFAULTCONNECTION,
                        "De&fault Connection Properties");
    TrayMenu.AppendMenu(MF_SEPARATOR, 0);
    TrayMenu.AppendMenu(MF_STRING, resources::CM_EXIT, "&Exit\tAlt+F4");

    // Tray clicks arrive here as WM_TRAYNOTIFY with the icon id in wParam and the mouse message in
    // lParam, posted by the callback given in SetTrayIcon.
    OnMessage(WM_TRAYNOTIFY, [this](owl::WPARAM w, owl::LPARAM l) { return EvTrayNotify(w, l); });
    // The default handling moves the window before the client stores its rectangle, so every move
    // is saved at once.
    OnMessage(WM_MOVE, [this](owl::WPARAM, owl::LPARAM) -> owl::LRESULT {
        DefaultProcessing();
        if (Client)
            Client->SaveWindowRect();
        return 0;
    });
    OnMessage(win32::WM_SYSCOMMAND, [this](owl::WPARAM w, owl::LPARAM) -> owl::LRESULT {
        EvSysCommand(w);
        return 0;
    });
    OnCommand(resources::CM_EXIT, [this] { CmExit(); });
    // Exit is always enabled, so the tray menu's enabler query never greys it.
    OnCommandEnable(resources::CM_EXIT, [](owl::TCommandEnabler& ce) { ce.Enable(true); });
}

TSDIDecFrame::~TSDIDecFrame() = default;

void TSDIDecFrame::SetupWindow() {
    owl::TDecoratedFrame::SetupWindow();
    ::UpdateTrayIcon(TrayAdd, TrayIconProgram, std::string());
}

void TSDIDecFrame::CmExit() {
    CloseWindow(0);
}

void TSDIDecFrame::SetHelpHandler(std::function<void(int command)> handler) {
    for (int id : {resources::CM_HELPCONTENTS, resources::CM_HELPUSING, resources::CM_HELPFAQ,
                   resources::CM_HELPABOUT}) {
        // The id is captured by value, so each of the four commands hands its own id to the shared
        // handler.
        OnCommand(id, [handler, id] { handler(id); });
        // Without its help file what would open it stays grey rather than do
        // nothing.
        const bool always = id == resources::CM_HELPABOUT;
        OnCommandEnable(id, [always](owl::TCommandEnabler& ce) {
            ce.Enable(always || HelpFileFound());
        });
    }
}

// During a run this is reached twice: the first call stops the run and arms CloseOnceUnwound, and
// the posted CM_EXIT calls CmExit, which comes back here with the stack clear.
void TSDIDecFrame::CloseWindow(int retVal) {
    // Never while a run is on the stack: stop it as Stop Job does, end every
    // wait it is in, and close once the run has unwound and saved.
    if (Client && Client->IsJobOnStack()) {
        Client->CmStopJob();
        // A box up now or raised while the run unwinds would hold the close.
        win32::RefuseMessageBoxes(true);
        AnnounceProgramClose();
        CloseOnceUnwound();
        return;
    }
    ClosePending = false;
    // The run has unwound: what the close itself does (a hang-up, its
    // question) is no wait to cut short.
    win32::RefuseMessageBoxes(false);
    ResetProgramClose();
    // The held disconnect action runs with the frame as its window, before the client saves. Both
    // connection pointers are cleared afterwards, so nothing still names the dropped connection.
    if (ActiveDisconnect) {
        TJobAction* disconnect = ActiveDisconnect;
        disconnect->Execute(this);
        ActiveConnection = nullptr;
        ActiveDisconnect = nullptr;
    }
    // The client saves and closes before the frame, and the tray icons go only after that.
    if (Client) {
        Client->SaveSettings();
        Client->CloseWindow(retVal);
    }
    ::UpdateTrayIcon(TrayDelete, TrayIconProgram, std::string());
    ::UpdateTrayIcon(TrayDelete, TrayIconMail, std::string());
    owl::TWindow::CloseWindow(retVal);
}

void TSDIDecFrame::EvClose() {
    // A close request posted to the window (Close Quillan Program) ends the
    // program; a run on the stack finishes its actions and saves first.
    if (Client && Client->IsJobOnStack()) {
        CloseOnceUnwound();
        return;
    }
    CloseWindow(0);
}

void TSDIDecFrame::CloseOnceUnwound() {
    // A second close request during the same run (Exit, then a posted close) arms RunUnwound only
    // once.
    if (ClosePending)
        return;
    ClosePending = true;
    owl::HWND self = GetHandle();
    // The closure holds the window handle, not the frame, and posts rather than closes, so the
    // close comes from the message loop after StartJob has returned.
    Client->RunUnwound = [self] {
        win32::PostMessage(self, win32::WM_COMMAND, resources::CM_EXIT, 0);
    };
}

void TSDIDecFrame::EvSize(owl::UINT sizeType, int width, int height) {
    owl::TDecoratedFrame::EvSize(sizeType, width, height);
    // Every minimise, however it is started, ends in the SC_MINIMIZE branch, so IsMinimum and the
    // hide-to-tray rule apply to it.
    if (sizeType == win32::SIZE_MINIMIZED)
        EvSysCommand(win32::SC_MINIMIZE);
}

bool TrayIconReachable() {
    return !AppSettings().NoTrayIcon.Get() && owl::TTrayService::Get().IsAvailable();
}

void TSDIDecFrame::EvSysCommand(owl::WPARAM command) {
    TAppSettings& s = AppSettings();
    // Without a tray icon to click a hidden window is out of reach: it goes
    // to the task bar instead.
    if (command == win32::SC_MINIMIZE) {
        s.IsMinimum.Set(true);
        if (Client)
            Client->SaveSettings();
        if (s.HideIcon.Get() && TrayIconReachable())
            ShowWindow(win32::SW_HIDE);
        return;
    }
    // The first close only hides the window (or minimises it when there is no reachable tray icon)
    // and sets IsMinimum. Only a close with IsMinimum already set ends the program. Restoring
    // through the tray clears IsMinimum, so the next close hides the window again.
    if (command == win32::SC_CLOSE) {
        if (!s.IsMinimum.Get()) {
            s.IsMinimum.Set(true);
            if (Client)
                Client->SaveSettings();
            ShowWindow(TrayIconReachable() ? win32::SW_HIDE : win32::SW_MINIMIZE);
            return;
        }
        CloseWindow(0);
    }
}

void TSDIDecFrame::SetTrayIcon(int operation, int kind, const std::optional<std::string>& tip) {
    owl::UINT id = kind == TrayIconMail ? TrayIdMail : TrayIdProgram;
    std::optional<std::string> text = tip;
    // An absent tip leaves the tip as it is. An empty one becomes the program title. A longer one
    // is cut to 63 characters, so an 80-character tip keeps its first 63.
    if (text) {
        if (text->empty())
            text = std::string(ProgramTitle);
        if (text->size() > 63)
            text->resize(63);
    }
    // The pointer points into the local copy, which lives until the tray call below returns.
    const std::string* tipPtr = text ? &*text : nullptr;
    owl::TTrayService& tray = owl::TTrayService::Get();
    // Drawn only where it is used: the program icon's modify keeps its picture.
    const bool withPicture = operation == TrayAdd || (operation == TrayModify && kind == TrayIconMail);
    owl::TPicture picture;
    if (withPicture)
        picture = LoadIconPicture(kind == TrayIconMail ? resources::IDI_MAIL : resources::IDI_TRAY);
    owl::HWND self = GetHandle();
    switch (operation) {
        case TrayAdd:
            // The callback captures the handle and posts, so clicks reach EvTrayNotify through the
            // frame's own message queue.
            tray.Add(id, &picture, tipPtr, [self](owl::UINT icon, owl::UINT mouse) {
                win32::PostMessage(self, WM_TRAYNOTIFY, icon, mouse);
            });
            break;
        case TrayModify:
            // The program icon keeps its picture; the mail icon gets its own back.
            tray.Modify(id, kind == TrayIconMail ? &picture : nullptr, tipPtr);
            break;
        case TrayDelete:
            tray.Delete(id);
            break;
        default:
            break;
    }
}

owl::LRESULT TSDIDecFrame::EvTrayNotify(owl::WPARAM iconId, owl::LPARAM mouseMessage) {
    TAppSettings& s = AppSettings();
    // With a stored password the window comes back only when the dialog returns OK and the typed
    // text matches exactly. A cancel or a mismatch returns without a word.
    if (iconId == TrayIdProgram && mouseMessage == WM_LBUTTONUP) {
        std::string stored = s.Password.Get();
        if (!stored.empty()) {
            std::string typed;
            if (RunPasswordDialog(this, typed) != win32::IDOK)
                return 0;
            if (typed != stored)
                return 0;
        }
        s.IsMinimum.Set(false);
        ShowWindow(win32::SW_SHOWNORMAL);
        SetForegroundWindow();
        return 0;
    }
    if (iconId == TrayIdProgram && mouseMessage == WM_RBUTTONUP) {
        // The menus are rebuilt on each right click so they list the jobs as they are now. The
        // enabler source asks the frame's EvCommandEnable for each item, and the chosen command
        // goes to the client, which passes commands it does not handle back to the frame.
        BuildHotListMenu();
        BuildMailMenus();
        TrayMenu.CheckMenuItem(resources::CM_ENABLESCHEDULER,
                               SchedulerEnabled ? owl::MF_CHECKED : owl::MF_UNCHECKED);
        TrayMenu.SetEnablerSource([this](int id, bool& enabled, int& check) {
            owl::TCommandEnabler ce(id, GetHandle());
            EvCommandEnable(ce);
            enabled = ce.GetEnabled();
            (void)check;
        });
        win32::POINT at = owl::GetCursorPosition();
        TrayMenu.TrackPopupMenu(owl::TPM_RIGHTBUTTON, at.x, at.y,
                                Client ? Client->GetHandle() : GetHandle());
        return 0;
    }
    if (iconId == TrayIdMail && mouseMessage == WM_LBUTTONDBLCLK) {
        ::UpdateTrayIcon(TrayModify, TrayIconMail, std::string());
        // BuildMailMenus returns the 1-based number of the first program with new mail. If the
        // second program has it, CM_MAILITEM_BASE + 2 is posted; with no new mail, n is 0 and the
        // base id itself is posted.
        int n = BuildMailMenus();
        win32::PostMessage(GetHandle(), win32::WM_COMMAND,
                           owl::WPARAM(resources::CM_MAILITEM_BASE + n), 0);
        return 0;
    }
    if (iconId == TrayIdMail && mouseMessage == WM_RBUTTONUP) {
        ::UpdateTrayIcon(TrayModify, TrayIconMail, std::string());
        BuildMailMenus();
        win32::POINT at = owl::GetCursorPosition();
        MailIconMenu.TrackPopupMenu(owl::TPM_RIGHTBUTTON, at.x, at.y,
                                    Client ? Client->GetHandle() : GetHandle());
    }
    return 0;
}

void TSDIDecFrame::BuildHotListMenu() {
    // Old entries are deleted by the ids they were given: the empty entry when the table was
    // empty, otherwise CM_HOTLIST_BASE + 1 to + k.
    std::size_t k = HotListTable.size();
    if (k == 0)
        HotListMenu.DeleteMenu(resources::CM_EMPTYITEM, owl::MF_BYCOMMAND);
    else
        for (std::size_t i = 1; i <= k; ++i)
            HotListMenu.DeleteMenu(int(resources::CM_HOTLIST_BASE + i), owl::MF_BYCOMMAND);
    HotListTable.clear();
    int n = 1;
    for (TJob* job : JobList) {
        if (!job->HotList.Get())
            continue;
        // Entry n carries CM_HOTLIST_BASE + n, and HotListTable[n - 1] holds its job id. With
        // three jobs of which the second and third are hot-listed, the entries get ids base+1 and
        // base+2. Position n - 1 matches entry n only because the empty entry was deleted first.
        HotListMenu.AppendMenu(owl::MF_STRING, resources::CM_HOTLIST_BASE + n,
                               job->GetDescription());
        HotListTable.push_back(std::uint16_t(job->GetId()));
        owl::TCommandEnabler ce(resources::CM_HOTLIST_BASE + n, GetHandle());
        EvCommandEnable(ce);
        HotListMenu.EnableMenuItem(
            n - 1, owl::MF_BYPOSITION | (ce.GetEnabled() ? owl::MF_ENABLED : owl::MF_GRAYED));
        ++n;
    }
    if (n == 1)
        HotListMenu.AppendMenu(owl::MF_STRING | owl::MF_GRAYED, resources::CM_EMPTYITEM,
                               resources::LoadString(resources::CM_EMPTYITEM));
}

// Both menus use the same command ids, so an entry picked from either opens the same program.
int TSDIDecFrame::BuildMailMenus() {
    std::size_t k = EmailProgramTable.size();
    if (k == 0) {
        EmailProgramsMenu.DeleteMenu(resources::CM_EMPTYITEM, owl::MF_BYCOMMAND);
        MailIconMenu.DeleteMenu(resources::CM_EMPTYITEM, owl::MF_BYCOMMAND);
    } else {
        for (std::size_t i = 1; i <= k; ++i) {
            EmailProgramsMenu.DeleteMenu(int(resources::CM_MAILITEM_BASE + i), owl::MF_BYCOMMAND);
            MailIconMenu.DeleteMenu(int(resources::CM_MAILITEM_BASE + i), owl::MF_BYCOMMAND);
        }
    }
    EmailProgramTable.clear();
    // Every count line carries CM_EMPTYITEM, so deleting that command MailCheckLines times removes
    // them all. The empty entry, when present, is deleted earlier, because deleting by command
    // takes the first match.
    MailIconMenu.DeleteMenu(resources::ID_MAILMENU_SEPARATOR, owl::MF_BYCOMMAND);
    for (int i = 0; i < MailCheckLines; ++i)
        MailIconMenu.DeleteMenu(resources::CM_EMPTYITEM, owl::MF_BYCOMMAND);
    MailCheckLines = 0;
    int n = 1, first = 0;
    for (TJob* job : JobList) {
        for (auto& action : job->Actions) {
            if (action->GetType() != TypeSendReceive)
                continue;
            // A send/receive action that is not a TEmailProgramAction is skipped and takes no
            // number.
            auto* email = dynamic_cast<TEmailProgramAction*>(action.get());
            if (!email)
                continue;
            const std::string text = email->GetPath() + " " + email->GetParameters();
            const bool newMail = email->GetNewMail();
            const int command = resources::CM_MAILITEM_BASE + n;
            owl::TCommandEnabler ce(command, GetHandle());
            EvCommandEnable(ce);
            const owl::UINT enabled = ce.GetEnabled() ? owl::MF_ENABLED : owl::MF_GRAYED;
            const owl::UINT check = newMail ? owl::MF_CHECKED : owl::MF_UNCHECKED;
            EmailProgramsMenu.AppendMenu(owl::MF_STRING | check | enabled, command, text);
            // Action id in the low 16 bits and job id in the high 16: job 3, action 7 gives (3 <<
            // 16) | 7 = 196615.
            EmailProgramTable.push_back(std::uint32_t(std::uint16_t(action->GetId())) |
                                        std::uint32_t(std::uint16_t(job->GetId())) << 16);
            if (newMail) {
                if (first == 0)
                    first = n;
                MailIconMenu.AppendMenu(owl::MF_STRING | check | enabled, command, text);
            }
            ++n;
        }
    }
    // n still 1 means no e-mail program was found, so both menus get the greyed empty entry back.
    if (n == 1) {
        const std::string empty = resources::LoadString(resources::CM_EMPTYITEM);
        EmailProgramsMenu.AppendMenu(owl::MF_STRING | owl::MF_GRAYED, resources::CM_EMPTYITEM,
                                     empty);
        MailIconMenu.AppendMenu(owl::MF_STRING | owl::MF_GRAYED, resources::CM_EMPTYITEM, empty);
    }
    MailIconMenu.AppendMenu(owl::MF_SEPARATOR, resources::ID_MAILMENU_SEPARATOR);
    for (TJob* job : JobList) {
        for (auto& action : job->Actions) {
            short type = action->GetType();
            if (type != TypePop3 && type != TypeCServeMail)
                continue;
            auto* mail = dynamic_cast<TMailCheckResult*>(action.get());
            if (!mail)
                continue;
            // The count lines are greyed and only inform; a tab splits mailbox and count, as in
            // "inbox\t3 Messages".
            char count[32];
            std::snprintf(count, sizeof count, "%d Messages", int(mail->GetMessages()));
            MailIconMenu.AppendMenu(owl::MF_STRING | owl::MF_GRAYED, resources::CM_EMPTYITEM,
                                    mail->GetMailbox() + "\t" + count);
            ++MailCheckLines;
        }
    }
    return first;
}

void TAppWindowLink::SetStatusText(const std::string& text) {
    // Nothing happens once the main client is gone or its window has been destroyed.
    if (TQuillanDlgClient* client = MainClient)
        if (client->IsWindow())
            client->SetStatusText(text);
}

void TAppWindowLink::SetProgress(int percent) {
    if (TQuillanDlgClient* client = MainClient)
        if (client->IsWindow())
            client->PostProgress(short(percent));
}

bool TAppWindowLink::PostSetWallpaper() {
    TQuillanDlgClient* client = MainClient;
    // False when there is no client, no window or the post fails, so the caller learns the
    // wallpaper change was not queued.
    return client && client->IsWindow() && client->PostMessage(WM_QL_SETWALLPAPER, 0, 0);
}

std::optional<std::string> TAppWindowLink::GetCurrentInfoValue(const std::string& key) {
    TQuillanDlgClient* client = MainClient;
    // Empty when there is no client or no statistics thread.
    TStatThread* stats = client ? client->GetStatThread() : nullptr;
    if (!stats)
        return std::nullopt;
    return stats->GetCurrentInfoValue(key);
}

void TAppWindowLink::SetErrorBarText(const std::string& line) {
    // The text is copied into the closure because it runs later on the UI thread, and ErrorBar is
    // checked there, so a line sent with no bar is dropped.
    win32::RunOnUiThread([line] {
        if (ErrorBar)
            ErrorBar->SetReportText(line);
    });
}

void TAppWindowLink::SetLogFailureText(const std::string& text) {
    win32::RunOnUiThread([text] {
        if (ErrorBar)
            ErrorBar->SetLogFailureText(text);
    });
}

void TAppWindowLink::UpdateTrayIcon(int operation, int kind,
                                    const std::optional<std::string>& tip) {
    // With NoTrayIcon set, no tray change of any kind is queued.
    if (AppSettings().NoTrayIcon.Get())
        return;
    TSDIDecFrame* frame = &Frame;
    // The tip is copied into the closure and the frame is checked on the UI thread, so a request
    // arriving after the window is destroyed does nothing.
    win32::RunOnUiThread([frame, operation, kind, tip] {
        if (frame->IsWindow())
            frame->SetTrayIcon(operation, kind, tip);
    });
}
