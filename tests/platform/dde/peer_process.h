#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

namespace ddetest {

// A peer program run by a test, with its standard input and output on pipes.
// Waiting keeps the test thread's event loop running, so a DDE server in the
// test can answer the peer meanwhile.
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Start(const std::string& program, const std::vector<std::string>& args);
    // The next line of output that begins with prefix (lines before it are
    // skipped); "" after timeoutMs or at the end of the output. pump: process
    // the calling thread's events while waiting.
    std::string WaitForLine(const std::string& prefix, int timeoutMs = 5000, bool pump = true);
    // Everything printed up to now, lines joined by "\n".
    std::string Output();
    void CloseInput();
    void Kill(int signal);
    // The exit code (or 128 + signal); -1 after timeoutMs.
    int Wait(int timeoutMs = 5000);
    pid_t Pid() const { return Child; }

private:
    bool ReadMore(int timeoutMs);

    pid_t Child = -1;
    int Input = -1;
    int OutputFd = -1;
    int Status = -1;
    std::mutex Lock;  // WaitForLine may run on another thread than Wait
    std::string Pending;
    std::vector<std::string> Lines;
    std::size_t NextLine = 0;
};

}  // namespace ddetest
