/*
 * Support for tests of a network client: helpers that make, hash and pass bytes through files and
 * loopback sockets, a scripted server run on a thread, and real server programs run as children on
 * 127.0.0.1. ScriptedServer hands each connection it accepts to a caller's script, one after
 * another. ChildProcess forks a program into a process group of its own, so Stop ends it along
 * with anything it started. Each FolderServer subclass calls Prepare for a private folder and
 * port, then Launch with a lambda that writes the program's configuration for the current port_
 * and returns its argv. Launch starts the program again on a fresh port until /proc shows a
 * listener held by the child's own group, and destroying the object stops the process and removes
 * the folder.
 */
#include "tests/netclient/test_servers.h"

#include "tests/support/process_folders.h"
#include "tests/support/test_env.h"
#include "tests/support/test_users.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nettest {

namespace fs = std::filesystem;

// Binds port 0 so the kernel picks an unused loopback port, reads the pick back with getsockname,
// and closes the socket at once. Nothing holds the port afterwards, so another process may take it
// before the caller binds it, which Launch allows for.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
    socklen_t size = sizeof in;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&in), &size);
    ::close(fd);
    return ntohs(in.sin_port);
}

// Fills a 1 MiB block (1 << 17 values of 8 bytes) from the seeded generator on each pass and
// writes as much of it as is left: for 3,000,000 bytes the passes write 1,048,576, 1,048,576 and
// 902,848. The bytes depend only on seed and size, so a shorter file is a prefix of a longer one
// made with the same seed. The 64-bit values are written in the host's byte order.
void MakeFile(const std::string& path, uint64_t size, uint64_t seed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(seed);
    std::vector<uint64_t> block(1 << 17);
    while (size > 0) {
        for (uint64_t& v : block)
            v = random();
        uint64_t n = std::min<uint64_t>(size, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
        size -= n;
    }
}

namespace {
// One step of FNV-1a, with each byte XORed in before the multiply. Passing the running hash back
// in lets a caller hash data in pieces and get the same value as hashing it whole.
uint64_t Fnv(uint64_t hash, const unsigned char* data, size_t n) {
    for (size_t i = 0; i < n; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}
}  // namespace

// Reads in 1 MiB chunks and carries the hash across them, so for a readable file the result equals
// HashBytes of its contents; an empty file gives the starting value unchanged.
uint64_t HashFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // An unreadable file gives all bits set rather than a hash.
    if (!f)
        return ~0ull;
    std::vector<unsigned char> buffer(1 << 20);
    uint64_t hash = 14695981039346656037ull;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
        hash = Fnv(hash, buffer.data(), n);
    std::fclose(f);
    return hash;
}

// Starts from the same value as HashFile, so the two results can be compared directly.
uint64_t HashBytes(const std::string& bytes) {
    return Fnv(14695981039346656037ull, reinterpret_cast<const unsigned char*>(bytes.data()),
               bytes.size());
}

// A file that is missing or empty yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces any earlier contents; the string is written whole, NULs included.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of a SIGPIPE that would end the test process. Any error, or a send
// of zero bytes, returns false with part of the data possibly sent.
bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

// Sends bytes one at a time in turn, wrapping round: with "220 " it sends '2', '2', '0', ' ', '2',
// and so on, 100 ms apart. A failed send, as when the peer has closed, ends it early. bytes must
// not be empty, since each step takes the index modulo its size.
void Trickle(int fd, const std::string& bytes) {
    const auto end = std::chrono::steady_clock::now() + kPeerPatience;
    for (std::size_t i = 0; std::chrono::steady_clock::now() < end; ++i) {
        if (!SendAll(fd, bytes.substr(i % bytes.size(), 1)))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// An empty bytes returns at once; otherwise the loop runs until the deadline or a closed or failed
// socket.
void Flood(int fd, const std::string& bytes) {
    const auto end = std::chrono::steady_clock::now() + kPeerPatience;
    std::size_t at = 0;
    while (!bytes.empty() && std::chrono::steady_clock::now() < end) {
        // Waits on both directions with a 100 ms timeout, so the deadline is checked even while
        // the peer neither reads nor writes, and incoming data is drained even while the send side
        // is full.
        pollfd p{fd, POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            return;
        // Reads are non-blocking and discarded; 0 means the peer closed, and any error other than
        // a retryable one ends the flood.
        if (p.revents & POLLIN) {
            char sink[4096];
            const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return;
        }
        // Each send reaches at most the end of bytes, and `at` wraps modulo the size: with 10
        // bytes, at 7 and all 3 remaining bytes taken, at becomes 0, so the pattern stays
        // continuous across sends.
        if (p.revents & POLLOUT) {
            const ssize_t n =
                ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return;
            if (n > 0)
                at = (at + std::size_t(n)) % bytes.size();
        }
    }
}

// Reads one byte per recv so nothing after the LF is taken from the socket, leaving it for the
// next read. A peer that closes mid-line, or a recv error, gives what arrived so far without an
// LF.
std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (::recv(fd, &c, 1, 0) == 1) {
        line += c;
        if (c == '\n')
            break;
    }
    return line;
}

// Returns a connected descriptor the caller must close, or -1 when bind or connect fails, the
// socket then being closed here.
int ConnectTo(int port, const std::string& fromAddress) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding before connect fixes the source address of the connection, with the port left 0 for
    // the kernel to pick.
    if (!fromAddress.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = ::inet_addr(fromAddress.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(uint16_t(port));
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Binds a kernel-chosen loopback port and listens before the thread starts, so a client may
// connect as soon as the constructor returns: its connection waits in the backlog of 8.
ScriptedServer::ScriptedServer(Script script, int maxConnections) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&in), sizeof in);
    ::listen(listenFd_, 8);
    socklen_t size = sizeof in;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&in), &size);
    port_ = ntohs(in.sin_port);
    // Serves connections strictly one at a time: the script runs to completion and its descriptor
    // is closed before the next accept, so scripts never overlap. A failed accept, as after the
    // destructor's shutdown, ends the thread with fewer than maxConnections served.
    thread_ = std::thread([this, script, maxConnections] {
        for (int i = 0; i < maxConnections; ++i) {
            int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0)
                return;
            script(fd, i);
            ::close(fd);
        }
    });
}

