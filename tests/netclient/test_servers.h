#pragma once

#include "tests/support/test_users.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace nettest {

// A free TCP port on 127.0.0.1 at this moment.
int FreePort();

// Writes size bytes of a fixed pseudo-random pattern (seeded) to path.
void MakeFile(const std::string& path, uint64_t size, uint64_t seed = 1);
// 64-bit FNV-1a of a file's bytes; -1 as the value when it cannot be read.
uint64_t HashFile(const std::string& path);
uint64_t HashBytes(const std::string& bytes);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// Whole-socket helpers for scripted servers.
bool SendAll(int fd, const std::string& bytes);
// How long a peer that never lets go keeps at it unless the other side
// closes first: far beyond any limit a test gives the client, so that only
// the client's own bound can end the exchange.
inline constexpr std::chrono::minutes kPeerPatience{2};
// A peer that trickles: one byte of bytes (over and over) every 100 ms, never
// a line end, until the other side closes or kPeerPatience has passed.
void Trickle(int fd, const std::string& bytes);
// A peer that floods: bytes over and over, as fast as the other side takes
// them, taking in (and dropping) whatever it sends meanwhile, until it
// closes or kPeerPatience has passed. A reader that stops does not hold it.
void Flood(int fd, const std::string& bytes);
// One line up to and including LF (empty when the peer closed first).
std::string ReadLine(int fd);
// Connects to 127.0.0.1:port (from the given local address when not empty).
int ConnectTo(int port, const std::string& fromAddress = "");

// A server on a loopback port whose connections run a script on a thread.
// Each accepted connection is handed to the script in turn, up to maxConnections.
class ScriptedServer {
public:
    using Script = std::function<void(int fd, int index)>;
    explicit ScriptedServer(Script script, int maxConnections = 1);
    ~ScriptedServer();
    int Port() const { return port_; }
    // Waits for the script thread to finish its connections.
    void Join();

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A process started in its own process group, ended with its group.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    bool Start(const std::vector<std::string>& argv, const std::string& logFile);
    void Stop();
    pid_t Pid() const { return pid_; }
    // True once it has ended (it is reaped by Stop).
    bool Exited() const;

private:
    pid_t pid_ = -1;
};

// Waits up to seconds until something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, int seconds);

// A server process on a free loopback port serving a fresh folder; stopped,
// and its folder removed, with the object.
class FolderServer {
public:
    ~FolderServer();
    int Port() const { return port_; }
    // The folder it serves.
    const std::string& Root() const { return root_; }
    // What the server wrote to its log files, for a test that failed.
    std::string Log() const;

protected:
    // A fresh folder with root/ in it, and a free port; empty when it is
    // made, else why not.
    std::string Prepare(const char* prefix);
    // Starts the program that `configure` gives (after writing its
    // configuration for port_), its stderr to the folder, and waits until it
    // listens on port_ itself; where another process holds the port, starts
    // it again on a fresh one. Empty when it listens, else why not.
    std::string Launch(const std::string& name,
                       const std::function<std::vector<std::string>()>& configure);

    std::string base_;
    std::string root_;
    int port_ = 0;
    ChildProcess process_;

private:
    enum class PortOwner { None, Us, Other };
    // Who listens on the port: a process of the group, another, or none.
    static PortOwner OwnerOfPort(int port, pid_t group);
};

// vsftpd with a private configuration, serving its folder to the local test
// user (created when missing; needs root).
class VsftpdServer : public FolderServer {
public:
    static constexpr const char* kUser = testenv::kFtpUserName;
    static constexpr const char* kPassword = testenv::kFtpUserPassword;
    // Also lets anyone log in as "anonymous" (any password), into root/anon
    // (made by Start: the chroot must not be writable).
    bool Anonymous = false;
    // Lists and answers MDTM in the zone of the tests; else in UTC, as
    // vsftpd does unless told otherwise.
    bool LocalTime = true;
    // Empty when it runs, else why it cannot.
    std::string Start();
};

// proftpd serving its folder to the same local user as vsftpd, listing times
// in UTC as it does by default.
class ProftpdServer : public FolderServer {
public:
    static constexpr const char* kUser = VsftpdServer::kUser;
    static constexpr const char* kPassword = VsftpdServer::kPassword;
    // Empty when it runs, else why it cannot.
    std::string Start();
};

// pyftpdlib serving its folder to one user of its own. Unlike vsftpd it
// answers 125 to a transfer and connects to the client's data port as soon as
// PORT comes.
class PyftpdlibServer : public FolderServer {
public:
    static constexpr const char* kUser = "quillanpy";
    static constexpr const char* kPassword = "quillan-py-test";
    // Empty when it runs, else why it cannot.
    std::string Start();
};

// lighttpd serving its folder.
class LighttpdServer : public FolderServer {
public:
    std::string Start();
};

// xinetd's built-in TIME service on 127.0.0.1 port 37 (needs root for the
// port; the port is fixed, so a lock file keeps two tests from racing).
class XinetdTimeServer : public FolderServer {
public:
    ~XinetdTimeServer();
    std::string Start();

private:
    int lockFd_ = -1;
};

// dovecot's POP3 server with a private configuration: one passwd-file user
// whose maildir holds a given number of messages.
class DovecotPop3Server : public FolderServer {
public:
    static constexpr const char* kUser = "quillanpop";
    static constexpr const char* kPassword = "quillan-pop-test";
    // Empty when it runs, else why it cannot.
    std::string Start(int messages);
    // Puts `count` more messages into the mailbox.
    void AddMessages(int count);

private:
    // Fills the mailbox and gives it to the mail user; empty when done.
    std::string HandOverMailbox(int messages);

    int added_ = 0;
};

}  // namespace nettest
