#include "engine/report.h"

#include "engine/error_text.h"
#include "engine/main_link.h"
#include "engine/settings.h"
#include "platform/bcl/printable_text.h"
#include "platform/bcl/time.h"
#include "platform/files/opener.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/registry/registry.h"
#include "platform/win32/systime.h"
#include "platform/win32/window.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace {

// One whole line per write, and one writer at a time within the program.
std::mutex LogLock;
// The log name whose failure was last reported; empty while the log works.
std::string FailingLog;

std::string FormatReportLine(const std::string& module, int line, const std::string& text) {
    return module + "(" + std::to_string(line) + ") " + text;
}

void ShowReport(const std::string& reportLine, unsigned char show) {
    if (TMainWindowLink* link = GetMainWindowLink()) {
        link->SetErrorBarText(reportLine);
    }
    if (show != 0 && !AppSettings().IgnoreErrors.Get()) {
        win32::MessageBox(win32::GetForegroundWindow(), reportLine, ProgramTitle, win32::MB_OK);
    }
}

// Why a name not from "/" cannot be the log's, a program started from a
// menu having no folder of the user's in mind and no shell to expand "~":
// with the full name the user most likely meant.
std::string FullNameNeeded(const std::string& fileName) {
    const std::size_t start = fileName.find_first_not_of(" \t");
    // Pasted with a blank in front, which the field does not show.
    if (start != std::string::npos && start > 0 && fileName[start] == '/')
        return "the name starts with a blank, before its \"/\"";
    std::string rest = start == std::string::npos ? std::string() : fileName.substr(start);
    if (!rest.empty() && rest.front() == '~') {
        const std::size_t slash = rest.find('/');
        rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    }
    if (rest.empty())
        rest = "quillan.log";
    const char* home = std::getenv("HOME");
    std::string folder = home && *home == '/' ? home : "/home/you";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // The home folder typed without its "/" names no folder within it.
    const bool homeTyped = folder != "/" && rest.rfind(folder.substr(1) + "/", 0) == 0;
    const std::string full = folder == "/" || homeTyped ? "/" + rest : folder + "/" + rest;
    return "give the full name, starting with \"/\", such as " + full;
}

// The log opened for appending, or -1 and why not. The one opener judges
// every part of the name: only a plain file is written, never another
// user's in a folder others may write, never through their link. The text
// names the log already, so a refusal of the log's own name says "it".
int OpenLog(const std::string& fileName, std::string& why) {
    if (fileName.front() != '/') {
        why = FullNameNeeded(fileName);
        return -1;
    }
    int error = 0;
    files::TRefusal refused;
    const int fd = files::OpenForAppending(fileName, error, why, &refused);
    if (fd >= 0)
        return fd;
    if (!refused.Part.empty())
        why = (refused.IsName ? "it" : bcl::EscapeControlCharacters(refused.Part)) + " " +
              refused.Reason;
    else if (why.empty())
        why = win32::SystemErrorText(error);
    return fd;
}

std::string LogFailureText(const std::string& fileName, const std::string& why) {
    return "Cannot write the log file " + bcl::EscapeControlCharacters(fileName) + ": " + why;
}

// Shows the log's state on the main window: the failure, or nothing.
void ShowLogFailure(const std::string& failure) {
    if (TMainWindowLink* link = GetMainWindowLink())
        link->SetLogFailureText(failure);
}

// The whole line in one write, so that O_APPEND keeps it whole among other
// writers; empty when it was written, else why not.
std::string AppendLine(int fd, const std::string& line) {
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written == static_cast<ssize_t>(line.size()))
        return {};
    if (written < 0)
        return win32::SystemErrorText(errno);
    // Cut short: the rest names the cause (a full disk, mostly).
    const std::size_t done = static_cast<std::size_t>(written);
    const ssize_t rest = ::write(fd, line.data() + done, line.size() - done);
    if (rest == static_cast<ssize_t>(line.size() - done))
        return {};
    return rest < 0 ? win32::SystemErrorText(errno) : "the line was cut short";
}

}  // namespace