// Blocks until the thread has served maxConnections or accept has failed. A script still running,
// such as a Trickle the client never closes, holds it up until that script returns.
void ScriptedServer::Join() {
    if (thread_.joinable())
        thread_.join();
}

ScriptedServer::~ScriptedServer() {
    // Wakes an accept that still waits.
    ::shutdown(listenFd_, SHUT_RDWR);
    // The listening descriptor is closed only after the join, so the thread never calls accept on
    // a closed descriptor or on one whose number has been reused.
    Join();
    ::close(listenFd_);
}

// Returns false only when fork fails. A program that cannot be run still counts as started: its
// child ends at once with status 127, which Launch then sees as an exit.
bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& logFile) {
    pid_ = ::fork();
    if (pid_ < 0)
        return false;
    // In the child, its own process group, so that Stop's kill of the negative pid reaches it and
    // whatever it forks. Parent and child both set the group, so it exists whichever of them runs
    // first.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        // A test that dies does not leave its server behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Opened for appending, so a restart by Launch adds to the same log instead of replacing
        // it; if the open fails the child keeps the parent's stdout and stderr.
        int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        // stdin comes from /dev/null, so the program never reads the test's input.
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, 0);
        // The pointers point into argv's strings, which stay alive in the child until execvp
        // replaces it, and the list ends with the null execvp needs. If execvp returns, _exit
        // leaves with 127 without running the parent's exit handlers or flushing its copied stdio
        // buffers.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    return true;
}

