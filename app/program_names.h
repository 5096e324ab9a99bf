#pragma once

// The program's version tag and the main window's class name.
inline constexpr const char* VersionTag = "v1.0d4";
inline constexpr const char* MainWindowClassName = "Merrowind Quillan";
