#pragma once

#include <mutex>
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
    // A hang guard for a look-up's first query, which leaves at once: below
    // the resolver's second try, so that no wait is rescued by it.
    static constexpr int QueryGuardMs = 25000;

    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    // Empty when the server is in place; else why not.
    const std::string& Failure() const { return Why; }
    // The number of queries received so far. Taken before a look-up starts,
    // it marks which queries are that look-up's or later.
    long Mark() const;
    // Whether a query beyond `mark` has come, or comes within timeoutMs.
    // None is ever thrown away, so one that came before the wait counts.
    bool WaitForQuery(long mark, int timeoutMs) const;
    // A name only a name server could answer.
    static const char* Name() { return "silent-host.quillan-test."; }

private:
    // Takes the queries waiting and counts them; the count so far.
    long Receive() const;

    int Socket = -1;
    mutable std::mutex Lock;
    mutable long Received = 0;
    bool Mounted = false;
    std::string Why;
};

}  // namespace testenv
