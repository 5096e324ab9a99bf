#pragma once

#include "app/command_line.h"
#include "platform/owl/appinstance.h"
#include "platform/owl/applicat.h"

#include <memory>
#include <optional>
#include <string>

namespace owl {
class TSplashWindow;
class THarbor;
}  // namespace owl
class TSDIDecFrame;
class TAppWindowLink;
class TQuillanDlgClient;
struct TSecondCopyRequest;

// The application: start-up, single instance, the main window's assembly and
// the Help commands.
class TQuillanApp : public owl::TApplication {
public:
    // `request` is what the command line asks for, read by main.
    TQuillanApp(int& argc, char** argv, const TCommandLineRequest& request = {});
    // Uses the QApplication that exists (tests).
    explicit TQuillanApp(const TCommandLineRequest& request = {});
    ~TQuillanApp() override;

    void InitInstance() override;
    void InitMainWindow() override;
    int TermInstance(int status) override;

    // True when this copy handed its request to a running copy and ends.
    bool IsSecondCopy() const { return SecondCopy; }
    owl::TSplashWindow* GetSplash() const { return SplashWnd.get(); }
    TSDIDecFrame* GetFrame() const;
    TQuillanDlgClient* GetClient() const;

    void CmHelpContents();
    void CmHelpUsing();
    void CmHelpFAQ();
    void CmAbout();

private:
    void Construct();
    // A second copy's request, on the instance socket's thread.
    owl::LRESULT AnswerSecondCopy(const TSecondCopyRequest& request);
    // A request whose asking copy gave up before the hand-over was settled:
    // it is not handled, and the log says so.
    static void ReportDroppedRequest(const TSecondCopyRequest& request);
    // A second copy's run request, on the UI thread.
    void HandRunRequest(const std::string& name);
    void MigrateSettings();
    void CreateToolBar(TSDIDecFrame& frame);
    void QuitHelp();

    // What this copy was started for.
    const TCommandLineRequest CommandLineRequest;
    // A run request that came before the main client was made; the
    // client's scheduler takes it once it is.
    std::optional<std::string> EarlyRunRequest;
    bool HelpUsed = false;
    bool SecondCopy = false;
    // Until the main window is made and shown; a termination signal that
    // came meanwhile closes the program once it is.
    bool StartingUp = true;
    bool CloseAtStartUp = false;
    std::unique_ptr<owl::TSplashWindow> SplashWnd;
    std::unique_ptr<owl::THarbor> Harbor;
    std::unique_ptr<TAppWindowLink> Link;
    owl::TInstanceServer InstanceServer;
};

// Hands the command line's request to a running copy: its run request, or
// else a click on its tray icon (which brings it forward). On Failed, *why
// says what went wrong.
owl::TSendResult HandOverToRunningCopy(const TCommandLineRequest& request,
                                       std::string* why = nullptr);

// The application name: the title, a blank and the version tag.
std::string ApplicationName();
