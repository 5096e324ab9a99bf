#include "app/command_line.h"

#include "platform/bcl/cmdline.h"
#include "platform/win32/registry/registry.h"

#include <cstring>
#include <filesystem>

#include <strings.h>

namespace {

constexpr const char* AppKeyPath = "Software\\Merrowind\\Quillan.Application";

// Case-insensitive over the option's own length; longer than the keyword
// matches nothing, an empty option nothing.
bool MatchesOption(const bcl::TCmdLine& cmd, const char* keyword) {
    std::size_t n = cmd.TokenLen;
    if (n == 0 || n > std::strlen(keyword))
        return false;
    return strncasecmp(cmd.Token, keyword, n) == 0;
}

std::string ProgramFile() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("quillan") : path.string();
}

}  // namespace

TCommandLineRequest ReadCommandLine(const std::string& commandLine) {
    bcl::TCmdLine cmd(commandLine);
    cmd.NextToken();
    for (;;) {
        if (cmd.Kind == bcl::TCmdLine::Done)
            return {};
        if (cmd.Kind != bcl::TCmdLine::Option) {
            cmd.NextToken();
            continue;
        }
        if (MatchesOption(cmd, "unregister"))
            return {TCommandLineRequest::Unregister, {}};
        if (MatchesOption(cmd, "run")) {
            cmd.NextToken();
            if (cmd.Kind != bcl::TCmdLine::Value)
                continue;
            // The name runs to the end of the line, so it may hold blanks.
            std::string name(cmd.Token);
            if (!name.empty() && name.front() == '"')
                name.erase(0, 1);
            if (!name.empty() && name.back() == '"')
                name.pop_back();
            return {TCommandLineRequest::Run, name};
        }
        cmd.NextToken();
    }
}

void ApplyShellRegistration(const TCommandLineRequest& request) {
    if (request.Kind == TCommandLineRequest::Unregister)
        UnregisterShell();
    else
        RegisterShellIcon();
}

void RegisterShellIcon() {
    std::string value = ProgramFile() + ",1";
    win32::HKEY key = 0;
    std::string path = std::string(AppKeyPath) + "\\DefaultIcon";
    if (win32::RegCreateKey(win32::HKEY_CLASSES_ROOT, path.c_str(), &key) != win32::ERROR_SUCCESS)
        return;
    win32::RegSetValueEx(key, "", 0, win32::REG_SZ,
                         reinterpret_cast<const win32::BYTE*>(value.c_str()),
                         win32::DWORD(value.size()));
    win32::RegCloseKey(key);
}

void UnregisterShell() {
    win32::HKEY key = 0;
    if (win32::RegCreateKey(win32::HKEY_CLASSES_ROOT, AppKeyPath, &key) == win32::ERROR_SUCCESS) {
        win32::RegDeleteKey(key, "DefaultIcon");
        win32::RegCloseKey(key);
    }
    if (win32::RegCreateKey(win32::HKEY_CLASSES_ROOT, "Quillan.Document.1", &key) ==
        win32::ERROR_SUCCESS) {
        win32::RegDeleteKey(key, "DefaultIcon");
        win32::RegCloseKey(key);
    }
    // The key goes with its whole subtree: settings, jobs and queues.
    win32::RegDeleteKey(win32::HKEY_CLASSES_ROOT, AppKeyPath);
}

std::string JoinCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        std::string arg = argv[i];
        // The shell took the quotes off "-run:Job Name"; put them back so
        // the line reads as it was typed.
        // A launcher may pass the quotes on ('-run:"Job Name"'): then the
        // line already reads as typed.
        auto blank = arg.find(' ');
        if (blank != std::string::npos) {
            auto sep = arg.find_first_of(":=");
            if ((arg[0] == '-' || arg[0] == '/') && sep != std::string::npos && sep < blank) {
                if (arg[sep + 1] != '"')
                    arg = arg.substr(0, sep + 1) + '"' + arg.substr(sep + 1) + '"';
            } else if (arg[0] != '"') {
                arg = '"' + arg + '"';
            }
        }
        line += arg;
    }
    return line;
}
