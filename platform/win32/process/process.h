#pragma once

#include "platform/win32/messages.h"
#include "platform/win32/registry/registry.h"  // the shared error codes
#include "platform/win32/types.h"

#include <functional>
#include <string>
#include <vector>

// Starting other programs and asking after their end, as CreateProcess and
// GetExitCodeProcess do on the platform the system was designed on. The
// command line is split into words the way that platform's programs split
// theirs; no shell takes part. Calls are safe from any thread.
namespace win32 {

// A started process; 0 is none. Distinct from HWND on purpose.
struct HANDLE {
    std::uintptr_t Value = 0;

    explicit operator bool() const { return Value != 0; }
    friend bool operator==(HANDLE, HANDLE) = default;
};

constexpr DWORD STILL_ACTIVE = 259;

// Besides ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE and
// ERROR_INVALID_PARAMETER.
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_BAD_EXE_FORMAT = 193;
constexpr LONG ERROR_DIRECTORY = 267;

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;

// How the new program's first window should show (SW_ codes). X11 gives a starting
// program no such hint, so it is carried but not acted on.
struct STARTUPINFO {
    DWORD dwFlags = 0;
    WORD wShowWindow = 0;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;  // the same process: there is no separate thread handle
    DWORD dwProcessId = 0;
    DWORD dwThreadId = 0;
};

// This program's own startup information (no flags).
void GetStartupInfo(STARTUPINFO* info);

// Starts the program named by the first word of commandLine (applicationName
// is not supported and must be null). A name without a slash is searched in
// PATH; a relative path is taken from the current directory, not from
// currentDirectory. currentDirectory null or empty: the new program starts
// in this program's current directory. The environment is this program's.
// FALSE with GetLastError set on failure (2 program not found, 3 its folder
// not found, 5 not executable, 193 not a program, 267 no such directory).
BOOL CreateProcess(const char* applicationName, const char* commandLine, bool inheritHandles,
                   DWORD creationFlags, const char* currentDirectory,
                   const STARTUPINFO* startupInfo, PROCESS_INFORMATION* processInformation);

// STILL_ACTIVE while the process runs, then its exit code (a process ended
// by a signal gives 128 plus the signal number). FALSE for an unknown handle.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);

// Waits at most timeoutMs for the process to end: WAIT_OBJECT_0 or
// WAIT_TIMEOUT; WAIT_FAILED for an unknown handle.
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
DWORD WaitForSingleObject(HANDLE process, DWORD timeoutMs);

// Forgets the handle; a process still running is left running and reaped
// when it ends. Closing the thread handle of a pair closes nothing more.
BOOL CloseHandle(HANDLE handle);

// Gives the pages of freed memory back to the system, as trimming a
// process's working set does: freed blocks amid the heap stay resident
// otherwise.
void TrimWorkingSet();

// The last error of this thread's calls above.
DWORD GetLastError();
void SetLastError(DWORD error);

// The words of a command line: blanks and tabs separate words; double
// quotes group; 2n backslashes before a quote give n backslashes and the
// quote groups, 2n+1 give n backslashes and a literal quote; other
// backslashes stay. The first word ends at the first blank outside quotes,
// its backslashes kept as they are.
std::vector<std::string> CommandLineToArgv(const std::string& commandLine);

// Opens the URL through the desktop's URL handler (xdg-open, the URL its only
// argument; no shell). Above 31 once the handler has started; otherwise the
// error code (2: no handler installed), as WinExec answers.
UINT OpenUrl(const std::string& url);
// Test seam: receives the argv instead of starting it and gives the result.
using TUrlOpenHook = std::function<UINT(const std::vector<std::string>& argv)>;
TUrlOpenHook SetUrlOpenHook(TUrlOpenHook hook);

}  // namespace win32
