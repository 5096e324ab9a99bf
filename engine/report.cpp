#include "engine/report.h"

#include "engine/error_text.h"
#include "engine/main_link.h"
#include "engine/settings.h"
#include "platform/bcl/time.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/registry/registry.h"
#include "platform/win32/window.h"

#include <cstdio>
#include <mutex>

namespace {

// One whole line per write, and one writer at a time within the program.
std::mutex LogLock;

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

}  // namespace

void WriteLogLine(const std::string& text) {
    const std::string fileName = AppSettings().LogFilename.Get();
    if (fileName.empty()) {
        return;
    }
    const bcl::TTime now;
    const bcl::TDate date = now.Date();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d %02d:%02d:%02d ", date.Month(), date.DayOfMonth(),
                  now.Hour(), now.Minute(), now.Second());
    const std::string line = stamp + text + "\n";

    std::lock_guard<std::mutex> guard(LogLock);
    std::FILE* file = std::fopen(fileName.c_str(), "a");
    if (file == nullptr) {
        return;  // nowhere to report it
    }
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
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
