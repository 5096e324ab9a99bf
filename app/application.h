#pragma once

#include <memory>
#include <string>

#include "app/command_line.h"
#include "platform/owl/appinstance.h"
#include "platform/owl/applicat.h"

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
    TQuillanApp(int& argc, char** argv);
    // Uses the QApplication that exists (tests).
    TQuillanApp();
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

    // The command-line text (after the program name) this copy was started with.
    std::string CommandLine;

private:
    void Construct();
    // A second copy's request, on the instance socket's thread.
    owl::LRESULT AnswerSecondCopy(const TSecondCopyRequest& request);
    // A second copy's run request, on the UI thread.
    void HandRunRequest(const std::string& name);
    void MigrateSettings();
    void CreateToolBar(TSDIDecFrame& frame);
    void QuitHelp();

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
