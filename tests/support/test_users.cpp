#include "tests/support/test_users.h"

#include "tests/support/process_folders.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <shadow.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testenv {

namespace {

using Clock = std::chrono::steady_clock;

// Who holds the users, and the homes made for them: root's alone, so never
// in a folder that others may write to.
constexpr const char* kStateDir = "/run/quillan-test-users";
constexpr const char* kHoldersFile = "holders";
// Hang guards: the user tools, the other holders and the processes of the
// tests that just ended take well under a second.
constexpr auto kLockBound = std::chrono::seconds(120);
constexpr auto kToolBound = std::chrono::seconds(60);
constexpr auto kBusyBound = std::chrono::seconds(30);

struct TUserKind {
    const char* Name;
    const char* Password;  // nullptr: none, so no log-in
    const char* Shell;
    const char* Home;  // nullptr: one made here, in the state folder
    // Where earlier runs, which made the user without a mark, put its home.
    const char* UnmarkedHome;
};

const TUserKind kUsers[] = {
    {kOtherUserName, nullptr, "/usr/sbin/nologin", "/nonexistent", "/home/quillanother"},
    {kFtpUserName, kFtpUserPassword, "/bin/sh", "/tmp", "/tmp"},
    {kTelnetUserName, kTelnetUserPassword, "/bin/bash", nullptr, "/tmp/quillan-telnet-home"},
};

bool Fail(std::string* why, const std::string& text) {
    if (why)
        *why = text;
    return false;
}

std::string SystemText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A process by its id and its start (in clock ticks after boot), so that a
// later process that got the id of one that died is not taken for it.
struct THolder {
    pid_t Pid = 0;
    unsigned long long Start = 0;
};

bool Alive(const THolder& holder) {
    return holder.Start != 0 && ProcessStart(holder.Pid) == holder.Start;
}

// The state folder, locked while this lives: one process at a time adds or
// drops a holder, or makes or removes a user.
class TLockedState {
public:
    ~TLockedState() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Fd() const { return fd_; }

    bool Open(std::string* why) {
        const auto deadline = Clock::now() + kLockBound;
        while (Clock::now() < deadline) {
            if (::mkdir(kStateDir, 0755) != 0 && errno != EEXIST)
                return Fail(why, SystemText(std::string("cannot make ") + kStateDir));
            const int fd = ::open(kStateDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT)
                    continue;  // its last holder removed it just now
                return Fail(why, SystemText(std::string("cannot open ") + kStateDir));
            }
            struct stat opened;
            if (::fstat(fd, &opened) != 0 || opened.st_uid != 0 || (opened.st_mode & 022) != 0) {
                ::close(fd);
                return Fail(why, std::string(kStateDir) + " is not root's own");
            }
            bool locked = false;
            while (!(locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0) && errno == EWOULDBLOCK &&
                   Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The last holder removes the folder: a process that waited for it
            // meanwhile starts again on a new one.
            struct stat named;
            if (locked && ::lstat(kStateDir, &named) == 0 && named.st_dev == opened.st_dev &&
                named.st_ino == opened.st_ino) {
                fd_ = fd;
                return true;
            }
            ::close(fd);
        }
        return Fail(why, std::string("no turn at ") + kStateDir + " within two minutes");
    }

    std::vector<THolder> Holders() const {
        std::vector<THolder> holders;
        const int fd = ::openat(fd_, kHoldersFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return holders;
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, std::size_t(n));
        ::close(fd);
        std::istringstream lines(text);
        THolder holder;
        while (lines >> holder.Pid >> holder.Start)
            holders.push_back(holder);
        return holders;
    }