// Never started, or already stopped, counts as ended.
bool ChildProcess::Exited() const {
    if (pid_ <= 0)
        return true;
    // Zeroed, so that with WNOHANG si_pid stays 0 while the child still runs; a failed waitid, as
    // when the child was already reaped, also counts as ended.
    siginfo_t info{};
    // WNOWAIT: Stop still reaps it, and still ends the rest of its group.
    return ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// SIGTERM goes to the whole group, and the child is polled every 10 ms for up to 5 s; then the
// group gets SIGKILL and a blocking wait. Setting pid_ to -1 makes later calls, such as the
// destructor's, do nothing.
void ChildProcess::Stop() {
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

// Tries a full connection every 20 ms until the deadline; any listener counts, ours or not, unlike
// Launch's check of the owner.
bool WaitForPort(int port, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ConnectTo(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

namespace {

// The inodes of the sockets listening on the port, at any address.
std::vector<std::string> ListenerInodes(int port) {
    std::vector<std::string> inodes;
    char wanted[8];
    // /proc gives the local port as four uppercase hex digits, so port 2121 is looked for as
    // ":0849"; the colon, four digits and NUL fit in 8 for any port. Both the IPv4 and IPv6 tables
    // are read, and a missing table adds nothing.
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            // rfind takes the last colon, the one before the port. Only rows in state 0A whose
            // port matches are kept, and their inode is the tenth field.
            const std::size_t colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos && local.substr(colon) == wanted)
                inodes.push_back(inode);
        }
    }
    return inodes;
}

// Whether a process of the group holds one of the sockets.
bool GroupHoldsSocket(pid_t group, const std::vector<std::string>& inodes) {
    std::error_code ec;
    // Errors go into error codes, so an unreadable /proc or a process that ends during the scan
    // skips that entry instead of throwing.
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Only numeric entries are processes; getpgid of one that has gone returns -1, which
        // matches no started child's group.
        if (::getpgid(pid_t(std::stol(pid))) != group)
            continue;
        std::error_code gone;
        // Any process in the group counts, so a listener opened by a process the server forked is
        // still ours; the first matching descriptor ends the search.
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", gone)) {
            std::error_code unreadable;
            // The kernel's own name of an open descriptor ("socket:[inode]"),
            // read only to compare: no file is opened through it.
            const std::string target = fs::read_symlink(fd.path(), unreadable).string();
            for (const std::string& inode : inodes)
                if (target == "socket:[" + inode + "]")
                    return true;
        }
    }
    return false;
}

// Named for this process, so the run removes it should the test be killed.
std::string MakeBase(const char* prefix) {
    const std::string base =
        testenv::MakeProcessFolder(testenv::FolderBase("QUILLAN_SERVER_DIR"), prefix);
    // Made enterable by other users, so servers running as the FTP user or nobody can reach root/
    // inside it.
    if (!base.empty())
        ::chmod(base.c_str(), 0755);
    return base;
}

