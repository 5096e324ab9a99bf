#pragma once

#include "platform/win32/types.h"

#include <cstdint>
#include <string>

class QWidget;

// The help window and the field pop-up that show the program's help file
// (help_file.h). UI thread only; WinHelp carries a call from another thread
// over to it.
namespace win32 {

enum class HelpPage { Contents, Using, Topic };

// Opens (or raises) the help window at a page of the file; false, showing
// nothing, when the file cannot be read or (for a topic) lacks the context.
bool ShowHelpPage(const std::string& helpFile, HelpPage page, std::uint32_t context = 0);
// A field's text in a pop-up below `anchor` (a control; the window when
// null); false, showing nothing, when the file lacks the context.
bool ShowHelpPopup(const std::string& helpFile, std::uint32_t context, QWidget* anchor);
// Closes the help window and any pop-up.
void CloseHelp();

// The control a help request is about, noted by whoever asks (F1 on the
// focused control, the help pointer on one); the pop-up shows below it.
void NoteHelpItem(HWND item);
HWND NotedHelpItem();

// For tests: the open help window (null when closed) with the title and the
// plain text of its page; the open pop-up (null when none) and its text.
QWidget* HelpWindow();
std::string HelpWindowPageText();
QWidget* HelpPopup();
std::string HelpPopupText();

}  // namespace win32
