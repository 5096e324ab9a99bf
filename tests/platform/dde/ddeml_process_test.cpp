/*
 * Runs the DDE library against separate helper processes: a fake browser that registers its own
 * service and answers or refuses requests, and a fake URL sender that connects to a service
 * registered here. Each test starts a PeerProcess and waits for its READY line before talking to
 * it. It then checks both sides: what PeerA's callback recorded and the lines the child printed.
 * The cases are registration notices crossing the process boundary, requests and refusals, a peer
 * killed or hung in mid-request, and the removal of a dead peer's socket.
 */
#include "platform/dde/ddeml.h"
#include "platform/dde/ddesock.h"
#include "tests/platform/dde/dde_test_support.h"
#include "tests/platform/dde/peer_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <thread>

namespace {

using namespace ddetest;

class DdeProcessTest : public ::testing::Test {
protected:
    // PeerA is reset before initialising so that the callback's records and counts start empty in
    // every test.
    void SetUp() override {
        PeerA = Peer{};
        ASSERT_EQ(dde::DdeInitialize(&PeerA.Instance, CallbackA, dde::MF_CONV | dde::MF_ERRORS, 0),
                  dde::DMLERR_NO_ERROR);
    }
    void TearDown() override { dde::DdeUninitialize(PeerA.Instance); }

