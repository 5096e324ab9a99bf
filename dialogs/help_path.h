#pragma once

#include <string>

#include "platform/win32/types.h"

// The help file every help call of the program opens: the current directory
// at start-up and "Quillan.hlp". The application object sets it before any
// dialog can open.
extern std::string HelpFilePath;

// The plain help of the program's own dialogs: Help opens the contents of
// the help file, F1 over a control the pop-up whose context is its id.
void ShowHelpContents(win32::HWND window);
void ShowControlHelpPopup(win32::HWND window, int controlId);