// Only checks that the path is executable by this process; each Start uses it to report a missing
// program by name.
bool HasProgram(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// None when no listener on the port is found at all; otherwise Us when a process of the child's
// group holds one of those sockets, and Other when only outside processes do.
FolderServer::PortOwner FolderServer::OwnerOfPort(int port, pid_t group) {
    const std::vector<std::string> inodes = ListenerInodes(port);
    if (inodes.empty())
        return PortOwner::None;
    return GroupHoldsSocket(group, inodes) ? PortOwner::Us : PortOwner::Other;
}

// The process is stopped before the folder is removed, so the server is not writing into a folder
// being deleted; removal errors are ignored rather than thrown from a destructor.
FolderServer::~FolderServer() {
    process_.Stop();
    std::error_code ec;
    if (!base_.empty())
        fs::remove_all(base_, ec);
}

// Must run before Launch, which writes the log under base_ and watches port_.
std::string FolderServer::Prepare(const char* prefix) {
    base_ = MakeBase(prefix);
    if (base_.empty())
        return "cannot create the server folder";
    root_ = base_ + "/root";
    fs::create_directories(root_);
    port_ = FreePort();
    return "";
}

std::string FolderServer::Launch(const std::string& name,
                                 const std::function<std::vector<std::string>()>& configure) {
    // A port that was free when it was chosen may be another test's by the
    // time the server binds it: then the server exits, and what answers on
    // the port is the other test's server (or nothing, when that one was
    // brief, or took the port for a connection). Only a listener of our own
    // counts.
    constexpr int kAttempts = 5;
    // Each attempt calls configure again, so the configuration is rewritten for that attempt's
    // port_. Trace: the server exits because another test bound the port first, owner is Other or
    // None with exited true, port_ gets a fresh FreePort and the next attempt starts; after 5 such
    // attempts it gives up with the log.
    for (int attempt = 1;; ++attempt) {
        if (!process_.Start(configure(), base_ + "/stderr.log"))
            return "cannot start " + name;
        // A hang guard far above a start on a busy machine (well under a second).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        PortOwner owner = PortOwner::None;
        // Polls every 20 ms while nobody listens, the child still runs and the 30 s guard has not
        // passed.
        while ((owner = OwnerOfPort(port_, process_.Pid())) == PortOwner::None &&
               !process_.Exited() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (owner == PortOwner::Us)
            return "";
        // Read before Stop, which reaps the child and sets its pid to -1, after which Exited would
        // always answer true.
        const bool exited = process_.Exited();
        process_.Stop();
        // A child that ran the whole 30 s without listening is reported at once with no retry. A
        // child still running while another process holds the port has been stopped and is
        // retried.
        if (owner == PortOwner::None && !exited)
            return name + " did not listen on port " + std::to_string(port_) + ":\n" + Log();
        if (attempt == kAttempts)
            return name + " found its port taken or ended at once " + std::to_string(kAttempts) +
                   " times:\n" + Log();
        port_ = FreePort();
    }
}

// Joins every .log file in base_, each under a "--- name" line and ending in a newline, in
// directory order; a missing folder gives an empty string.
std::string FolderServer::Log() const {
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base_, ec)) {
        if (entry.path().extension() != ".log")
            continue;
        text += "--- " + entry.path().filename().string() + "\n" + ReadFile(entry.path());
        if (!text.empty() && text.back() != '\n')
            text += '\n';
    }
    return text;
}

namespace {

// The local user both FTP servers serve their folders to; empty when it
// exists, else why not.
std::string EnsureFtpUser(const char* server, const passwd** user) {
    // Needs effective root. On success *user points to the test user, whose uid and gid Start then
    // uses for chown.
    if (::geteuid() != 0)
        return std::string(server) + " with a local user needs root";
    std::string why;
    *user = testenv::TestUser(VsftpdServer::kUser, &why);
    return *user ? std::string() : "no FTP test user: " + why;
}

}  // namespace

