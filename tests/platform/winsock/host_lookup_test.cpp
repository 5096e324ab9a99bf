// Host-name look-ups against a name server that never answers: each ends
// within its own bound, and the close or Stop ends it at once.
#include "platform/winsock/winsock.h"
#include "tests/support/silent_name_server.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(HostLookUp, ASilentNameServerHoldsALookUpOnlyUntilItsBoundOrTheCloseOrStop) {
    testenv::SilentNameServer dns;
    if (!dns.Failure().empty())
        QUILLAN_SKIP_WITHOUT_SERVER(dns.Failure());
    struct Case {
        const char* What;
        int TimeOutMs;
        // Run while the look-up waits: on another thread, or (Stop) on the
        // waiting thread from inside the blocking hook.
        std::function<void()> FromElsewhere;
        bool FromTheHook;
        int Error;
        std::chrono::milliseconds AtLeast;
    };
    const Case cases[] = {
        {"the bound", 500, nullptr, false, winsock::WSATRY_AGAIN, 400ms},
        {"the close", 60000, [] { winsock::ShutDownAllSockets(); }, false, winsock::WSAEINTR, 0ms},
        {"Stop", 60000, nullptr, true, winsock::WSAEINTR, 0ms},
    };
    constexpr int QueryGuardMs = testenv::SilentNameServer::QueryGuardMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Before the look-up starts, so none of its queries is taken for an
        // earlier one's.
        const long mark = dns.Mark();
        if (c.FromTheHook)
            // A Stop command handled while the hook dispatches messages.
            winsock::WSASetBlockingHook({[] { return true; },
                                         [&dns, mark](const std::function<bool()>& finished, int) {
                                             EXPECT_TRUE(dns.WaitForQuery(mark, QueryGuardMs));
                                             winsock::WSACancelBlockingCall();
                                             return finished();
                                         },
                                         nullptr});
        std::thread other;
        if (c.FromElsewhere)
            other = std::thread([&] {
                EXPECT_TRUE(dns.WaitForQuery(mark, QueryGuardMs))
                    << "no query reached the name server";
                c.FromElsewhere();
            });
        std::vector<winsock::IN_ADDR> found;
        const auto start = Clock::now();
        EXPECT_EQ(winsock::gethostbyname(testenv::SilentNameServer::Name(), found, c.TimeOutMs),
                  c.Error);
        const auto took = Clock::now() - start;
        if (other.joinable())
            other.join();
        winsock::WSASetBlockingHook({});
        // Its query came while it waited, before this wait began, and counts.
        EXPECT_TRUE(dns.WaitForQuery(mark, QueryGuardMs)) << "no query reached the name server";
        EXPECT_TRUE(found.empty());
        EXPECT_GE(took, c.AtLeast);
        // The error says what ended the wait. Well short of what the resolver
        // itself would wait, and ten times the bound and more: only a look-up
        // left to the resolver, or a hang, runs into this.
        EXPECT_LT(took, std::chrono::seconds(testenv::SilentNameServer::ResolverWaitS / 2));
    }
}

}  // namespace
