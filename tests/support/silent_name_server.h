#pragma once

#include <string>

namespace testenv {

// A name server on loopback that takes every query and never answers, made
// the resolver's only one for this thread, the threads it starts and the
// programs it runs: /etc/resolv.conf is replaced inside a private mount
// namespace (root only). The resolver itself would wait `ResolverWaitS` and
// more for each name: four tries of its longest time-out, so that a hang guard
// far above a test's own bound still tells a look-up left to the resolver.
class SilentNameServer {
public:
    static constexpr int ResolverWaitS = 30 * 4;

    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    // Empty when the server is in place; else why not.
    const std::string& Failure() const { return Why; }
    // Whether a new query comes within timeoutMs.
    bool WaitForQuery(int timeoutMs) const;
    // A name only a name server could answer.
    static const char* Name() { return "silent-host.quillan-test."; }

private:
    int Socket = -1;
    bool Mounted = false;
    std::string Why;
};

}  // namespace testenv