// The user must exist before Prepare's root/ can be handed to it, so the checks come first.
std::string VsftpdServer::Start() {
    if (!HasProgram("/usr/sbin/vsftpd"))
        return "vsftpd is not installed";
    const passwd* user = nullptr;
    if (std::string why = EnsureFtpUser("vsftpd", &user); !why.empty())
        return why;

    if (std::string why = Prepare("quillan-ftp"); !why.empty())
        return why;
    // The empty folder is the one named as secure_chroot_dir in the configuration below.
    fs::create_directories(base_ + "/empty");
    // root/ is given to the FTP user so its logins can write there.
    if (::chown(root_.c_str(), user->pw_uid, user->pw_gid) != 0)
        return "cannot hand over root";
    // The lambda runs inside Launch, while this frame and its captures are alive; it writes the
    // configuration with each attempt's port_ and returns the argv.
    return Launch("vsftpd", [&] {
        std::string config = base_ + "/vsftpd.conf";
        std::ofstream conf(config);
        conf << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
             << "listen_port=" << port_ << "\n"
             << "background=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
             << "local_umask=022\nlocal_root=" << root_ << "\n"
             << "chroot_local_user=NO\nconnect_from_port_20=NO\nport_enable=YES\n"
             << "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
             << "secure_chroot_dir=" << base_ << "/empty\n"
             << "pam_service_name=vsftpd\nuserlist_enable=NO\n"
             << "xferlog_enable=NO\nvsftpd_log_file=" << base_ << "/vsftpd.log\n"
             << "use_localtime=" << (LocalTime ? "YES" : "NO")
             << "\nhide_ids=NO\nmax_clients=0\nmax_per_ip=0\n"
             << "idle_session_timeout=120\ndata_connection_timeout=60\n";
        // root/anon is made after root/ was handed over, so it stays owned by the process running
        // the test, not by the FTP user.
        if (Anonymous) {
            fs::create_directories(root_ + "/anon");
            conf << "anonymous_enable=YES\nno_anon_password=YES\nftp_username=" << kUser
                 << "\nanon_root=" << root_ << "/anon\n";
        }
        // Closed before chmod and launch so everything is flushed when the server reads it; 0600
        // keeps it to its owner.
        conf.close();
        ::chmod(config.c_str(), 0600);
        return std::vector<std::string>{"/usr/sbin/vsftpd", config};
    });
}

// Same order as vsftpd, without the anonymous option; the program is a fixed path, not found
// through PATH.
std::string ProftpdServer::Start() {
    // Unpacked by scripts/setup: as a package it would replace vsftpd.
    const std::string program = "/opt/quillan-proftpd/usr/sbin/proftpd";
    if (!HasProgram(program))
        return "proftpd is not unpacked (scripts/setup)";
    const passwd* user = nullptr;
    if (std::string why = EnsureFtpUser("proftpd", &user); !why.empty())
        return why;
    if (std::string why = Prepare("quillan-proftpd"); !why.empty())
        return why;
    if (::chown(root_.c_str(), user->pw_uid, user->pw_gid) != 0)
        return "cannot hand over root";
    return Launch("proftpd", [&] {
        std::string config = base_ + "/proftpd.conf";
        std::ofstream conf(config);
        conf << "ServerType standalone\nServerName \"quillan test\"\nUseIPv6 off\n"
             << "DefaultAddress 127.0.0.1\nSocketBindTight on\nPort " << port_ << "\n"
             << "User nobody\nGroup nogroup\nUmask 022\nMaxInstances 30\n"
             << "PidFile " << base_ << "/proftpd.pid\n"
             << "ScoreboardFile " << base_ << "/proftpd.scoreboard\n"
             << "DelayTable " << base_ << "/proftpd.delay\n"
             << "SystemLog " << base_ << "/proftpd.log\nTransferLog none\nWtmpLog off\n"
             << "UseReverseDNS off\nRequireValidShell off\nAuthOrder mod_auth_unix.c\n"
             << "DefaultChdir " << root_ << "\nAllowOverwrite on\nTimesGMT on\n";
        conf.close();
        ::chmod(config.c_str(), 0600);
        // -n keeps proftpd in the foreground, so the child Launch watches is the server itself.
        return std::vector<std::string>{program, "-n", "-q", "-c", config};
    });
}

// Needs neither root nor a local user: the user and password go on the command line. std::system
// runs the import through the shell to learn whether the module is present.
std::string PyftpdlibServer::Start() {
    const std::string python = "/usr/bin/python3";
    if (!HasProgram(python) ||
        std::system((python + " -c 'import pyftpdlib' >/dev/null 2>&1").c_str()) != 0)
        return "pyftpdlib is not installed";
    if (std::string why = Prepare("quillan-pyftp"); !why.empty())
        return why;
    // The arguments are rebuilt on each attempt, so a retry gets the new port_.
    return Launch("pyftpdlib", [&] {
        return std::vector<std::string>{
            python, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port_),
            "-w",   "-d", root_,       "-u", kUser,       "-P", kPassword};
    });
}

