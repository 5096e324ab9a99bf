#pragma once

#include "platform/win32/types.h"

#include <string>
#include <vector>

// The help file every dialog hands to the help viewer; the application sets
// it at start-up ("Quillan.hlp" until then).
void SetActionHelpFile(const std::string& path);
std::string GetActionHelpFile();

// One row of a properties dialog's help table.
struct THelpEntry {
    int ControlId;
    win32::DWORD Context;
};
using THelpTable = std::vector<THelpEntry>;

// Context help for a control (WM_HELP): the first row for the control id
// opens its context as a pop-up; without a row, or when the help file lacks
// the row's context, the "Help Topic Error" box (owned by `window`) names the
// control and `module`, and the same text is logged. Returns whether a row
// was found and shown (or there is no help file to show it from).
bool ShowContextHelp(win32::HWND window, const THelpTable& table, int controlId,
                     const std::string& module);
// "The help topic for control %d (%s-%Xh) was not found." and the request to
// report it.
std::string HelpTopicErrorText(int controlId, const std::string& module);
inline constexpr const char* HelpTopicErrorCaption = "Help Topic Error";
// The Help button of a properties dialog: the dialog's own topic.
void ShowHelpTopic(win32::HWND window, win32::DWORD context);
// The help of a dialog without a topic or table of its own: Help opens the
// help file's contents, F1 the pop-up whose context is the control id.
void ShowActionHelpContents(win32::HWND window);
void ShowActionControlHelp(win32::HWND window, int controlId);
