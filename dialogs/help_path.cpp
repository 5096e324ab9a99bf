/*
 * Builds the installed help file's path from the running program's location and checks that the
 * stored path names a regular file. It opens that file with WinHelp, either at its contents or as
 * a per-control pop-up.
 */
#include "dialogs/help_path.h"

#include "platform/win32/version.h"
#include "platform/win32/winhelp.h"

#include <filesystem>
#include <system_error>

std::string HelpFilePath;

std::string DefaultHelpFilePath() {
    char program[4096] = {};
    win32::GetModuleFileName(program, sizeof program);
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    return (folder.parent_path() / "share" / "quillan" / "quillan.help").string();
}

bool HelpFileFound() {
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing; it just gives
    // false.
    return !HelpFilePath.empty() && std::filesystem::is_regular_file(HelpFilePath, error);
}

void ShowHelpContents(win32::HWND window) {
    win32::WinHelp(window, HelpFilePath, win32::HELP_INDEX, 0);
}

void ShowControlHelpPopup(win32::HWND window, int controlId) {
    win32::WinHelp(window, HelpFilePath, win32::HELP_CONTEXTPOPUP, std::uintptr_t(controlId));
}