// Unlike the FTP servers there is no root check and no chown; the configuration names root/ as
// document root and logs errors under base_.
std::string LighttpdServer::Start() {
    if (!HasProgram("/usr/sbin/lighttpd"))
        return "lighttpd is not installed";
    if (std::string why = Prepare("quillan-http"); !why.empty())
        return why;
    return Launch("lighttpd", [&] {
        std::string config = base_ + "/lighttpd.conf";
        std::ofstream conf(config);
        conf << "server.document-root = \"" << root_ << "\"\n"
             << "server.bind = \"127.0.0.1\"\n"
             << "server.port = " << port_ << "\n"
             << "server.errorlog = \"" << base_ << "/error.log\"\n"
             << "server.modules = ()\n"
             << "mimetype.assign = (\".html\" => \"text/html\", \"\" => "
                "\"application/octet-stream\")\n";
        conf.close();
        // -D keeps lighttpd in the foreground, so the process Launch watches is the server.
        return std::vector<std::string>{"/usr/sbin/lighttpd", "-D", "-f", config};
    });
}

// xinetd is stopped before the lock is released, so a waiting test cannot take the lock while this
// server still holds port 37; the base destructor's Stop then does nothing.
XinetdTimeServer::~XinetdTimeServer() {
    process_.Stop();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

// Every test wants the same port 37, so the lock is taken before anything else and kept until the
// destructor.
std::string XinetdTimeServer::Start() {
    if (!HasProgram("/usr/sbin/xinetd"))
        return "xinetd is not installed";
    if (::geteuid() != 0)
        return "the TIME service's port 37 needs root";
    // The port is one for the whole machine: a test holds it by an abstract
    // socket name, which goes with the process however it ends and leaves no
    // file behind.
    lockFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lockFd_ < 0)
        return "cannot lock the TIME port";
    // Zeroed, so sun_path[0] is the NUL that makes the name abstract. The name's 22 characters
    // follow it, and the length covers that NUL plus the 22 (sizeof kName is 23 with its
    // terminator), with no trailing NUL.
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const char kName[] = "quillan-test-time-port";
    std::memcpy(name.sun_path + 1, kName, sizeof kName - 1);
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + sizeof kName);
    // A hang guard: another test holds the port for a few seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Another holder makes bind fail with EADDRINUSE, retried every 20 ms for up to 120 s; any
    // other error fails at once.
    while (::bind(lockFd_, reinterpret_cast<sockaddr*>(&name), length) != 0) {
        if (errno != EADDRINUSE || std::chrono::steady_clock::now() > deadline)
            return "cannot lock the TIME port";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Prepare still picks a free port, but the lambda sets port_ back to 37 on every attempt,
    // including after Launch's retry with a fresh port, so Port() reports 37.
    if (std::string why = Prepare("quillan-time"); !why.empty())
        return why;
    return Launch("xinetd", [&] {
        port_ = 37;
        std::string config = base_ + "/xinetd.conf";
        std::ofstream conf(config);
        conf << "defaults\n{\n}\n"
             << "service time\n{\n"
             << "    type = INTERNAL UNLISTED\n    id = time-stream\n"
             << "    socket_type = stream\n    protocol = tcp\n    wait = no\n"
             << "    user = root\n    bind = 127.0.0.1\n    port = 37\n"
             << "    disable = no\n}\n";
        conf.close();
        return std::vector<std::string>{"/usr/sbin/xinetd", "-dontfork",          "-f", config,
                                        "-pidfile",         base_ + "/xinetd.pid"};
    });
}

