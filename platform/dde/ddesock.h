#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

// The socket folder and the Unix domain socket calls the DDE library makes.
// In the folder every instance with an event loop has a socket
// "i<pid>.<instance>" for registration notices, and every registered service
// a socket "s<hash of the name>.<pid>.<instance>".
namespace dde::sock {

long long NowMs();

// The private folder of the sockets: "quillan-dde" in the user's runtime
// folder (win32::UserRuntimeFolder); created when missing. "" when no folder
// of this user alone can be had.
std::string Folder();

std::string InstanceFileName(pid_t pid, std::uint32_t instance);
// The names of a service's sockets begin with this, whatever its case.
std::string ServicePrefix(std::string_view service);
std::string ServiceFileName(std::string_view service, pid_t pid, std::uint32_t instance);

// The folder's entries that begin with the prefix, sorted.
std::vector<std::string> List(const std::string& folder, std::string_view prefix);

// Removes the sockets of processes that no longer exist.
void SweepDeadProcesses(const std::string& folder);

// A non-blocking listening socket at folder/name. It is bound under a
// temporary name and renamed once it listens, so a socket that refuses
// connections is always a stale one. -1 on failure.
int ListenAt(const std::string& folder, const std::string& name);

enum class ConnectResult { Connected, Stale, Unavailable };

// A non-blocking connection to the socket at path. A socket that nobody
// listens on any more is removed and reported Stale.
int ConnectTo(const std::string& path, ConnectResult& result);

int Accept(int listenFd);

// Sends the whole buffer before the deadline.
bool SendAll(int fd, std::string_view data, long long deadline);

enum class ReadResult { Data, WouldBlock, Closed };

// Appends what is waiting (at most 64 KiB) without blocking.
ReadResult ReadSome(int fd, std::string& into);

}  // namespace dde::sock