    // Returns 0 when no server accepts the service and topic pair; the refusal tests rely on this.
    dde::HCONV ConnectToBrowser() {
        return dde::DdeConnect(PeerA.Instance, PeerA.Name("NETSCAPE"),
                               PeerA.Name("WWW_RegisterProtocol"), nullptr);
    }
    // A synchronous CF_TEXT request; the time-out is in milliseconds, and result, when given,
    // receives the transaction's result value.
    dde::HDDEDATA Request(dde::HCONV conv, const std::string& item, DWORD timeout,
                          DWORD* result = nullptr) {
        return dde::DdeClientTransaction(nullptr, 0, conv, PeerA.Name(item), dde::CF_TEXT,
                                         dde::XTYP_REQUEST, timeout, result);
    }
};

TEST_F(DdeProcessTest, BrowserRegistersAnswersAndSaysGoodbye) {
    PeerProcess browser;
    // --refuse names the one item the fake browser declines, which the request for that item below
    // checks.
    ASSERT_TRUE(browser.Start(DDE_FAKE_BROWSER, {"--refuse", "VRN9Quillan,http"}));
    ASSERT_EQ(browser.WaitForLine("READY"), "READY");
    // The notice crosses the process boundary.
    ASSERT_TRUE(PumpUntil([] { return PeerA.Count(dde::XTYP_REGISTER) == 1; }));
    EXPECT_EQ(PeerA.Last(dde::XTYP_REGISTER)->Text1, "NETSCAPE");

    dde::HCONV conv = ConnectToBrowser();
    ASSERT_NE(conv, 0u);
    EXPECT_EQ(browser.WaitForLine("CONNECT"), "CONNECT WWW_RegisterProtocol");
    // Starts nonzero so that the refused request below must really overwrite it with 0.
    DWORD result = 1;
    dde::HDDEDATA data = Request(conv, "VRN9Quillan,ftp", 3000, &result);
    ASSERT_NE(data, 0u);
    std::uint32_t one = 1;
    // The browser answers with the four bytes of the 32-bit value 1 in host byte order.
    EXPECT_EQ(TakeData(data), std::string(reinterpret_cast<const char*>(&one), 4));
    EXPECT_NE(result, 0u);
    EXPECT_EQ(browser.WaitForLine("REQUEST"), "REQUEST VRN9Quillan,ftp");

    // The refused item gives a null handle, a zero result and DMLERR_NOTPROCESSED, not a time-out.
    EXPECT_EQ(Request(conv, "VRN9Quillan,http", 3000, &result), 0u);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(dde::DdeGetLastError(PeerA.Instance), dde::DMLERR_NOTPROCESSED);

    // Another instance on another topic is refused.
    EXPECT_EQ(
        dde::DdeConnect(PeerA.Instance, PeerA.Name("NETSCAPE"), PeerA.Name("WWW_OpenURL"), nullptr),
        0u);

    // Closing the child's input is what asks the fake browser to exit cleanly; its service then
    // unregisters and the open conversation ends, which both notices below show.
    browser.CloseInput();
    EXPECT_EQ(browser.Wait(), 0);
    ASSERT_TRUE(PumpUntil([] {
        return PeerA.Count(dde::XTYP_UNREGISTER) == 1 && PeerA.Count(dde::XTYP_DISCONNECT) == 1;
    }));
    EXPECT_EQ(PeerA.Last(dde::XTYP_UNREGISTER)->Text1, "NETSCAPE");
    EXPECT_EQ(PeerA.Last(dde::XTYP_DISCONNECT)->Conv, conv);
    // Ending a conversation that the peer has already ended still returns true on this side.
    EXPECT_TRUE(dde::DdeDisconnect(conv));
}

TEST_F(DdeProcessTest, RegistrationInThisProcessReachesTheBrowser) {
    PeerProcess browser;
    ASSERT_TRUE(browser.Start(DDE_FAKE_BROWSER, {}));
    ASSERT_EQ(browser.WaitForLine("READY"), "READY");
    ASSERT_TRUE(
        dde::DdeNameService(PeerA.Instance, PeerA.Name("VRN9Quillan"), 0, dde::DNS_REGISTER));
    // WaitForLine is given a prefix and returns the whole line, so the full service name is
    // checked here.
    EXPECT_EQ(browser.WaitForLine("REGISTER VRN9"), "REGISTER VRN9Quillan");
    // A zero name unregisters every service of the instance, and the browser is told the name.
    ASSERT_TRUE(dde::DdeNameService(PeerA.Instance, 0, 0, dde::DNS_UNREGISTER));
    EXPECT_EQ(browser.WaitForLine("UNREGISTER"), "UNREGISTER VRN9Quillan");
    browser.CloseInput();
    EXPECT_EQ(browser.Wait(), 0);
}

TEST_F(DdeProcessTest, BrowserKilledInTheMiddleOfARequest) {
    PeerProcess browser;
    // The browser delays its answer by 60 s, long enough to be killed while the request waits.
    ASSERT_TRUE(browser.Start(DDE_FAKE_BROWSER, {"--stall-ms", "60000"}));
    ASSERT_EQ(browser.WaitForLine("READY"), "READY");
    dde::HCONV conv = ConnectToBrowser();
    ASSERT_NE(conv, 0u);

    // Killed as soon as the request has reached it, while this thread waits.
    std::thread killer([&] {
        // The kill happens only if the REQUEST line appeared; otherwise the request below ends on
        // its own.
        if (!browser.WaitForLine("REQUEST", 10000, false).empty())
            browser.Kill(SIGKILL);
    });
    auto start = std::chrono::steady_clock::now();
    // The five-minute time-out means that only a call noticing the dead peer returns within the
    // hang guard below, and it reports DMLERR_DATAACKTIMEOUT.
    EXPECT_EQ(Request(conv, "VRN9Quillan,ftp", 300000), 0u);
    auto waited = std::chrono::steady_clock::now() - start;
    killer.join();
    EXPECT_EQ(dde::DdeGetLastError(PeerA.Instance), dde::DMLERR_DATAACKTIMEOUT);
    EXPECT_LT(waited, std::chrono::seconds(60));  // a hang guard far below the time-out
    // A child killed by a signal is reported as 128 plus the signal number.
    EXPECT_EQ(browser.Wait(), 128 + SIGKILL);
    ASSERT_TRUE(PumpUntil([] { return PeerA.Count(dde::XTYP_DISCONNECT) == 1; }));
    EXPECT_EQ(PeerA.Last(dde::XTYP_DISCONNECT)->Conv, conv);

    // The dead browser's socket is recognised and removed.
    std::string folder = SocketFolder();
    // The dead process's socket file is still there until a connect attempt finds nobody
    // listening.
    ASSERT_EQ(dde::sock::List(folder, dde::sock::ServicePrefix("NETSCAPE")).size(), 1u);
    EXPECT_EQ(ConnectToBrowser(), 0u);
    EXPECT_EQ(dde::DdeGetLastError(PeerA.Instance), dde::DMLERR_NO_CONV_ESTABLISHED);
    EXPECT_TRUE(dde::sock::List(folder, dde::sock::ServicePrefix("NETSCAPE")).empty());
}

TEST_F(DdeProcessTest, HungBrowserTimesOut) {
    PeerProcess browser;
    // Hung for ten minutes, or until its input closes below.
    ASSERT_TRUE(browser.Start(DDE_FAKE_BROWSER, {"--stall-ms", "600000"}));
    ASSERT_EQ(browser.WaitForLine("READY"), "READY");
    dde::HCONV conv = ConnectToBrowser();
    ASSERT_NE(conv, 0u);
    auto start = std::chrono::steady_clock::now();
    // A 500 ms time-out against a stall of ten minutes: the call must give up on its own clock.
    EXPECT_EQ(Request(conv, "VRN9Quillan,ftp", 500), 0u);
    EXPECT_EQ(dde::DdeGetLastError(PeerA.Instance), dde::DMLERR_DATAACKTIMEOUT);
    // Sixty times the time-out: only a call that waited for the browser runs into it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // Closing input ends the stall, so the browser exits normally within ten seconds.
    browser.CloseInput();
    EXPECT_EQ(browser.Wait(10000), 0);
}

TEST_F(DdeProcessTest, UrlSenderHandsOverItsUrl) {
    // The item is a quoted URL followed by comma-separated fields, passed to the sender unchanged
    // and compared whole on arrival.
    const std::string item = "\"ftp://host/pub/file.ZIP\",,0xFFFFFFFF,0x0";
    // A connect answer is a boolean turned into 1 or 0; only the WWW_OpenURL topic on this service
    // is accepted, and only items containing .ZIP get data.
    PeerA.Answer = [](const Seen& s) -> dde::HDDEDATA {
        if (s.Type == dde::XTYP_CONNECT)
            return s.Text1 == "WWW_OpenURL" && s.Text2 == "VRN9Quillan";
        if (s.Type == dde::XTYP_REQUEST && s.Text2.find(".ZIP") != std::string::npos) {
            std::uint32_t one = 1;
            return dde::DdeCreateDataHandle(PeerA.Instance, &one, 4, 0, 0, dde::CF_TEXT, 0);
        }
        return 0;
    };
    ASSERT_TRUE(
        dde::DdeNameService(PeerA.Instance, PeerA.Name("VRN9Quillan"), 0, dde::DNS_REGISTER));

    PeerProcess sender;
    ASSERT_TRUE(sender.Start(DDE_FAKE_URL_SENDER, {item}));
    EXPECT_EQ(sender.Wait(), 0);
    // The sender prints the four answer bytes in hex, here the value 1 in little-endian order.
    EXPECT_EQ(sender.Output(), "DATA 01000000");
    const Seen* request = PeerA.Last(dde::XTYP_REQUEST);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->Text1, "WWW_OpenURL");
    EXPECT_EQ(request->Text2, item);
    EXPECT_EQ(request->Format, dde::CF_TEXT);
    ASSERT_TRUE(PumpUntil([] { return PeerA.Count(dde::XTYP_DISCONNECT) == 1; }));

    PeerProcess refused;
    ASSERT_TRUE(refused.Start(DDE_FAKE_URL_SENDER, {"\"ftp://host/readme.txt\""}));
    // An item without .ZIP is refused; the sender exits with 1 and prints the error code, 0x4009,
    // the value of DMLERR_NOTPROCESSED.
    EXPECT_EQ(refused.Wait(), 1);
    EXPECT_EQ(refused.Output(), "ERROR 0x4009");

    PeerProcess nobody;
    // No such service is registered, so the connect fails with 0x400A, DMLERR_NO_CONV_ESTABLISHED.
    ASSERT_TRUE(nobody.Start(DDE_FAKE_URL_SENDER, {"--service", "Nobody", item}));
    EXPECT_EQ(nobody.Wait(), 1);
    EXPECT_EQ(nobody.Output(), "ERROR 0x400A");
}

}  // namespace