// Checks come first, then the folder, users, maildir, passwd file and messages, and only then the
// launch; dovenull is only checked for.
std::string DovecotPop3Server::Start(int messages) {
    if (!HasProgram("/usr/sbin/dovecot"))
        return "dovecot is not installed";
    if (::geteuid() != 0)
        return "dovecot with its own users needs root";
    if (std::string why = Prepare("quillan-pop3"); !why.empty())
        return why;
    passwd* owner = ::getpwnam("dovenull");
    passwd* mail = ::getpwnam("nobody");
    if (!owner || !mail)
        return "dovecot's system users are missing";
    const std::string maildir = root_ + "/Maildir";
    for (const char* sub : {"/cur", "/new", "/tmp"})
        fs::create_directories(maildir + sub);
    // One passwd-file line: the user, the plain password, nobody's uid and gid, and root/ as home,
    // where mail_location's ~/Maildir points.
    std::ofstream(base_ + "/passwd")
        << kUser << ":{PLAIN}" << kPassword << ":" << mail->pw_uid << ":" << mail->pw_gid
        << "::" << root_ << "::\n";
    // Messages are added and the mailbox handed over before dovecot starts.
    if (std::string why = HandOverMailbox(messages); !why.empty())
        return why;
    return Launch("dovecot", [&] {
        std::ofstream conf(base_ + "/dovecot.conf");
        conf << "protocols = pop3\n"
             << "listen = 127.0.0.1\n"
             << "base_dir = " << base_ << "/run\n"
             << "state_dir = " << base_ << "/state\n"
             << "instance_name = " << base_ << "\n"
             << "log_path = " << base_ << "/dovecot.log\n"
             << "ssl = no\n"
             << "disable_plaintext_auth = no\n"
             << "auth_mechanisms = plain\n"
             << "mail_location = maildir:~/Maildir\n"
             << "pop3_uidl_format = %08Xu%08Xv\n"
             << "passdb {\n  driver = passwd-file\n  args = " << base_ << "/passwd\n}\n"
             << "userdb {\n  driver = passwd-file\n  args = " << base_ << "/passwd\n}\n"
             << "auth_failure_delay = 0\n"
             << "service pop3-login {\n  inet_listener pop3 {\n    address = 127.0.0.1\n"
             << "    port = " << port_ << "\n  }\n"
             << "  inet_listener pop3s {\n    port = 0\n  }\n}\n";
        conf.close();
        // -F keeps dovecot in the foreground, so the process Launch watches is the server.
        return std::vector<std::string>{"/usr/sbin/dovecot", "-F", "-c", base_ + "/dovecot.conf"};
    });
}

// The state folder is made under base_, outside the recursive chown below, which covers only
// root_; only a failed chown of root_ itself is reported.
std::string DovecotPop3Server::HandOverMailbox(int messages) {
    passwd* mail = ::getpwnam("nobody");
    fs::create_directories(base_ + "/state");
    AddMessages(messages);
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ec))
        ::chown(entry.path().c_str(), mail->pw_uid, mail->pw_gid);
    if (::chown(root_.c_str(), mail->pw_uid, mail->pw_gid) != 0)
        return "cannot hand the mailbox over";
    return "";
}

// added_ carries on across calls, so names never repeat: Start(3) writes messages 0 to 2 and a
// later AddMessages(2) writes 3 and 4. Each file goes into new/ and is given to nobody on its own,
// since HandOverMailbox's recursive chown runs only once, at Start.
void DovecotPop3Server::AddMessages(int count) {
    passwd* mail = ::getpwnam("nobody");
    for (int i = 0; i < count; ++i, ++added_) {
        const std::string name =
            root_ + "/Maildir/new/" + std::to_string(1700000000 + added_) + ".quillan" +
            std::to_string(added_) + ".test";
        // Headers and body end in CRLF, with an empty line between them.
        std::ofstream(name) << "From: tester@example.org\r\nTo: " << kUser
                            << "@example.org\r\nSubject: message " << added_
                            << "\r\n\r\nBody " << added_ << "\r\n";
        if (mail)
            ::chown(name.c_str(), mail->pw_uid, mail->pw_gid);
    }
}

}  // namespace nettest
