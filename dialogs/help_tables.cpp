/*
 * Keeps the help file name that dialogs pass to WinHelp behind a mutex and answers help requests.
 * A Help button opens a topic or the contents. F1 over a control looks its id up in the dialog's
 * table and opens that row's context as a pop-up. A missing row or topic gives an error box and a
 * log line.
 */
#include "dialogs/help_tables.h"

#include "engine/report.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/winhelp.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

std::mutex helpFileLock;
std::string helpFile = "Quillan.hlp";

}  // namespace

void SetActionHelpFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(helpFileLock);
    helpFile = path;
}

std::string GetActionHelpFile() {
    std::lock_guard<std::mutex> guard(helpFileLock);
    // Returns a copy taken under the lock, so a concurrent SetActionHelpFile cannot change it
    // during the call.
    return helpFile;
}

std::string HelpTopicErrorText(int controlId, const std::string& module) {
    char head[160];
    // The id appears twice, in decimal and in hex: control 126 in module "jobdlg" gives "126
    // (jobdlg-7Eh)".
    std::snprintf(head, sizeof head, "The help topic for control %d (%s-%Xh) was not found.",
                  controlId, module.c_str(), static_cast<unsigned>(controlId));
    return std::string(head) +
           "  Please report this to Merrowind support (support@merrowind.example).";
}

bool ShowContextHelp(win32::HWND window, const THelpTable& table, int controlId,
                     const std::string& module) {
    for (const THelpEntry& entry : table) {
        if (entry.ControlId != controlId)
            continue;
        const std::string file = GetActionHelpFile();
        if (win32::WinHelp(window, file, win32::HELP_CONTEXTPOPUP, entry.Context))
            return true;
        // A help file that lacks the row's topic is as wrong as a missing
        // row; without any help file there is nothing to report.
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error))
            return true;
        // Only the first matching row is tried; a failed pop-up while the file exists falls
        // through to the error report.
        break;
    }
    const std::string text = HelpTopicErrorText(controlId, module);
    win32::MessageBox(window, text, HelpTopicErrorCaption, win32::MB_ICONHAND | win32::MB_HELP);
    WriteLogLine(text);
    return false;
}

void ShowHelpTopic(win32::HWND window, win32::DWORD context) {
    win32::WinHelp(window, GetActionHelpFile(), win32::HELP_CONTEXT, context);
}

void ShowActionHelpContents(win32::HWND window) {
    win32::WinHelp(window, GetActionHelpFile(), win32::HELP_CONTENTS, 0);
}

void ShowActionControlHelp(win32::HWND window, int controlId) {
    win32::WinHelp(window, GetActionHelpFile(), win32::HELP_CONTEXTPOPUP,
                   static_cast<std::uintptr_t>(controlId));
}