    // Written beside and renamed, so the list is never seen half written.
    bool SetHolders(const std::vector<THolder>& holders, std::string* why) const {
        if (holders.empty()) {
            if (::unlinkat(fd_, kHoldersFile, 0) != 0 && errno != ENOENT)
                return Fail(why, SystemText("cannot remove the list of holders"));
            return true;
        }
        std::string text;
        for (const THolder& holder : holders)
            text += std::to_string(holder.Pid) + " " + std::to_string(holder.Start) + "\n";
        const std::string next = std::string(kHoldersFile) + ".new";
        const int fd = ::openat(fd_, next.c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return Fail(why, SystemText("cannot write the list of holders"));
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        if (!written || ::renameat(fd_, next.c_str(), fd_, kHoldersFile) != 0)
            return Fail(why, SystemText("cannot write the list of holders"));
        return true;
    }

private:
    int fd_ = -1;
};

// Runs a tool of the user database with `input` on its standard input; its
// exit status (-1 when it did not end by itself), what it printed in *output.
int RunTool(const std::vector<std::string>& args, const std::string& input, std::string* output) {
    output->clear();
    std::string program = args[0];
    for (const char* dir : {"/usr/sbin/", "/sbin/"})
        if (::access((dir + args[0]).c_str(), X_OK) == 0) {
            program = dir + args[0];
            break;
        }
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return *output = SystemText("pipe"), -1;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return *output = SystemText("pipe"), -1;
    }
    // Small enough for the pipe: written before the tool starts, so its end
    // can never cost a SIGPIPE here.
    const bool fed = ::write(in[1], input.data(), input.size()) == ssize_t(input.size());
    ::close(in[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        fed ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) : EPIPE;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        *output = program + ": " + std::strerror(spawned);
        return -1;
    }
    const auto deadline = Clock::now() + kToolBound;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{out[0], POLLIN, 0};
        if (left.count() <= 0 || (::poll(&ready, 1, int(left.count())) < 0 && errno != EINTR)) {
            ::kill(pid, SIGKILL);
            *output += "(stopped: it did not end within a minute)";
            break;
        }
        char buffer[1024];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            break;
        if (n > 0)
            output->append(buffer, std::size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Run(const std::vector<std::string>& args, const std::string& input, std::string* why) {
    std::string output;
    // The tools give up at once when another program has the user database
    // locked; ours take turns, but other programs may change it too.
    const auto deadline = Clock::now() + kToolBound;
    for (;;) {
        if (RunTool(args, input, &output) == 0)
            return true;
        if (output.find("cannot lock") == std::string::npos || Clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    const std::string what = args.size() > 1 ? args[0] + " " + args.back() : args[0];
    return Fail(why, what + " failed: " + output);
}

const passwd* NoUser(std::string* why, const std::string& text) {
    Fail(why, text);
    return nullptr;
}

// Ours: made with the mark, or left by an earlier run that made it without
// one (no comment, and that run's home and shell), so it is taken over.
bool Marked(const passwd& user) {
    if (user.pw_gecos && std::strcmp(user.pw_gecos, kTestUserMark) == 0)
        return true;
    if (user.pw_gecos && *user.pw_gecos)
        return false;
    for (const TUserKind& kind : kUsers)
        if (std::strcmp(user.pw_name, kind.Name) == 0)
            return std::strcmp(user.pw_dir, kind.UnmarkedHome) == 0 &&
                   std::strcmp(user.pw_shell, kind.Shell) == 0;
    return false;
}

std::string HomeOf(const TUserKind& kind) {
    return kind.Home ? kind.Home : std::string(kStateDir) + "/" + kind.Name;
}

// The home made here, kept when it is there already.
bool MakeHome(const TLockedState& state, const TUserKind& kind, const passwd& user,
              std::string* why) {
    if (::mkdirat(state.Fd(), kind.Name, 0755) != 0 && errno != EEXIST)
        return Fail(why, SystemText("cannot make the home of " + std::string(kind.Name)));
    const int fd = ::openat(state.Fd(), kind.Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Fail(why, SystemText("cannot open the home of " + std::string(kind.Name)));
    const bool given = ::fchown(fd, user.pw_uid, user.pw_gid) == 0;
    ::close(fd);
    return given || Fail(why, SystemText("cannot hand over the home of " + std::string(kind.Name)));
}

// A user left without its password (a run stopped between the two steps) has
// a locked or empty one.
bool HasPassword(const char* name) {
    const spwd* entry = ::getspnam(name);
    return entry && entry->sp_pwdp && entry->sp_pwdp[0] && entry->sp_pwdp[0] != '!' &&
           entry->sp_pwdp[0] != '*';
}

// The account files the user tools rewrite; each time they keep the file as
// it was beside it, under its name and "-". As the tools leave them, those
// copies would name the removed users: they are saved before the first user
// is made and put back once the last is gone, where nothing else changed the
// accounts meanwhile.
constexpr const char* kAccountFiles[] = {"passwd",  "group",  "shadow",
                                         "gshadow", "subuid", "subgid"};
constexpr const char* kSavedDir = "saved";
constexpr const char* kSavedWhole = "whole";

// The bytes of a file, or nothing when it cannot be read.
std::optional<std::string> Contents(int dir, const std::string& name) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    return text;
}

// Written beside, with the mode and owner given, and renamed when whole.
bool Replace(int dir, const std::string& name, const std::string& text, const struct stat& like) {
    const std::string next = name + ".quillan-new";
    ::unlinkat(dir, next.c_str(), 0);
    const int fd =
        ::openat(dir, next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
                         ::fchown(fd, like.st_uid, like.st_gid) == 0 &&
                         ::fchmod(fd, like.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::renameat(dir, next.c_str(), dir, name.c_str()) != 0) {
        ::unlinkat(dir, next.c_str(), 0);
        return false;
    }
    return true;
}

bool AnyTestUser() {
    for (const TUserKind& kind : kUsers)
        if (const passwd* user = ::getpwnam(kind.Name); user && Marked(*user))
            return true;
    return false;
}

// Saves the account files and their copies, unless saved already or a test
// user is there (then they hold it, and cannot be put back as they were).
void SaveAccountFiles(const TLockedState& state) {
    if (AnyTestUser() || ::mkdirat(state.Fd(), kSavedDir, 0700) != 0)
        return;
    const int saved =
        ::openat(state.Fd(), kSavedDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int etc = ::open("/etc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat mode {};
    mode.st_mode = 0600;
    bool whole = saved >= 0 && etc >= 0;
    for (const char* file : kAccountFiles)
        for (const std::string& name : {std::string(file), std::string(file) + "-"})
            if (const auto text = Contents(etc, name))
                whole = Replace(saved, name, *text, mode) && whole;
    // Without it nothing is put back: a copy missing from a half save would
    // read as one the tools made.
    if (whole)
        Replace(saved, kSavedWhole, "", mode);
    ::close(etc);
    ::close(saved);
}

// Puts back the copies the tools keep, each where its account file is as it
// was saved; then drops what was saved.
void RestoreAccountCopies(const TLockedState& state) {
    const int saved =
        ::openat(state.Fd(), kSavedDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (saved < 0)
        return;
    const int etc = ::open("/etc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (::faccessat(saved, kSavedWhole, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
        for (const char* file : kAccountFiles) {
            const auto before = Contents(saved, file);
            struct stat now;
            if (!before || Contents(etc, file) != before || ::fstatat(etc, file, &now, 0) != 0)
                continue;  // changed meanwhile by something else: its copy is right as it is
            const std::string copy = std::string(file) + "-";
            if (const auto text = Contents(saved, copy)) {
                struct stat like;
                if (::fstatat(etc, copy.c_str(), &like, AT_SYMLINK_NOFOLLOW) != 0)
                    like = now;
                Replace(etc, copy, *text, like);
            } else {
                ::unlinkat(etc, copy.c_str(), 0);  // the tools made it
            }
        }
    }
    ::close(etc);
    ::close(saved);
    RemoveTree(state.Fd(), kSavedDir);
}

// userdel, given the time the processes of a test that just ended (an FTP
// server's sessions, say) take to go: it refuses a user that still runs any.
bool RemoveUser(const char* name, std::string* why) {
    // A hang guard: they go as soon as their connections close.
    const auto deadline = Clock::now() + kBusyBound;
    while (!Run({"userdel", name}, "", why)) {
        if (why->find("currently used by process") == std::string::npos || Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Removes every test user there is, with its group, its mail and the home
// made for it, while the state is locked; false with why when one stays.
bool RemoveUsers(const TLockedState& state, std::string* why) {
    bool removed = true;
    std::string problems;
    for (const TUserKind& kind : kUsers) {
        const passwd* user = ::getpwnam(kind.Name);
        if (user && !Marked(*user))
            continue;  // not ours: never touched
        if (user) {
            const uid_t uid = user->pw_uid;
            const gid_t gid = user->pw_gid;
            std::string failure;
            if (!RemoveUser(kind.Name, &failure)) {
                removed = false;
                problems += (problems.empty() ? "" : "; ") + failure;
                continue;
            }
            // userdel takes the user's own group only where the login settings say so.
            const group* own = ::getgrnam(kind.Name);
            if (own && own->gr_gid == gid && !Run({"groupdel", kind.Name}, "", &failure)) {
                removed = false;
                problems += (problems.empty() ? "" : "; ") + failure;
            }
            // The home an earlier run made in /tmp goes with its user.
            const std::string home = user->pw_dir;
            struct stat homeInfo;
            if (std::strcmp(kind.UnmarkedHome, "/tmp/quillan-telnet-home") == 0 &&
                home == kind.UnmarkedHome && ::lstat(home.c_str(), &homeInfo) == 0 &&
                S_ISDIR(homeInfo.st_mode) && homeInfo.st_uid == uid)
                RemoveTree(AT_FDCWD, home.c_str());
            const std::string mail = std::string("/var/mail/") + kind.Name;
            struct stat info;
            if (::lstat(mail.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == uid)
                ::unlink(mail.c_str());
        }
        if (!kind.Home)
            RemoveTree(state.Fd(), kind.Name);
    }
    // Last, so a user that stayed keeps its home for the next run to take over.
    if (removed) {
        // The lock earlier runs kept in /tmp.
        struct stat lockInfo;
        if (::lstat("/tmp/quillan-test-users.lock", &lockInfo) == 0 && S_ISREG(lockInfo.st_mode) &&
            lockInfo.st_uid == 0)
            ::unlink("/tmp/quillan-test-users.lock");
        RestoreAccountCopies(state);
        ::rmdir(kStateDir);
    }
    return removed || Fail(why, problems);
}

// Whether this process holds the users, and who it is: a forked child does
// not release its parent's hold.
std::mutex gHoldLock;
pid_t gHoldingProcess = 0;

void ReleaseAtExit() {
    if (::getpid() != gHoldingProcess)
        return;
    std::string why;
    if (!ReleaseTestUsers(gHoldingProcess, &why))
        std::fprintf(stderr, "the test users stay: %s\n", why.c_str());
}

}  // namespace

const passwd* TestUser(const char* name, std::string* why) {
    const TUserKind* kind = nullptr;
    for (const TUserKind& each : kUsers)
        if (std::strcmp(each.Name, name) == 0)
            kind = &each;
    if (!kind)
        return NoUser(why, std::string("no test user is named ") + name);
    if (::geteuid() != 0)
        return NoUser(why, "making a local user needs root");

    std::lock_guard<std::mutex> guard(gHoldLock);
    TLockedState state;
    if (!state.Open(why))
        return nullptr;
    if (gHoldingProcess != ::getpid()) {
        std::vector<THolder> holders = state.Holders();
        holders.push_back({::getpid(), ProcessStart(::getpid())});
        if (!state.SetHolders(holders, why))
            return nullptr;
        if (gHoldingProcess == 0)
            std::atexit(ReleaseAtExit);
        gHoldingProcess = ::getpid();
    }

    const passwd* user = ::getpwnam(name);
    if (user && !Marked(*user))
        return NoUser(
            why, std::string("the local user ") + name + " exists, and the tests did not make it");
    if (!user) {
        SaveAccountFiles(state);
        if (!Run({"useradd", "--comment", kTestUserMark, "--no-log-init", "--user-group",
                  "--no-create-home", "--home-dir", HomeOf(*kind), "--shell", kind->Shell, name},
                 "", why))
            return nullptr;
    }
    if (kind->Password && !HasPassword(name) &&
        !Run({"chpasswd"}, std::string(name) + ":" + kind->Password + "\n", why))
        return nullptr;
    user = ::getpwnam(name);
    if (!user)
        return NoUser(why, std::string("the local user ") + name + " is missing once made");
    if (!kind->Home && !MakeHome(state, *kind, *user, why))
        return nullptr;
    return ::getpwnam(name);
}

bool HoldTestUsers(pid_t holder, std::string* why) {
    if (::geteuid() != 0)
        return true;
    const THolder held{holder, ProcessStart(holder)};
    if (held.Start == 0)
        return Fail(why, "no process " + std::to_string(holder) + " runs");
    TLockedState state;
    if (!state.Open(why))
        return false;
    std::vector<THolder> holders;
    for (const THolder& each : state.Holders())
        if (Alive(each))
            holders.push_back(each);
    holders.push_back(held);
    return state.SetHolders(holders, why);
}

bool ReleaseTestUsers(pid_t holder, std::string* why) {
    if (::geteuid() != 0)
        return true;
    TLockedState state;
    if (!state.Open(why))
        return false;
    std::vector<THolder> holders;
    for (const THolder& each : state.Holders())
        if (each.Pid != holder && Alive(each))
            holders.push_back(each);
    if (!state.SetHolders(holders, why))
        return false;
    return !holders.empty() || RemoveUsers(state, why);
}

}  // namespace testenv
