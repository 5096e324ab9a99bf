#pragma once

// Private messages of the main window.
inline constexpr unsigned WM_QL_STATUSTEXT = 0x84D;
inline constexpr unsigned WM_QL_PROGRESS = 0x84E;
inline constexpr unsigned WM_QL_SAVEPERFORMANCE = 0x84F;
inline constexpr unsigned WM_QL_RUNJOB = 0x850;
inline constexpr unsigned WM_QL_DISCONNECT = 0x851;
inline constexpr unsigned WM_QL_RUNSTATUS = 0x852;
inline constexpr unsigned WM_QL_SETWALLPAPER = 0x853;
inline constexpr unsigned WM_QL_RUNJOBBYNAME = 0x854;
// Posted by worker threads: rebuild the job tree (on the UI thread).
inline constexpr unsigned WM_QL_REFRESHTREE = 0x855;
// The tray icons' callback message and ids.
inline constexpr unsigned WM_TRAYNOTIFY = 0x401;
inline constexpr unsigned TrayIdProgram = 1002;
inline constexpr unsigned TrayIdMail = 1003;