std::string WriteLogLine(const std::string& text) {
    const std::string fileName = AppSettings().LogFilename.Get();
    if (fileName.empty()) {
        ForgetLogFailure();
        return {};
    }
    const bcl::TTime now;
    const bcl::TDate date = now.Date();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d %02d:%02d:%02d ", date.Month(), date.DayOfMonth(),
                  now.Hour(), now.Minute(), now.Second());
    // A log line is one line whatever a job name or a server put in it.
    const std::string line = stamp + bcl::EscapeControlCharacters(text) + "\n";

    std::string failure;
    bool newFailure = false;
    bool worksAgain = false;
    {
        std::lock_guard<std::mutex> guard(LogLock);
        std::string why;
        const files::TFd log(OpenLog(fileName, why));
        if (log)
            why = AppendLine(log.Get(), line);
        if (why.empty()) {
            worksAgain = !FailingLog.empty();
            FailingLog.clear();
        } else {
            failure = LogFailureText(fileName, why);
            newFailure = FailingLog != fileName;
            FailingLog = fileName;
        }
    }
    // Once per failure, not once per line; outside the lock, as the main
    // window may wait for the UI thread, which may be logging too.
    if (newFailure) {
        std::fprintf(stderr, "quillan: %s\n", failure.c_str());
        ShowLogFailure(failure);
    } else if (worksAgain) {
        ShowLogFailure({});
    }
    return failure;
}

std::string CheckLogFile(const std::string& fileName) {
    if (fileName.empty())
        return {};
    std::string why;
    const files::TFd log(OpenLog(fileName, why));
    return log ? std::string() : LogFailureText(fileName, why);
}

void ForgetLogFailure() {
    bool held = false;
    {
        std::lock_guard<std::mutex> guard(LogLock);
        held = !FailingLog.empty();
        FailingLog.clear();
    }
    if (held)
        ShowLogFailure({});
}

void LogIfEnabled(const std::string& text) {
    if (AppSettings().LogAll.Get()) {
        WriteLogLine(text);
    }
}

std::string WithCause(const std::string& text, const std::string& cause) {
    return cause.empty() ? text : text + " (" + cause + ")";
}

std::string ReportError(const std::string& module, int line, const std::string& text,
                        unsigned char show) {
    const std::string reportLine = FormatReportLine(module, line, text);
    WriteLogLine(reportLine);
    ShowReport(reportLine, show);
    return text;
}

std::string ReportErrorCode(const std::string& module, int line, std::int32_t code,
                            unsigned char show) {
    const std::string text = GetErrorText(code);
    const std::string reportLine = FormatReportLine(module, line, text);
    WriteLogLine(reportLine);
    ShowReport(reportLine, show);
    return text;
}

bool SaveOrReport(const std::string& module, int line, const std::string& what,
                  const std::function<void()>& save) {
    static thread_local int depth = 0;
    struct Nesting {
        Nesting() { ++depth; }
        ~Nesting() { --depth; }
    };
    const std::uint64_t failuresBefore = win32::RegistryWriteFailures();
    {
        Nesting nested;
        save();
    }
    if (win32::RegistryWriteFailures() == failuresBefore)
        return true;
    if (depth == 0) {
        const std::string text = "Unable to " + what + ": " + win32::RegistryLastError();
        std::fprintf(stderr, "quillan: %s\n", text.c_str());
        ReportError(module, line, text, 0);
    }
    return false;
}

void SetStatusText(const std::string& text) {
    if (text == "No errors...") {
        return;
    }
    if (TMainWindowLink* link = GetMainWindowLink()) {
        link->SetStatusText(text);
    }
}

void SetStatusTextFromCode(std::int32_t code) {
    SetStatusText(GetErrorText(code));
}

void SetProgress(short percent) {
    if (TMainWindowLink* link = GetMainWindowLink()) {
        link->SetProgress(percent);
    }
}

std::string FormatKeyPath(const std::string& parentKeyPath, short id) {
    char name[16];
    std::snprintf(name, sizeof name, "%X", static_cast<unsigned>(static_cast<std::int32_t>(id)));
    return parentKeyPath + "\\" + name;
}
