#pragma once

#include "platform/win32/types.h"

#include <string>

// The help file every help call of the program opens. The application object
// sets it before any dialog can open, to DefaultHelpFilePath().
extern std::string HelpFilePath;

// The help file installed with the program: share/quillan/quillan.help
// beside the folder of the program file (bin/), which the build tree holds
// in the same place, so an uninstalled build finds it too.
std::string DefaultHelpFilePath();
// Whether HelpFilePath names a file; the Help menu opens it only then.
bool HelpFileFound();

// The plain help of the program's own dialogs: Help opens the contents of
// the help file, F1 over a control the pop-up whose context is its id.
void ShowHelpContents(win32::HWND window);
void ShowControlHelpPopup(win32::HWND window, int controlId);
