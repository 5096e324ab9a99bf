/*
 * Tests the single-copy channel, where a running copy listens on a Unix stream socket under a name
 * and a second copy hands it a message, two parameters and a text, then gets the handler's result.
 * The hand-over has three steps: the asker sends the request, the running copy answers with an
 * acknowledgement byte, and the asker sends a confirmation byte before the answer comes. Hand-made
 * sockets play either side to check that a request is handled only once confirmed and is dropped
 * otherwise. ConnectTo and ReadAll are the raw socket helpers. Served records what a server
 * started through Listen handled or dropped. The last test checks the wire encoding.
 */
#include "platform/owl/appinstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A connection to the socket at `path`, as another process of this user
// makes it; -1 when none.
int ConnectTo(const std::string& path) {
    // SOCK_CLOEXEC keeps the descriptor out of any child process.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address is zeroed first, so copying at most one byte less than sun_path keeps it
    // NUL-terminated; a longer path is cut.
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly n bytes, waiting at most the hang guard for each part.
bool ReadAll(int fd, void* data, std::size_t n) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        pollfd pfd{fd, POLLIN, 0};
        // Waits up to 30 seconds for data before each read. A timeout, an error, or end of stream
        // (read returning 0) fails the whole read.
        if (poll(&pfd, 1, 30000) != 1)
            return false;
        ssize_t k = read(fd, p, n);
        if (k <= 0)
            return false;
        // read may return fewer bytes than asked, so the loop advances past what arrived and asks
        // for the rest.
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

// What a server was asked for: the texts it handled and those it dropped.
class Served {
public:
    owl::LRESULT Handle(const std::string& text) {
        Add(HandledTexts, text);
        // A confirming asker receives this 1 as its answer.
        return 1;
    }
    void Drop(const std::string& text) { Add(DroppedTexts, text); }
    // Waits, for at most the hang guard, until `text` was handled or dropped.
    bool WaitFor(const std::string& text) {
        std::unique_lock<std::mutex> lock(Lock);
        return Changed.wait_for(lock, 30s,
                                [&] { return Has(HandledTexts, text) || Has(DroppedTexts, text); });
    }
    std::vector<std::string> Handled() {
        std::lock_guard<std::mutex> lock(Lock);
        return HandledTexts;
    }
    std::vector<std::string> Dropped() {
        std::lock_guard<std::mutex> lock(Lock);
        return DroppedTexts;
    }

private:
    static bool Has(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    void Add(std::vector<std::string>& texts, const std::string& text) {
        std::lock_guard<std::mutex> lock(Lock);
        texts.push_back(text);
        // Notifies while holding the lock, so a waiter's predicate sees the new text.
        Changed.notify_all();
    }
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<std::string> HandledTexts;
    std::vector<std::string> DroppedTexts;
};

// Starts the server with Served recording each handled text and each dropped one.
bool Listen(owl::TInstanceServer& server, const std::string& name, Served& served) {
    return server.Listen(
        name,
        [&](owl::UINT, owl::WPARAM, owl::LPARAM, const std::string& text) {
            return served.Handle(text);
        },
        [&](owl::UINT, owl::WPARAM, owl::LPARAM, const std::string& text) { served.Drop(text); });
}

TEST(AppInstance, SecondCopyReachesTheHandlerAndGetsItsResult) {
    const std::string name = "Merrowind Quillan test-a";
    owl::TInstanceServer server;
    std::string got;
    std::atomic<unsigned> gotMsg{0};
    ASSERT_TRUE(server.Listen(
        name, [&](owl::UINT msg, owl::WPARAM wp, owl::LPARAM lp, const std::string& text) {
            gotMsg = msg;
            got = text;
            // Folds both parameters into the result so the sender can see they arrived: 5 + 7 + 0
            // = 12 for the first send.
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
    // Fails while the first server is alive; sends still reach the first server.
    EXPECT_FALSE(other.Listen(name, nullptr));
    EXPECT_EQ(owl::SendToRunningCopy(name, 1025, 1002, 0x202, "", &result),
              owl::TSendResult::Delivered);
    EXPECT_EQ(gotMsg, 1025u);
    EXPECT_EQ(result, 1002 + 7 + 0x202);

    server.Close();
    // After Close the name has no listener, so the send reports NoRunningCopy.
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
    // Binding creates the socket file. Closing it without listen leaves the file on disk, refusing
    // connections.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);

    // A refused connect on a stale file counts as no running copy; Listen must then take over the
    // same path.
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
    // Longer than a request header, so the server reads a full header of nonsense and must reject
    // it.
    const char junk[] = "not a request at all, longer than a header";
    ASSERT_GT(write(fd, junk, sizeof junk), 0);
    char c;
    // A read returning 0 or -1 means the connection was closed without an answer.
    EXPECT_LE(read(fd, &c, 1), 0) << "the server closes without answering";
    close(fd);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(owl::SendToRunningCopy(name, 1, 0, 0, "ok"), owl::TSendResult::Delivered);
    // The handler never ran for the junk, and the next well-formed request is still served.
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
    // 100 threads send at once, each with its own text; every send must be delivered and every one
    // handled.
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

// Scripted askers: the running copy handles a request only once its asker
// has confirmed it, and drops, with one report, one whose asker went or
// never confirmed. A confirmation that comes after the running copy gave up
// fails on the asker's side, so the two never disagree.
TEST(AppInstance, OnlyAConfirmedRequestIsHandledAndOneWhoseAskerGaveUpIsDropped) {
    enum class Then { Confirm, Close, StaySilent };
    struct Case {
        const char* Asker;
        bool ReadsAcknowledgement;
        Then AfterIt;
    };
    const Case cases[] = {
        {"confirms", true, Then::Confirm},
        {"goes before the acknowledgement", false, Then::Close},
        {"goes after the acknowledgement", true, Then::Close},
        {"stays silent after the acknowledgement", true, Then::StaySilent},
    };
    const std::string name = "Merrowind Quillan test-e";
    owl::TInstanceServer server;
    Served served;
    ASSERT_TRUE(Listen(server, name, served));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Asker);
        const int fd = ConnectTo(server.Path());
        ASSERT_GE(fd, 0);
        // The case name is the request's text, so Served can tell the cases apart.
        const std::string wire = owl::EncodeInstanceRequest({0x854, 0, 0, c.Asker});
        ASSERT_EQ(write(fd, wire.data(), wire.size()), ssize_t(wire.size()));
        char acknowledgement = 0;
        if (c.ReadsAcknowledgement) {
            ASSERT_TRUE(ReadAll(fd, &acknowledgement, 1));
            EXPECT_EQ(acknowledgement, owl::InstanceAcknowledgement);
            // Between acknowledgement and confirmation, this request must not yet have been
            // handled.
            EXPECT_TRUE(served.Handled().empty() || served.Handled().back() != c.Asker)
                << "handled before it was confirmed";
        }
        if (c.AfterIt == Then::Confirm) {
            // MSG_NOSIGNAL makes a send to a closed peer return -1 with EPIPE instead of raising
            // SIGPIPE, which would end the test process.
            ASSERT_EQ(send(fd, &owl::InstanceConfirmation, 1, MSG_NOSIGNAL), 1);
            std::int64_t answer = 0;
            EXPECT_TRUE(ReadAll(fd, &answer, sizeof answer));
            EXPECT_EQ(answer, 1);
        }
        if (c.AfterIt == Then::Close)
            close(fd);
        ASSERT_TRUE(served.WaitFor(c.Asker)) << "neither handled nor dropped";
        if (c.AfterIt == Then::StaySilent) {
            // Once the running copy has dropped the request and closed its side, this send must
            // fail.
            EXPECT_EQ(send(fd, &owl::InstanceConfirmation, 1, MSG_NOSIGNAL), -1)
                << "a confirmation after the running copy gave up was taken";
        }
        if (c.AfterIt != Then::Close)
            close(fd);
        const bool handled = c.AfterIt == Then::Confirm;
        const std::vector<std::string> handledTexts = served.Handled();
        const std::vector<std::string> droppedTexts = served.Dropped();
        // Exactly one record per asker, either handled or dropped, never both.
        EXPECT_EQ(std::count(handledTexts.begin(), handledTexts.end(), c.Asker), handled ? 1 : 0);
        EXPECT_EQ(std::count(droppedTexts.begin(), droppedTexts.end(), c.Asker), handled ? 0 : 1);
    }
}

// The running copy is held (here by a request whose handler has not
// returned) past the second copy's bound: the second copy withdraws its
// request and says so, and the running copy, free again, drops it.
TEST(AppInstance, ARequestWithdrawnWhileTheRunningCopyWasHeldIsNeverHandled) {
    const std::string name = "Merrowind Quillan test-f";
    owl::TInstanceServer server;
    Served served;
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    bool released = false;
    ASSERT_TRUE(server.Listen(
        name,
        [&](owl::UINT, owl::WPARAM, owl::LPARAM, const std::string& text) {
            // The handler marks itself as holding, then blocks until released, so the test knows
            // the running copy is busy.
            std::unique_lock<std::mutex> guard(lock);
            holding = true;
            changed.notify_all();
            // Bounded only as a hang guard.
            changed.wait_for(guard, 60s, [&] { return released; });
            guard.unlock();
            return served.Handle(text);
        },
        [&](owl::UINT, owl::WPARAM, owl::LPARAM, const std::string& text) { served.Drop(text); }));
    owl::TSendResult first = owl::TSendResult::Failed;
    // The first send runs on its own thread because it stays blocked inside the handler.
    std::thread holder([&] { first = owl::SendToRunningCopy(name, 0x854, 0, 0, "first"); });
    {
        std::unique_lock<std::mutex> guard(lock);
        // Waits until the first handler is running, so the second request meets a busy copy.
        ASSERT_TRUE(changed.wait_for(guard, 30s, [&] { return holding; }));
    }
    std::string why;
    // With a 300 ms bound, the second copy gives up while the first handler still holds the
    // running copy.
    EXPECT_EQ(owl::SendToRunningCopy(name, 0x854, 0, 0, "second", nullptr, 300, &why),
              owl::TSendResult::Withdrawn);
    EXPECT_EQ(why, "the running copy did not answer within 1 second; the request was withdrawn");
    {
        std::lock_guard<std::mutex> guard(lock);
        // Releases the handler; the running copy then reaches the second request, which was
        // withdrawn, and drops it.
        released = true;
        changed.notify_all();
    }
    holder.join();
    EXPECT_EQ(first, owl::TSendResult::Delivered);
    ASSERT_TRUE(served.WaitFor("second"));
    EXPECT_EQ(served.Handled(), std::vector<std::string>{"first"});
    EXPECT_EQ(served.Dropped(), std::vector<std::string>{"second"});
}

// Scripted running copies: the second copy says Delivered only when its
// confirmation went in, and names what happened otherwise.
TEST(AppInstance, TheSecondCopyCountsOnlyAConfirmedHandOverAsDelivered) {
    enum class Copy {
        ClosesAfterReading,
        NeverAcknowledges,
        AnswersTheOldWay,
        GaveUpBeforeTheConfirmation,
        AnswersAfterTheConfirmation,
        NeverAnswersAfterTheConfirmation,
    };
    struct Case {
        Copy Behaviour;
        int WaitMs;
        owl::TSendResult Expected;
        owl::LRESULT Result;
        std::string Why;
    };
    const std::string withdrawn =
        "the running copy did not answer within 1 second; the request was withdrawn";
    const Case cases[] = {
        {Copy::ClosesAfterReading, owl::HandOverWaitMs, owl::TSendResult::Failed, -1,
         "the running copy closed the connection without an answer"},
        {Copy::NeverAcknowledges, 1000, owl::TSendResult::Withdrawn, -1, withdrawn},
        {Copy::AnswersTheOldWay, owl::HandOverWaitMs, owl::TSendResult::Failed, -1,
         "the running copy answered with something other than an acknowledgement"},
        {Copy::GaveUpBeforeTheConfirmation, owl::HandOverWaitMs, owl::TSendResult::Failed, -1,
         "the running copy gave up waiting for this copy's confirmation"},
        {Copy::AnswersAfterTheConfirmation, owl::HandOverWaitMs, owl::TSendResult::Delivered, 42,
         ""},
        // Taken all the same: the answer is only the handler's result.
        {Copy::NeverAnswersAfterTheConfirmation, 1000, owl::TSendResult::Delivered, -1, ""},
    };
    const std::string name = "Merrowind Quillan test-g";
    const std::string path = owl::InstanceSocketPath(name);
    ASSERT_FALSE(path.empty());
    // The script reads exactly one encoded request. Every case sends the same text, so its size is
    // known up front.
    const std::size_t requestSize = owl::EncodeInstanceRequest({0x854, 0, 0, "Note"}).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Behaviour));
        // Removes the socket file left by the previous case, so bind can create it again.
        unlink(path.c_str());
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        bool confirmed = false;
        // The scripted running copy serves the single connection of this case.
        std::thread copy([&] {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            std::string request(requestSize, '\0');
            if (fd < 0 || !ReadAll(fd, request.data(), request.size())) {
                close(fd);
                return;
            }
            const char ack = owl::InstanceAcknowledgement;
            char go = 0;
            const std::int64_t answer = 42;
            switch (c.Behaviour) {
                case Copy::ClosesAfterReading:
                    close(fd);
                    return;
                case Copy::AnswersTheOldWay:
                    (void)!write(fd, &answer, sizeof answer);
                    break;
                case Copy::GaveUpBeforeTheConfirmation:
                    // Shutting its read side first makes the asker's confirmation fail even though
                    // the acknowledgement arrives.
                    shutdown(fd, SHUT_RD);
                    (void)!write(fd, &ack, 1);
                    break;
                case Copy::AnswersAfterTheConfirmation:
                case Copy::NeverAnswersAfterTheConfirmation:
                    (void)!write(fd, &ack, 1);
                    // True only if the confirmation byte actually arrived.
                    confirmed = ReadAll(fd, &go, 1) && go == owl::InstanceConfirmation;
                    if (c.Behaviour == Copy::AnswersAfterTheConfirmation)
                        (void)!write(fd, &answer, sizeof answer);
                    break;
                case Copy::NeverAcknowledges:
                    // Holds the connection without sending anything, so the asker's 1000 ms bound
                    // runs out.
                    break;
            }
            // Held until the second copy has gone.
            char rest;
            // Blocks until the asker closes its end or 30 seconds pass, so the script never closes
            // first and changes the outcome.
            ReadAll(fd, &rest, 1);
            close(fd);
        });
        owl::LRESULT result = -1;
        std::string why;
        EXPECT_EQ(owl::SendToRunningCopy(name, 0x854, 0, 0, "Note", &result, c.WaitMs, &why),
                  c.Expected);
        copy.join();
        close(listener);
        EXPECT_EQ(result, c.Result);
        if (!c.Why.empty()) {
            EXPECT_EQ(why, c.Why);
        }
        // The second copy must report Delivered exactly when the script took a confirmation.
        EXPECT_EQ(confirmed, c.Expected == owl::TSendResult::Delivered);
    }
    unlink(path.c_str());
}

TEST(AppInstance, RequestsCrossTheWireWholeAndOversizedOnesAreRefused) {
    struct Case {
        owl::TInstanceRequest Sent;
        std::string Expected;
    };
    // A text of exactly the bound. The last case sends one byte more and expects it cut to this.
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
                // Refuses any read past the end of the encoding, so the decoder cannot use more
                // than was written.
                if (n > wire.size() - at)
                    return false;
                std::memcpy(into, wire.data() + at, n);
                at += n;
                return true;
            },
            got));
        // The decoder consumed the whole encoding, no more and no less.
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
    // Byte offset 24 is where this encoding keeps the text length; overwriting it claims one byte
    // over the bound.
    std::memcpy(wire.data() + 24, &tooLong, sizeof tooLong);
    int reads = 0;
    owl::TInstanceRequest got;
    EXPECT_FALSE(owl::ReadInstanceRequest(
        [&](void* into, std::size_t n) {
            ++reads;
            // Each read is served from the start of the encoding; only the first read, the header,
            // matters here.
            std::memcpy(into, wire.data(), std::min(n, wire.size()));
            return n <= wire.size();
        },
        got));
    // A single read shows the decoder stopped after the header.
    EXPECT_EQ(reads, 1);
}

}  // namespace
