#pragma once

#include <string>

// The help file every help call of the program opens: the current directory
// at start-up and "Quillan.hlp". The application object sets it before any
// dialog can open.
extern std::string HelpFilePath;
