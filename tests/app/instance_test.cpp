#include "platform/owl/appinstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

TEST(AppInstance, SecondCopyReachesTheHandlerAndGetsItsResult) {
    const std::string name = "Merrowind Quillan test-a";
    owl::TInstanceServer server;
    std::string got;
    std::atomic<unsigned> gotMsg{0};
    ASSERT_TRUE(server.Listen(
        name, [&](owl::UINT msg, owl::WPARAM wp, owl::LPARAM lp, const std::string& text) {
            gotMsg = msg;
            got = text;
            return owl::LRESULT(wp + 7 + lp);
        }));
    owl::LRESULT result = 0;
    EXPECT_EQ(owl::SendToRunningCopy(name, 0x854, 5, 0, "Daily Mail", &result),
              owl::TSendResult::Delivered);
    EXPECT_EQ(gotMsg, 0x854u);
    EXPECT_EQ(got, "Daily Mail");
    EXPECT_EQ(result, 12);

    // A second server finds the live copy and does not steal its socket.
    owl::TInstanceServer other;
    EXPECT_FALSE(other.Listen(name, nullptr));
    EXPECT_EQ(owl::SendToRunningCopy(name, 1025, 1002, 0x202, "", &result),
              owl::TSendResult::Delivered);
    EXPECT_EQ(gotMsg, 1025u);
    EXPECT_EQ(result, 1002 + 7 + 0x202);

    server.Close();
    EXPECT_EQ(owl::SendToRunningCopy(name, 0x854, 0, 0, "x"), owl::TSendResult::NoRunningCopy);
}

TEST(AppInstance, StaleSocketOfADeadCopyIsReplaced) {
    const std::string name = "Merrowind Quillan test-b";
    std::string path = owl::InstanceSocketPath(name);
    ASSERT_FALSE(path.empty());
    // A socket file nobody listens on, as a crashed copy leaves behind.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);

    EXPECT_EQ(owl::SendToRunningCopy(name, 0x854, 0, 0, "x"), owl::TSendResult::NoRunningCopy);
    owl::TInstanceServer server;
    ASSERT_TRUE(server.Listen(
        name, [](owl::UINT, owl::WPARAM, owl::LPARAM, const std::string&) { return 1; }));
    EXPECT_EQ(owl::SendToRunningCopy(name, 0x854, 0, 0, "x"), owl::TSendResult::Delivered);
}

TEST(AppInstance, GarbageFromAClientIsDroppedAndServingGoesOn) {
    const std::string name = "Merrowind Quillan test-c";
    owl::TInstanceServer server;
    std::atomic<int> calls{0};
    ASSERT_TRUE(server.Listen(name, [&](owl::UINT, owl::WPARAM, owl::LPARAM, const std::string&) {
        ++calls;
        return 0;
    }));
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    server.Path().copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const char junk[] = "not a request at all, longer than a header";
    ASSERT_GT(write(fd, junk, sizeof junk), 0);
    char c;
    EXPECT_LE(read(fd, &c, 1), 0) << "the server closes without answering";
    close(fd);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(owl::SendToRunningCopy(name, 1, 0, 0, "ok"), owl::TSendResult::Delivered);
    EXPECT_EQ(calls, 1);
}

TEST(AppInstance, ManyCopiesAtOnceAreAllServed) {
    const std::string name = "Merrowind Quillan test-d";
    owl::TInstanceServer server;
    std::atomic<int> calls{0};
    ASSERT_TRUE(server.Listen(name, [&](owl::UINT, owl::WPARAM, owl::LPARAM, const std::string&) {
        ++calls;
        return 0;
    }));
    constexpr int Copies = 100;
    std::atomic<int> delivered{0};
    std::vector<std::thread> copies;
    for (int i = 0; i < Copies; ++i)
        copies.emplace_back([&, i] {
            if (owl::SendToRunningCopy(name, 0x854, 0, 0, "job " + std::to_string(i)) ==
                owl::TSendResult::Delivered)
                ++delivered;
        });
    for (auto& copy : copies)
        copy.join();
    EXPECT_EQ(delivered, Copies);
    EXPECT_EQ(calls, Copies);
}

TEST(AppInstance, RequestsCrossTheWireWholeAndOversizedOnesAreRefused) {
    struct Case {
        owl::TInstanceRequest Sent;
        std::string Expected;
    };
    const std::string longest(owl::MaxInstanceText, 'x');
    const Case cases[] = {
        {{0x854, 0, 0, "Daily Mail"}, "Daily Mail"},
        {{0x854, 0, 0, ""}, ""},
        {{0x401, 1002, 0x202, std::string("a\0b\r\n", 5)}, std::string("a\0b\r\n", 5)},
        {{0x854, 0, 0, longest + "y"}, longest},
    };
    for (const Case& c : cases) {
        const std::string wire = owl::EncodeInstanceRequest(c.Sent);
        std::size_t at = 0;
        owl::TInstanceRequest got;
        ASSERT_TRUE(owl::ReadInstanceRequest(
            [&](void* into, std::size_t n) {
                if (n > wire.size() - at)
                    return false;
                std::memcpy(into, wire.data() + at, n);
                at += n;
                return true;
            },
            got));
        EXPECT_EQ(at, wire.size());
        EXPECT_EQ(got.Msg, c.Sent.Msg);
        EXPECT_EQ(got.WParam, c.Sent.WParam);
        EXPECT_EQ(got.LParam, c.Sent.LParam);
        EXPECT_EQ(got.Text, c.Expected);
    }
    // A header that claims more text than the bound is refused before any
    // text is read.
    std::string wire = owl::EncodeInstanceRequest({0x854, 0, 0, "x"});
    const std::uint32_t tooLong = owl::MaxInstanceText + 1;
    std::memcpy(wire.data() + 24, &tooLong, sizeof tooLong);
    int reads = 0;
    owl::TInstanceRequest got;
    EXPECT_FALSE(owl::ReadInstanceRequest(
        [&](void* into, std::size_t n) {
            ++reads;
            std::memcpy(into, wire.data(), std::min(n, wire.size()));
            return n <= wire.size();
        },
        got));
    EXPECT_EQ(reads, 1);
}

}  // namespace
