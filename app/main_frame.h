#pragma once

#include "engine/main_link.h"
#include "platform/owl/decframe.h"
#include "platform/owl/popupmenu.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TQuillanDlgClient;

// Whether a hidden main window can come back through the program's tray
// icon: the icon is wanted and a tray host shows it.
bool TrayIconReachable();

// The main window: a decorated frame around the main client, with the tray
// icons and their menus. Its class name is what a second copy looks for.
class TSDIDecFrame : public owl::TDecoratedFrame {
public:
    TSDIDecFrame(owl::TWindow* parent, const char* title, TQuillanDlgClient* client,
                 bool trackMenuSelection = true, owl::TModule* module = nullptr);
    ~TSDIDecFrame() override;

    void SetupWindow() override;
    void CloseWindow(int retVal = 0) override;
    // A close request posted to the window: the program ends.
    void EvClose() override;
    void EvSize(owl::UINT sizeType, int width, int height) override;
    // The system commands of the main window (minimise and close).
    void EvSysCommand(owl::WPARAM command);
    // The Exit command: closes the program in order.
    void CmExit();

    void SetTrayIcon(int operation, int kind, const std::optional<std::string>& tip);
    owl::LRESULT EvTrayNotify(owl::WPARAM iconId, owl::LPARAM mouseMessage);
    void BuildHotListMenu();
    int BuildMailMenus();

    // The Help menu's commands (2001, 2002, 1169, 2009) go to the application.
    void SetHelpHandler(std::function<void(int command)> handler);

    TQuillanDlgClient* GetClient() const { return Client; }
    bool IsClosePending() const { return ClosePending; }

    owl::TPopupMenu TrayMenu;
    owl::TPopupMenu EmailProgramsMenu;
    owl::TPopupMenu HotListMenu;
    owl::TPopupMenu MailIconMenu;

private:
    // Closes by the Exit command once the run on the stack has returned.
    void CloseOnceUnwound();

    TQuillanDlgClient* Client;
    bool ClosePending = false;
    int MailCheckLines = 0;
};

// The link through which the engine reaches the main window; installed once
// the frame exists.
class TAppWindowLink : public TMainWindowLink {
public:
    explicit TAppWindowLink(TSDIDecFrame& frame) : Frame(frame) {}
    void SetStatusText(const std::string& text) override;
    void SetProgress(int percent) override;
    void SetErrorBarText(const std::string& line) override;
    void SetLogFailureText(const std::string& text) override;
    void UpdateTrayIcon(int operation, int kind, const std::optional<std::string>& tip) override;
    bool PostSetWallpaper() override;
    // On the UI thread, which alone creates and ends the statistics service.
    std::optional<std::string> GetCurrentInfoValue(const std::string& key) override;

private:
    TSDIDecFrame& Frame;
};
