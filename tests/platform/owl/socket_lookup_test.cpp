// A host-name look-up made on the UI thread: the thread goes on handling its
// messages meanwhile, and Stop handled among them ends the look-up.
#include "platform/owl/applicat.h"
#include "platform/win32/window.h"
#include "platform/winsock/winsock.h"
#include "tests/support/silent_name_server.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

TEST(HostLookUpOnTheUiThread, MessagesAreHandledWhileItWaitsAndStopEndsIt) {
    testenv::SilentNameServer dns;
    if (!dns.Failure().empty())
        QUILLAN_SKIP_WITHOUT_SERVER(dns.Failure());
    owl::TApplication app("Quillan");
    bool handled = false;
    const long mark = dns.Mark();
    // As the Stop command would be: posted before the wait, handled in it.
    win32::PostToUiThread([&] {
        handled = true;
        EXPECT_TRUE(dns.WaitForQuery(mark, testenv::SilentNameServer::QueryGuardMs)) << "no query reached the name server";
        winsock::WSACancelBlockingCall();
    });
    std::vector<winsock::IN_ADDR> found;
    const auto start = Clock::now();
    EXPECT_EQ(winsock::gethostbyname(testenv::SilentNameServer::Name(), found, 60000),
              winsock::WSAEINTR);
    EXPECT_TRUE(handled);
    // The error already says Stop ended it; this only catches a look-up
    // left to the resolver.
    EXPECT_LT(Clock::now() - start,
              std::chrono::seconds(testenv::SilentNameServer::ResolverWaitS / 2));
}

}  // namespace
