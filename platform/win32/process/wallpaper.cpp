/*
 * Sets the desktop wallpaper by running the desktop's own tools in the background.
 * SystemParametersInfo checks the request and lets PlanWallpaper choose argument lists from an
 * override variable, the current desktop's name and the tools found on PATH. A detached thread
 * runs the plan through RunPlan, and RunProgram gives each program at most ProgramTimeOut before
 * killing it. For Xfce, RunPlan first captures a property listing and builds the real commands
 * from it with XfceLastImageCommands. When all are done, the hook set by SetWallpaperDoneHook, if
 * any, receives the number of programs started.
 */
#include "platform/win32/process/wallpaper.h"

#include "platform/win32/process/childwait.h"
#include "platform/win32/process/process.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace win32 {

namespace {

// A desktop's program that hangs must not keep its worker forever.
constexpr auto ProgramTimeOut = std::chrono::seconds(30);
constexpr const char* XfceChannel = "xfce4-desktop";

// Guards doneHook, which the worker thread reads and SetWallpaperDoneHook replaces.
std::mutex hookLock;
TWallpaperDoneHook doneHook;

std::string Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// True when any colon-separated entry of desktops, lowercased, equals one of names exactly; names
// must be lowercase, so "ubuntu:GNOME" matches "gnome".
bool Names(const std::string& desktops, std::initializer_list<const char*> names) {
    std::stringstream list(Lower(desktops));
    std::string desktop;
    while (std::getline(list, desktop, ':'))
        for (const char* name : names)
            if (desktop == name)
                return true;
    return false;
}

std::string FileUri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

bool OnPath(const std::string& name) {
    const char* variable = std::getenv("PATH");
    std::stringstream dirs(variable ? variable : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry between colons stands for the current directory; a match must be a
        // regular, executable file.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Runs one program to its end (killed after the time-out); its output is
// kept when asked for, else dropped.
bool RunProgram(const TArgv& argv, std::string* output) {
    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the child except where dup2 places the write end on
    // its standard output.
    if (output && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard input is /dev/null, so a tool that asks a question reads end of file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // The mask attribute is taken while signals is still empty: the child blocks nothing, and only
    // the default set gets the signals listed below.
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD})
        sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH itself, so the first word needs no lookup here.
    const int failed = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // This process's copy of the write end must be closed, or read would never see end of file
    // after the child exits.
    if (output)
        ::close(pipeFds[1]);
    if (failed != 0) {
        if (output)
            ::close(pipeFds[0]);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + ProgramTimeOut;
    if (output) {
        char block[4096];
        // A listing is small; more than this is no listing.
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Reading stops at 1 MiB, at the deadline, or at end of file or a read error; after
            // the read end is closed, further writes by the child raise SIGPIPE, whose default
            // action ends it.
            if (output->size() >= (1u << 20) || left.count() <= 0)
                break;
            pollfd ready{pipeFds[0], POLLIN, 0};
            // A poll time-out goes back to the top, where the spent deadline ends the loop.
            if (::poll(&ready, 1, int(left.count())) == 0)
                continue;
            const ssize_t n = ::read(pipeFds[0], block, sizeof block);
            if (n <= 0)
                break;
            output->append(block, std::size_t(n));
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    // Reading and waiting share one deadline, so a whole run stays within ProgramTimeOut. Success
    // means a normal exit with status 0; after a time-out the child is killed and reaped with a
    // blocking wait.
    switch (WaitChildUntil(pid, deadline, &status)) {
        case TChildWait::Ended:
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        case TChildWait::Failed:
            return false;
        case TChildWait::TimedOut:
            break;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

void RunPlan(TWallpaperPlan plan, std::string path) {
    pthread_setname_np(pthread_self(), "ql-wallpaper");
    // Counts the programs started, including the listing.
    int run = 0;
    std::vector<TArgv> commands = plan.Commands;
    if (plan.ListsXfceProperties && !commands.empty()) {
        std::string listing;
        ++run;
        // For Xfce the plan holds only the listing, whose output replaces the commands. A failed
        // listing runs nothing more, so the hook gets 1; a listing with two matching properties
        // gives 3.
        if (RunProgram(commands.front(), &listing))
            commands = XfceLastImageCommands(listing, path);
        else
            commands.clear();
    }
    for (const TArgv& argv : commands) {
        ++run;
        RunProgram(argv, nullptr);
    }
    TWallpaperDoneHook hook;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        // Copied under the lock and called outside it, so a hook may itself call
        // SetWallpaperDoneHook.
        hook = doneHook;
    }
    if (hook)
        hook(run);
}

}  // namespace

TWallpaperPlan PlanWallpaper(const std::string& path, const std::string& commandVariable,
                             const std::string& currentDesktop,
                             const std::function<bool(const std::string&)>& installed) {
    TWallpaperPlan plan;
    // A set command variable wins over any desktop: it becomes the program, run with the path as
    // its only argument and no shell.
    if (!commandVariable.empty()) {
        plan.Commands.push_back({commandVariable, path});
        return plan;
    }
    const std::string uri = FileUri(path);
    // The first branch whose desktop matches and whose tool is installed wins; a matching desktop
    // without its tool falls through to later branches and finally to feh or xwallpaper. With no
    // match the plan stays empty.
    if (Names(currentDesktop, {"x-cinnamon", "cinnamon"}) && installed("gsettings")) {
        plan.Commands.push_back(
            {"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", uri});
    } else if (Names(currentDesktop, {"mate"}) && installed("gsettings")) {
        // MATE's key takes a plain file name, while Cinnamon's and GNOME's take a file URI.
        plan.Commands.push_back(
            {"gsettings", "set", "org.mate.background", "picture-filename", path});
    } else if (Names(currentDesktop, {"gnome", "gnome-classic", "gnome-flashback", "unity",
                                      "budgie", "pantheon", "ubuntu", "pop", "zorin"}) &&
               installed("gsettings")) {
        // Both the light and the dark key are set, so the image shows in either style.
        for (const char* key : {"picture-uri", "picture-uri-dark"})
            plan.Commands.push_back(
                {"gsettings", "set", "org.gnome.desktop.background", key, uri});
    } else if (Names(currentDesktop, {"xfce"}) && installed("xfconf-query")) {
        // The properties to set are not known yet: only the listing is planned, and
        // ListsXfceProperties tells RunPlan to build the rest from its output.
        plan.Commands.push_back({"xfconf-query", "-c", XfceChannel, "-l"});
        plan.ListsXfceProperties = true;
    } else if (Names(currentDesktop, {"kde"}) && installed("plasma-apply-wallpaperimage")) {
        plan.Commands.push_back({"plasma-apply-wallpaperimage", path});
    } else if (Names(currentDesktop, {"lxqt"}) && installed("pcmanfm-qt")) {
        plan.Commands.push_back({"pcmanfm-qt", "--set-wallpaper=" + path});
    } else if (Names(currentDesktop, {"lxde"}) && installed("pcmanfm")) {
        plan.Commands.push_back({"pcmanfm", "--set-wallpaper=" + path});
    } else if (installed("feh")) {
        plan.Commands.push_back({"feh", "--no-fehbg", "--bg-fill", path});
    } else if (installed("xwallpaper")) {
        plan.Commands.push_back({"xwallpaper", "--zoom", path});
    }
    return plan;
}

std::vector<TArgv> XfceLastImageCommands(const std::string& listing, const std::string& path) {
    std::vector<TArgv> commands;
    std::stringstream lines(listing);
    std::string property;
    constexpr std::string_view suffix = "/last-image";
    // Each line is one property name with trailing whitespace, a carriage return included, cut
    // off. It must start with a slash and end in /last-image with something before that:
    // /a/last-image qualifies, /last-image alone does not.
    while (std::getline(lines, property)) {
        while (!property.empty() && std::isspace(static_cast<unsigned char>(property.back())))
            property.pop_back();
        if (property.size() > suffix.size() && property[0] == '/' &&
            property.compare(property.size() - suffix.size(), suffix.size(), suffix) == 0)
            commands.push_back({"xfconf-query", "-c", XfceChannel, "-p", property, "-s", path});
    }
    return commands;
}

TWallpaperDoneHook SetWallpaperDoneHook(TWallpaperDoneHook hook) {
    std::lock_guard<std::mutex> guard(hookLock);
    std::swap(doneHook, hook);
    return hook;
}

BOOL SystemParametersInfo(UINT action, UINT, const char* pvParam, UINT) {
    // Only setting the wallpaper from a non-empty path is supported; the other parameters are
    // ignored.
    if (action != SPI_SETDESKWALLPAPER || pvParam == nullptr || *pvParam == '\0') {
        SetLastError(DWORD(ERROR_INVALID_PARAMETER));
        return FALSE;
    }
    const char* command = std::getenv("QUILLAN_WALLPAPER_COMMAND");
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    TWallpaperPlan plan =
        PlanWallpaper(pvParam, command ? command : "", desktop ? desktop : "", OnPath);
    // No tool for this desktop was found on PATH.
    if (plan.Commands.empty()) {
        SetLastError(DWORD(ERROR_FILE_NOT_FOUND));
        return FALSE;
    }
    // The desktop's programs may take their time: the caller never waits.
    std::thread(RunPlan, std::move(plan), std::string(pvParam)).detach();
    // TRUE means only that the plan was started; the path was copied into the thread because
    // pvParam need not outlive this call.
    return TRUE;
}

}  // namespace win32
