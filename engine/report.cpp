#include "engine/report.h"

#include "engine/error_text.h"
#include "engine/main_link.h"
#include "engine/settings.h"
#include "platform/bcl/printable_text.h"
#include "platform/bcl/time.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/registry/registry.h"
#include "platform/win32/systime.h"
#include "platform/win32/window.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One whole line per write, and one writer at a time within the program.
std::mutex LogLock;
// The log name whose failure was last reported; empty while the log works.
std::string FailingLog;

// As many links as the kernel follows in one name.
constexpr int MaxLinks = 40;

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

class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : Fd(fd) {}
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    TDescriptor& operator=(TDescriptor&& other) noexcept {
        std::swap(Fd, other.Fd);
        return *this;
    }
    ~TDescriptor() {
        if (Fd >= 0)
            ::close(Fd);
    }
    int Get() const { return Fd; }
    int Release() { return std::exchange(Fd, -1); }

private:
    int Fd;
};

// Whether others may add names to the folder while its sticky bit keeps
// them from removing ours.
bool IsSharedFolder(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & (S_IWGRP | S_IWOTH));
}

// Opens the log for appending, or says why not. Each name is opened once,
// relative to its folder's descriptor, and judged by what was opened: in a
// shared folder another user's link is not followed and another user's file
// (unless it is the folder owner's) is not written; only a plain file is;
// a pipe or device never blocks the caller. The user's own links are
// followed a step at a time, each step judged the same way.
int OpenLog(const std::string& fileName, std::string& why) {
    TDescriptor base(AT_FDCWD);
    std::string name = fileName;
    for (int links = 0;; ++links) {
        const std::size_t slash = name.find_last_of('/');
        const std::string folderName = slash == std::string::npos ? "."
                                       : slash == 0               ? "/"
                                                                  : name.substr(0, slash);
        const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
        if (leaf.empty()) {
            why = "not a plain file";
            return -1;
        }
        TDescriptor folder(
            ::openat(base.Get(), folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat folderInfo {};
        if (folder.Get() < 0 || ::fstat(folder.Get(), &folderInfo) != 0) {
            why = win32::SystemErrorText(errno);
            return -1;
        }
        const bool shared = IsSharedFolder(folderInfo);
        TDescriptor file(::openat(
            folder.Get(), leaf.c_str(),
            O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (file.Get() >= 0) {
            struct stat info {};
            if (::fstat(file.Get(), &info) != 0) {
                why = win32::SystemErrorText(errno);
                return -1;
            }
            if (!S_ISREG(info.st_mode)) {
                why = "not a plain file";
                return -1;
            }
            if (shared && info.st_uid != ::geteuid() && info.st_uid != folderInfo.st_uid) {
                why = "another user's file in a shared folder";
                return -1;
            }
            return file.Release();
        }
        // A pipe nobody reads, or a device without its hardware.
        if (errno == ENXIO) {
            why = "not a plain file";
            return -1;
        }
        // A link: ELOOP, or EACCES from some kernels for a link to no file.
        const int openError = errno;
        if ((openError != ELOOP && openError != EACCES) || links == MaxLinks) {
            why = win32::SystemErrorText(openError);
            return -1;
        }
        TDescriptor link(::openat(folder.Get(), leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat linkInfo {};
        if (link.Get() < 0 || ::fstat(link.Get(), &linkInfo) != 0) {
            why = win32::SystemErrorText(errno);
            return -1;
        }
        if (!S_ISLNK(linkInfo.st_mode)) {
            if (openError == EACCES) {
                why = win32::SystemErrorText(openError);
                return -1;
            }
            continue;  // replaced meanwhile: look at what is there now
        }
        if (shared && linkInfo.st_uid != ::geteuid()) {
            why = "another user's link in a shared folder";
            return -1;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(link.Get(), "", target, sizeof target);
        if (length < 0 || static_cast<std::size_t>(length) == sizeof target) {
            why = win32::SystemErrorText(length < 0 ? errno : ENAMETOOLONG);
            return -1;
        }
        name.assign(target, static_cast<std::size_t>(length));
        base = std::move(folder);  // a relative target starts at the link's folder
    }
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

void WriteLogLine(const std::string& text) {
    const std::string fileName = AppSettings().LogFilename.Get();
    if (fileName.empty()) {
        std::lock_guard<std::mutex> guard(LogLock);
        FailingLog.clear();
        return;
    }
    const bcl::TTime now;
    const bcl::TDate date = now.Date();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d %02d:%02d:%02d ", date.Month(), date.DayOfMonth(),
                  now.Hour(), now.Minute(), now.Second());
    // A log line is one line whatever a job name or a server put in it.
    const std::string line = stamp + bcl::EscapeControlCharacters(text) + "\n";

    std::string failure;
    {
        std::lock_guard<std::mutex> guard(LogLock);
        std::string why;
        const TDescriptor log(OpenLog(fileName, why));
        if (log.Get() >= 0)
            why = AppendLine(log.Get(), line);
        if (why.empty()) {
            FailingLog.clear();
        } else if (FailingLog != fileName) {
            FailingLog = fileName;
            failure =
                "Cannot write the log file " + bcl::EscapeControlCharacters(fileName) + ": " + why;
        }
    }
    // Once per failure, not once per line; outside the lock, as the message
    // bar may wait for the UI thread, which may be logging too.
    if (!failure.empty()) {
        std::fprintf(stderr, "quillan: %s\n", failure.c_str());
        if (TMainWindowLink* link = GetMainWindowLink())
            link->SetErrorBarText(failure);
    }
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
