#include "dialogs/help_path.h"

#include "platform/win32/winhelp.h"

std::string HelpFilePath;

void ShowHelpContents(win32::HWND window) {
    win32::WinHelp(window, HelpFilePath, win32::HELP_INDEX, 0);
}

void ShowControlHelpPopup(win32::HWND window, int controlId) {
    win32::WinHelp(window, HelpFilePath, win32::HELP_CONTEXTPOPUP, std::uintptr_t(controlId));
}
