/*
 * Tests the DDE library inside one process. Instance A serves and instance B is a client, both on
 * the test's UI thread, alongside servers on QThreads and raw sockets that speak the wire format
 * directly. Most tests take the same path: ServeOpenUrl installs A's answers and registers its
 * service, ConnectB opens a conversation, and Request or DdeClientTransaction runs one synchronous
 * transaction. The checks then read what A's callback recorded and what DdeGetLastError reports.
 * Notices that travel through sockets arrive only while the UI thread handles events, so those
 * checks wait in PumpUntil. Other tests cover string and data handles, constants, registration
 * sockets, time-outs, disconnects, malformed frames and stale socket cleanup.
 */
#include "platform/dde/ddeml.h"

#include "platform/dde/ddesock.h"
#include "platform/dde/ddewire.h"
#include "tests/platform/dde/dde_test_support.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ddetest;
namespace fs = std::filesystem;

// The four bytes of the 32-bit value 1 in host byte order, the payload A answers item "x" with.
std::string OneAsText() {
    std::uint32_t one = 1;
    return std::string(reinterpret_cast<const char*>(&one), sizeof one);
}

// A (server) and B (client), both on the test's UI thread.
class DdeTest : public ::testing::Test {
protected:
    // A gets the conversation and error monitoring flags and B the standard class; the instances
    // must differ, since tests tell the two callbacks apart.
    void SetUp() override {
        PeerA = Peer{};
        PeerB = Peer{};
        ASSERT_EQ(dde::DdeInitialize(&PeerA.Instance, CallbackA, dde::MF_CONV | dde::MF_ERRORS, 0),
                  dde::DMLERR_NO_ERROR);
        ASSERT_EQ(dde::DdeInitialize(&PeerB.Instance, CallbackB, dde::APPCLASS_STANDARD, 0),
                  dde::DMLERR_NO_ERROR);
        ASSERT_NE(PeerA.Instance, PeerB.Instance);
    }
    // A test that uninitialises an instance itself sets it to 0, so it is not ended twice here.
    void TearDown() override {
        if (PeerA.Instance)
            dde::DdeUninitialize(PeerA.Instance);
        if (PeerB.Instance)
            dde::DdeUninitialize(PeerB.Instance);
    }

    // A serves "VRN9Quillan" on "WWW_OpenURL": item "x" gets the 4-byte
    // value 1, pokes and executes are acknowledged, the rest refused.
    void ServeOpenUrl() {
        // A connect answer is a boolean that becomes 1 or 0; a poke whose data is "busy" gets
        // DDE_FBUSY, and any other poke gets DDE_FACK.
        PeerA.Answer = [](const Seen& s) -> dde::HDDEDATA {
            switch (s.Type) {
                case dde::XTYP_CONNECT:
                    return s.Text1 == "WWW_OpenURL";
                case dde::XTYP_REQUEST:
                    if (s.Text2 != "x")
                        return 0;
                    // A new data handle is made for each request, since the client takes and frees
                    // what it receives.
                    return dde::DdeCreateDataHandle(PeerA.Instance, OneAsText().data(), 4, 0, 0,
                                                    dde::CF_TEXT, 0);
                case dde::XTYP_POKE:
                    return s.Data == "busy" ? dde::DDE_FBUSY : dde::DDE_FACK;
                case dde::XTYP_EXECUTE:
                    return dde::DDE_FACK;
                default:
                    return 0;
            }
        };
        ASSERT_TRUE(
            dde::DdeNameService(PeerA.Instance, PeerA.Name("VRN9Quillan"), 0, dde::DNS_REGISTER));
    }

    dde::HCONV ConnectB(const std::string& service = "VRN9Quillan",
                        const std::string& topic = "WWW_OpenURL") {
        return dde::DdeConnect(PeerB.Instance, PeerB.Name(service), PeerB.Name(topic), nullptr);
    }

    // The default of 3000 ms is far above a local answer, so only a lost answer reaches it.
    dde::HDDEDATA Request(dde::HCONV conv, const std::string& item, DWORD timeout = 3000,
                          DWORD* result = nullptr) {
        return dde::DdeClientTransaction(nullptr, 0, conv, PeerB.Name(item), dde::CF_TEXT,
                                         dde::XTYP_REQUEST, timeout, result);
    }
};

// For example XTYP_REQUEST, 0x20B0, has the hex digit B in bits 4 to 7, which gives index 11.
TEST(DdeConstants, TransactionTypesCarryTheirClassIndexAndFlags) {
    // Traces name a transaction by bits 4 to 7 of its type, in this order.
    struct Case {
        UINT type;
        UINT index;
        UINT cls;
        bool noBlock;
    };
    const Case cases[] = {
        {dde::XTYP_ERROR, 0, dde::XCLASS_NOTIFICATION, true},
        {dde::XTYP_ADVDATA, 1, dde::XCLASS_FLAGS, false},
        {dde::XTYP_ADVREQ, 2, dde::XCLASS_DATA, true},
        {dde::XTYP_ADVSTART, 3, dde::XCLASS_BOOL, false},
        {dde::XTYP_ADVSTOP, 4, dde::XCLASS_NOTIFICATION, false},
        {dde::XTYP_EXECUTE, 5, dde::XCLASS_FLAGS, false},
        {dde::XTYP_CONNECT, 6, dde::XCLASS_BOOL, true},
        {dde::XTYP_CONNECT_CONFIRM, 7, dde::XCLASS_NOTIFICATION, true},
        {dde::XTYP_XACT_COMPLETE, 8, dde::XCLASS_NOTIFICATION, false},
        {dde::XTYP_POKE, 9, dde::XCLASS_FLAGS, false},
        {dde::XTYP_REGISTER, 10, dde::XCLASS_NOTIFICATION, true},
        {dde::XTYP_REQUEST, 11, dde::XCLASS_DATA, false},
        {dde::XTYP_DISCONNECT, 12, dde::XCLASS_NOTIFICATION, true},
        {dde::XTYP_UNREGISTER, 13, dde::XCLASS_NOTIFICATION, true},
        {dde::XTYP_WILDCONNECT, 14, dde::XCLASS_DATA, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((c.type & dde::XTYP_MASK) >> dde::XTYP_SHIFT, c.index) << std::hex << c.type;
        EXPECT_EQ(c.type & dde::XCLASS_MASK, c.cls) << std::hex << c.type;
        EXPECT_EQ((c.type & dde::XTYPF_NOBLOCK) != 0, c.noBlock) << std::hex << c.type;
        // No transaction type carries the NODATA or ACKREQ flag bits.
        EXPECT_EQ(c.type & (dde::XTYPF_NODATA | dde::XTYPF_ACKREQ), 0u) << std::hex << c.type;
    }
    // Exact values are pinned, not just their relations, so any renumbering fails here.
    EXPECT_EQ(dde::XTYP_REQUEST, 0x20B0u);
    EXPECT_EQ(dde::XTYP_CONNECT, 0x1062u);
    EXPECT_EQ(dde::CF_TEXT, 1u);
    EXPECT_EQ(dde::CP_WINANSI, 1004);
    EXPECT_EQ(dde::MF_CONV | dde::MF_ERRORS, 0x50000000u);
    EXPECT_EQ(dde::DMLERR_DATAACKTIMEOUT, 0x4002u);
    EXPECT_EQ(dde::DMLERR_NOTPROCESSED, 0x4009u);
    EXPECT_EQ(dde::DMLERR_NO_CONV_ESTABLISHED, 0x400Au);
}

// Handles are shared across instances and matched without regard to case; the stored text keeps
// the spelling first created.
TEST_F(DdeTest, StringHandlesAreSharedWithoutRegardToCase) {
    DWORD inst = PeerA.Instance;
    dde::HSZ first = dde::DdeCreateStringHandle(inst, "VRN9Quillan", dde::CP_WINANSI);
    dde::HSZ second = dde::DdeCreateStringHandle(PeerB.Instance, "vrn9QUILLAN", dde::CP_WINANSI);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(dde::DdeQueryString(inst, second), "VRN9Quillan");  // the first spelling
    dde::HSZ other = dde::DdeCreateStringHandle(inst, "NETSCAPE", 0);
    // The comparison gives -1, 0 or 1, and the null handle 0 sorts before any real handle.
    EXPECT_EQ(dde::DdeCmpStringHandles(first, second), 0);
    EXPECT_EQ(dde::DdeCmpStringHandles(other, first), -1);
    EXPECT_EQ(dde::DdeCmpStringHandles(first, other), 1);
    EXPECT_EQ(dde::DdeCmpStringHandles(0, first), -1);

    // Two references: the first free leaves the handle alive.
    EXPECT_TRUE(dde::DdeFreeStringHandle(inst, first));
    EXPECT_EQ(dde::DdeQueryString(inst, second), "VRN9Quillan");
    EXPECT_TRUE(dde::DdeFreeStringHandle(inst, second));
    // After both references are freed, the query reports length 0 and a third free fails.
    EXPECT_EQ(dde::DdeQueryString(inst, first, nullptr, 0, dde::CP_WINANSI), 0u);
    EXPECT_FALSE(dde::DdeFreeStringHandle(inst, first));
}

TEST_F(DdeTest, QueryStringGivesTheWholeTextOrWhatFits) {
    DWORD inst = PeerA.Instance;
    // The longest accepted text, with a quote as its first character.
    std::string longest(dde::MaxStringLength, 'u');
    longest[0] = '"';
    dde::HSZ hsz = dde::DdeCreateStringHandle(inst, longest, dde::CP_WINANSI);
    ASSERT_NE(hsz, 0u);
    EXPECT_EQ(dde::DdeQueryString(inst, hsz), longest);
    // A null buffer asks only for the length.
    EXPECT_EQ(dde::DdeQueryString(inst, hsz, nullptr, 0, dde::CP_WINANSI), longest.size());
    char buffer[1024];
    EXPECT_EQ(dde::DdeQueryString(inst, hsz, buffer, sizeof buffer, dde::CP_WINANSI),
              longest.size());
    EXPECT_EQ(std::string(buffer), longest);
    char small[10];
    std::memset(small, 'Z', sizeof small);
    // A ten-byte buffer receives 9 characters and a terminating zero, and the call returns 9, not
    // the full length.
    EXPECT_EQ(dde::DdeQueryString(inst, hsz, small, sizeof small, dde::CP_WINANSI), 9u);
    EXPECT_EQ(std::string(small), longest.substr(0, 9));
}

TEST_F(DdeTest, BadStringsAreRefused) {
    DWORD inst = PeerA.Instance;
    struct Case {
        const char* what;
        std::string text;
        int codePage;
    };
    const Case cases[] = {
        {"empty", "", dde::CP_WINANSI},
        {"too long", std::string(dde::MaxStringLength + 1, 'x'), dde::CP_WINANSI},
        {"zero byte inside", std::string("a\0b", 3), dde::CP_WINANSI},
        {"unicode code page", "abc", dde::CP_WINUNICODE},
    };
    // Each bad text gives 0 and sets DMLERR_INVALIDPARAMETER; reading the error resets it, which
    // the third check confirms.
    for (const Case& c : cases) {
        EXPECT_EQ(dde::DdeCreateStringHandle(inst, c.text, c.codePage), 0u) << c.what;
        EXPECT_EQ(dde::DdeGetLastError(inst), dde::DMLERR_INVALIDPARAMETER) << c.what;
        EXPECT_EQ(dde::DdeGetLastError(inst), dde::DMLERR_NO_ERROR) << "reset after " << c.what;
    }
    EXPECT_EQ(dde::DdeCreateStringHandle(inst, static_cast<const char*>(nullptr), 0), 0u);
    // An instance id that was never initialised gives DMLERR_DLL_NOT_INITIALIZED.
    EXPECT_EQ(dde::DdeCreateStringHandle(0xDEAD, "x", 0), 0u);
    EXPECT_EQ(dde::DdeGetLastError(0xDEAD), dde::DMLERR_DLL_NOT_INITIALIZED);
}

TEST_F(DdeTest, DataHandlesHoldTheirBytes) {
    DWORD inst = PeerA.Instance;
    const char source[] = "..hello";
    // Copies 5 bytes starting at offset 2 of "..hello", so the handle holds "hello".
    dde::HDDEDATA data = dde::DdeCreateDataHandle(inst, source, 5, 2, 0, dde::CF_TEXT, 0);
    ASSERT_GT(data, 1u);  // never mistaken for TRUE
    EXPECT_EQ(dde::DdeGetData(data, nullptr, 0, 0), 5u);
    char out[8] = {};
    // Reading 3 bytes at offset 1 gives "ell"; at offset 4 only 1 byte, "o", is left for the
    // 8-byte buffer.
    EXPECT_EQ(dde::DdeGetData(data, out, 3, 1), 3u);
    EXPECT_EQ(std::string(out, 3), "ell");
    EXPECT_EQ(dde::DdeGetData(data, out, sizeof out, 4), 1u);
    EXPECT_EQ(out[0], 'o');
    // Offset 6 lies past the 5 stored bytes, so the read returns 0 and sets
    // DMLERR_INVALIDPARAMETER.
    EXPECT_EQ(dde::DdeGetData(data, out, sizeof out, 6), 0u);
    EXPECT_EQ(dde::DdeGetLastError(inst), dde::DMLERR_INVALIDPARAMETER);
    EXPECT_TRUE(dde::DdeFreeDataHandle(data));
    // A handle can be freed once; after that it reads as empty.
    EXPECT_FALSE(dde::DdeFreeDataHandle(data));
    EXPECT_EQ(dde::DdeGetData(data, nullptr, 0, 0), 0u);

    // A size above MaxDataSize is refused even with no source bytes.
    EXPECT_EQ(dde::DdeCreateDataHandle(inst, nullptr, dde::MaxDataSize + 1, 0, 0, 0, 0), 0u);
    EXPECT_EQ(dde::DdeGetLastError(inst), dde::DMLERR_INVALIDPARAMETER);
}

// Registration notifies every instance, including the one that registered, and creates one service
// socket.
TEST_F(DdeTest, RegistrationReachesEveryInstanceAndMakesTheSocket) {
    ASSERT_TRUE(dde::DdeNameService(PeerA.Instance, PeerA.Name("NETSCAPE"), 0, dde::DNS_REGISTER));
    ASSERT_TRUE(PumpUntil([] {
        return PeerA.Count(dde::XTYP_REGISTER) == 1 && PeerB.Count(dde::XTYP_REGISTER) == 1;
    }));
    for (Peer* peer : {&PeerA, &PeerB}) {
        const Seen* seen = peer->Last(dde::XTYP_REGISTER);
        EXPECT_EQ(seen->Text1, "NETSCAPE");
        // The second name is the service name followed by an opening parenthesis, the
        // instance-specific form; notices carry no conversation.
        EXPECT_EQ(seen->Text2.rfind("NETSCAPE(", 0), 0u) << seen->Text2;
        EXPECT_EQ(seen->Conv, 0u);
    }
    // The socket is found under the lower-case prefix, and registering again in other capitals
    // adds no second socket.
    std::string prefix = dde::sock::ServicePrefix("netscape");
    EXPECT_EQ(dde::sock::List(SocketFolder(), prefix).size(), 1u);

    // Registering again changes nothing.
    EXPECT_TRUE(dde::DdeNameService(PeerA.Instance, PeerA.Name("Netscape"), 0, dde::DNS_REGISTER));
    EXPECT_EQ(dde::sock::List(SocketFolder(), prefix).size(), 1u);

    ASSERT_TRUE(
        dde::DdeNameService(PeerA.Instance, PeerA.Name("NETSCAPE"), 0, dde::DNS_UNREGISTER));
    ASSERT_TRUE(PumpUntil([] {
        return PeerA.Count(dde::XTYP_UNREGISTER) == 1 && PeerB.Count(dde::XTYP_UNREGISTER) == 1;
    }));
    EXPECT_EQ(PeerB.Last(dde::XTYP_UNREGISTER)->Text1, "NETSCAPE");
    EXPECT_TRUE(dde::sock::List(SocketFolder(), prefix).empty());
    // A name that is no longer registered cannot be unregistered again.
    EXPECT_FALSE(
        dde::DdeNameService(PeerA.Instance, PeerA.Name("NETSCAPE"), 0, dde::DNS_UNREGISTER));
    EXPECT_EQ(dde::DdeGetLastError(PeerA.Instance), dde::DMLERR_INVALIDPARAMETER);
}

TEST_F(DdeTest, UnregisteringAllAndUninitialisingAnnounceEveryService) {
    for (const char* name : {"One", "Two", "Three"})
        ASSERT_TRUE(dde::DdeNameService(PeerA.Instance, PeerA.Name(name), 0, dde::DNS_REGISTER));
    // B's count confirms that all three notices arrived before any unregistering.
    ASSERT_TRUE(PumpUntil([] { return PeerB.Count(dde::XTYP_REGISTER) == 3; }));
    ASSERT_TRUE(dde::DdeNameService(PeerA.Instance, PeerA.Name("Three"), 0, dde::DNS_UNREGISTER));
    // No name: every service of the instance.
    ASSERT_TRUE(dde::DdeNameService(PeerA.Instance, 0, 0, dde::DNS_UNREGISTER));
    // Three notices in all: Three from the explicit call, then only One and Two from the
    // unregister-all.
    ASSERT_TRUE(PumpUntil([] { return PeerB.Count(dde::XTYP_UNREGISTER) == 3; }));
    // Unregistering all when nothing is left still succeeds.
    EXPECT_TRUE(dde::DdeNameService(PeerA.Instance, 0, 0, dde::DNS_UNREGISTER));

    ASSERT_TRUE(dde::DdeNameService(PeerA.Instance, PeerA.Name("Four"), 0, dde::DNS_REGISTER));
    // Uninitialising also announces each service still registered, here Four.
    ASSERT_TRUE(dde::DdeUninitialize(PeerA.Instance));
    PeerA.Instance = 0;
    ASSERT_TRUE(PumpUntil([] { return PeerB.Count(dde::XTYP_UNREGISTER) == 4; }));
    EXPECT_EQ(PeerB.Last(dde::XTYP_UNREGISTER)->Text1, "Four");
    // Only B's own notice socket is left.
    EXPECT_EQ(dde::sock::List(SocketFolder(), "").size(), 1u);
}

// An instance started with APPCMD_CLIENTONLY cannot register, and gets DMLERR_DLL_USAGE.
TEST_F(DdeTest, ClientOnlyInstancesCannotServe) {
    DWORD client = 0;
    ASSERT_EQ(dde::DdeInitialize(&client, CallbackB, dde::APPCMD_CLIENTONLY, 0),
              dde::DMLERR_NO_ERROR);
    dde::HSZ name = dde::DdeCreateStringHandle(client, "Nope", 0);
    EXPECT_FALSE(dde::DdeNameService(client, name, 0, dde::DNS_REGISTER));
    EXPECT_EQ(dde::DdeGetLastError(client), dde::DMLERR_DLL_USAGE);
    EXPECT_TRUE(dde::DdeUninitialize(client));
    // A second uninitialise of the same id fails.
    EXPECT_FALSE(dde::DdeUninitialize(client));
}

TEST_F(DdeTest, ConnectionsAreAcceptedOrRefusedByTheServer) {
    ServeOpenUrl();
    // The lower-case service name still reaches A, whose callback sees the registered spelling.
    dde::HCONV conv = ConnectB("vrn9quillan", "WWW_OpenURL");
    ASSERT_NE(conv, 0u);
    const Seen* connect = PeerA.Last(dde::XTYP_CONNECT);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(connect->Text1, "WWW_OpenURL");
    EXPECT_EQ(connect->Text2, "VRN9Quillan");
    EXPECT_EQ(connect->Data2, 0u);  // another instance
    // The confirm arrives later, through a pumped event, with the server's own handle, which
    // differs from the client's.
    ASSERT_TRUE(PumpUntil([] { return PeerA.Count(dde::XTYP_CONNECT_CONFIRM) == 1; }));
    const Seen* confirm = PeerA.Last(dde::XTYP_CONNECT_CONFIRM);
    EXPECT_NE(confirm->Conv, 0u);
    EXPECT_NE(confirm->Conv, conv);

    // A refused topic still reaches A's connect callback, but no confirm follows.
    EXPECT_EQ(ConnectB("VRN9Quillan", "Other"), 0u);
    EXPECT_EQ(dde::DdeGetLastError(PeerB.Instance), dde::DMLERR_NO_CONV_ESTABLISHED);
    EXPECT_EQ(PeerA.Count(dde::XTYP_CONNECT), 2);
    EXPECT_EQ(PeerA.Count(dde::XTYP_CONNECT_CONFIRM), 1);

    EXPECT_EQ(ConnectB("NoSuchService", "WWW_OpenURL"), 0u);
    EXPECT_EQ(dde::DdeGetLastError(PeerB.Instance), dde::DMLERR_NO_CONV_ESTABLISHED);

    // An instance may talk to itself; its callback is told so.
    dde::HCONV self = dde::DdeConnect(PeerA.Instance, PeerA.Name("VRN9Quillan"),
                                      PeerA.Name("WWW_OpenURL"), nullptr);
    ASSERT_NE(self, 0u);
    // Data2 is 1 when both ends belong to the same instance, and 0 otherwise.
    EXPECT_EQ(PeerA.Last(dde::XTYP_CONNECT)->Data2, 1u);
}

TEST_F(DdeTest, RequestsAreAnsweredWithDataOrRefused) {
    ServeOpenUrl();
    dde::HCONV conv = ConnectB();
    ASSERT_NE(conv, 0u);

    DWORD result = 1;
    dde::HDDEDATA data = Request(conv, "x", 3000, &result);
    ASSERT_NE(data, 0u);
    EXPECT_EQ(TakeData(data), OneAsText());
    EXPECT_NE(result, 0u);
    const Seen* request = PeerA.Last(dde::XTYP_REQUEST);
    EXPECT_EQ(request->Format, dde::CF_TEXT);
    EXPECT_EQ(request->Text1, "WWW_OpenURL");
    EXPECT_EQ(request->Text2, "x");
    // The server's request is tagged with its own end of the conversation, the handle from the
    // confirm.
    EXPECT_EQ(request->Conv, PeerA.Last(dde::XTYP_CONNECT_CONFIRM)->Conv);

    result = 1;
    EXPECT_EQ(Request(conv, "y", 3000, &result), 0u);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(dde::DdeGetLastError(PeerB.Instance), dde::DMLERR_NOTPROCESSED);

    // The conversation goes on after a refusal.
    ASSERT_NE(data = Request(conv, "x"), 0u);
    dde::DdeFreeDataHandle(data);
}

TEST_F(DdeTest, PokesAndExecutesAreAcknowledged) {
    ServeOpenUrl();
    dde::HCONV conv = ConnectB();
    ASSERT_NE(conv, 0u);
    DWORD result = 0;
    // A poke returns 1 on success, with DDE_FACK copied into the result.
    EXPECT_EQ(dde::DdeClientTransaction("data", 4, conv, PeerB.Name("item"), dde::CF_TEXT,
                                        dde::XTYP_POKE, 3000, &result),
              1u);
    EXPECT_EQ(result, dde::DDE_FACK);
    const Seen* poke = PeerA.Last(dde::XTYP_POKE);
    EXPECT_EQ(poke->Text1, "WWW_OpenURL");
    EXPECT_EQ(poke->Text2, "item");
    EXPECT_EQ(poke->Data, "data");

    // A busy answer gives 0, DDE_FBUSY in the result and DMLERR_BUSY as the error.
    EXPECT_EQ(dde::DdeClientTransaction("busy", 4, conv, PeerB.Name("item"), dde::CF_TEXT,
                                        dde::XTYP_POKE, 3000, &result),
              0u);
    EXPECT_EQ(result, dde::DDE_FBUSY);
    EXPECT_EQ(dde::DdeGetLastError(PeerB.Instance), dde::DMLERR_BUSY);

    // An execute has no item, so the server sees an empty item name.
    EXPECT_EQ(dde::DdeClientTransaction("[open]", 6, conv, 0, 0, dde::XTYP_EXECUTE, 3000, nullptr),
              1u);
    EXPECT_EQ(PeerA.Last(dde::XTYP_EXECUTE)->Data, "[open]");
    EXPECT_EQ(PeerA.Last(dde::XTYP_EXECUTE)->Text2, "");
}

TEST_F(DdeTest, TransactionsTheLibraryCannotCarryAreRefused) {
    ServeOpenUrl();
    dde::HCONV conv = ConnectB();
    ASSERT_NE(conv, 0u);
    dde::HSZ item = PeerB.Name("x");
    struct Case {
        const char* what;
        UINT type;
        DWORD timeout;
        DWORD size;
    };
    const Case cases[] = {
        {"asynchronous", dde::XTYP_REQUEST, dde::TIMEOUT_ASYNC, 0},
        {"advise loop", dde::XTYP_ADVSTART, 1000, 0},
        {"poke too large", dde::XTYP_POKE, 1000, DWORD(dde::MaxDataSize + 1)},
        {"poke of a data handle", dde::XTYP_POKE, 1000, 0xFFFFFFFF},
    };
    // Large enough that the oversized poke points at valid memory.
    std::string big(dde::MaxDataSize + 1, 'x');
    for (const Case& c : cases) {
        EXPECT_EQ(dde::DdeClientTransaction(big.data(), c.size, conv, item, dde::CF_TEXT, c.type,
                                            c.timeout, nullptr),
                  0u)
            << c.what;
        EXPECT_EQ(dde::DdeGetLastError(PeerB.Instance), dde::DMLERR_INVALIDPARAMETER) << c.what;
    }
    // The server's end of a conversation makes no client calls.
    ASSERT_TRUE(PumpUntil([] { return PeerA.Count(dde::XTYP_CONNECT_CONFIRM) == 1; }));
    // Requests on the server's end are refused before they reach any callback, so A records no
    // request.
    dde::HCONV serverEnd = PeerA.Last(dde::XTYP_CONNECT_CONFIRM)->Conv;
    EXPECT_EQ(dde::DdeClientTransaction(nullptr, 0, serverEnd, PeerA.Name("x"), dde::CF_TEXT,
                                        dde::XTYP_REQUEST, 1000, nullptr),
              0u);
    EXPECT_EQ(dde::DdeGetLastError(PeerA.Instance), dde::DMLERR_INVALIDPARAMETER);
    EXPECT_EQ(PeerA.Count(dde::XTYP_REQUEST), 0);
}

// A client disconnect reaches the server with the server's handle; after it, the client handle
// neither disconnects again nor carries requests.
TEST_F(DdeTest, DisconnectByTheClientReachesTheServer) {
    ServeOpenUrl();
    dde::HCONV conv = ConnectB();
    ASSERT_NE(conv, 0u);
    ASSERT_TRUE(PumpUntil([] { return PeerA.Count(dde::XTYP_CONNECT_CONFIRM) == 1; }));
    EXPECT_TRUE(dde::DdeDisconnect(conv));
    ASSERT_TRUE(PumpUntil([] { return PeerA.Count(dde::XTYP_DISCONNECT) == 1; }));
    EXPECT_EQ(PeerA.Last(dde::XTYP_DISCONNECT)->Conv, PeerA.Last(dde::XTYP_CONNECT_CONFIRM)->Conv);
    EXPECT_EQ(PeerB.Count(dde::XTYP_DISCONNECT), 0);  // the side that ends is not told
    EXPECT_FALSE(dde::DdeDisconnect(conv));
    EXPECT_EQ(Request(conv, "x"), 0u);
}

// A server disconnect is reported to the client with the client's handle; later requests fail with
// DMLERR_NO_CONV_ESTABLISHED.
TEST_F(DdeTest, DisconnectByTheServerReachesTheClient) {
    ServeOpenUrl();
    dde::HCONV conv = ConnectB();
    ASSERT_NE(conv, 0u);
    ASSERT_TRUE(PumpUntil([] { return PeerA.Count(dde::XTYP_CONNECT_CONFIRM) == 1; }));
    EXPECT_TRUE(dde::DdeDisconnect(PeerA.Last(dde::XTYP_CONNECT_CONFIRM)->Conv));
    ASSERT_TRUE(PumpUntil([] { return PeerB.Count(dde::XTYP_DISCONNECT) == 1; }));
    EXPECT_EQ(PeerB.Last(dde::XTYP_DISCONNECT)->Conv, conv);
    EXPECT_EQ(PeerA.Count(dde::XTYP_DISCONNECT), 0);

    EXPECT_EQ(Request(conv, "x"), 0u);
    EXPECT_EQ(dde::DdeGetLastError(PeerB.Instance), dde::DMLERR_NO_CONV_ESTABLISHED);
    // The client still ends its side without an error.
    EXPECT_TRUE(dde::DdeDisconnect(conv));
    EXPECT_FALSE(dde::DdeDisconnect(conv));
}

// The server ends the conversation inside its request callback and answers nothing. The waiting
// request ends with DMLERR_DATAACKTIMEOUT and the client gets a disconnect notice, while the
// server, which ended it, gets none.
TEST_F(DdeTest, ServerThatDisconnectsInsteadOfAnsweringEndsTheRequest) {
    ServeOpenUrl();
    PeerA.Answer = [](const Seen& s) -> dde::HDDEDATA {
        if (s.Type == dde::XTYP_REQUEST)
            dde::DdeDisconnect(s.Conv);
        return s.Type == dde::XTYP_CONNECT;
    };
    dde::HCONV conv = ConnectB();
    ASSERT_NE(conv, 0u);
    EXPECT_EQ(Request(conv, "x"), 0u);
    EXPECT_EQ(dde::DdeGetLastError(PeerB.Instance), dde::DMLERR_DATAACKTIMEOUT);
    ASSERT_TRUE(PumpUntil([] { return PeerB.Count(dde::XTYP_DISCONNECT) == 1; }));
    EXPECT_EQ(PeerA.Count(dde::XTYP_DISCONNECT), 0);
}

// Uninitialising the server ends its conversations and its service, so a new connect fails.
TEST_F(DdeTest, UninitialisingTheServerEndsItsConversations) {
    ServeOpenUrl();
    dde::HCONV conv = ConnectB();
    ASSERT_NE(conv, 0u);
    ASSERT_TRUE(dde::DdeUninitialize(PeerA.Instance));
    PeerA.Instance = 0;
    ASSERT_TRUE(PumpUntil([] { return PeerB.Count(dde::XTYP_DISCONNECT) == 1; }));
    EXPECT_EQ(ConnectB(), 0u);
}

// Serves `service` from an instance on `thread`'s event loop, whose callbacks
// belong to `host`; the thread's id.
pid_t ServeOnThread(QThread& thread, QObject& host, DWORD& instance, dde::PFNCALLBACK callback,
                    const char* service) {
    // The host moves first so that the blocking call below runs on the thread, where the instance
    // and its callbacks then live.
    host.moveToThread(&thread);
    thread.start();
    pid_t tid = 0;
    // BlockingQueuedConnection returns only after the lambda has run, so tid and instance are set,
    // and the service registered, when this returns.
    QMetaObject::invokeMethod(
        &host,
        [&] {
            tid = pid_t(gettid());
            dde::DdeInitialize(&instance, callback, 0, 0);
            dde::DdeNameService(instance, dde::DdeCreateStringHandle(instance, service, 0), 0,
                                dde::DNS_REGISTER);
        },
        Qt::BlockingQueuedConnection);
    return tid;
}

// The instance is ended on its own thread before that thread's loop stops, and the wait is capped
// at ten seconds.
void EndOnThread(QThread& thread, QObject& host, DWORD instance) {
    QMetaObject::invokeMethod(
        &host, [instance] { dde::DdeUninitialize(instance); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait(10000);
}

// A server on a thread of its own. Its first request is answered once the
// client's UI thread has run an event posted to it meanwhile, its second is
// held until released, the rest are answered at once.
struct SlowServer : QObject {
    // Accepts every connect and answers requests by their count. The first waits until an event
    // posted to the application object has run on the UI thread, the second waits on Released, and
    // later ones answer "fresh" at once.
    static dde::HDDEDATA Callback(UINT type, UINT, dde::HCONV, dde::HSZ, dde::HSZ, dde::HDDEDATA,
                                  dde::ULONG_PTR, dde::ULONG_PTR) {
        if (type == dde::XTYP_CONNECT)
            return 1;
        if (type != dde::XTYP_REQUEST)
            return 0;
        // The atomic counter numbers requests across the whole process, starting at 1.
        const int request = ++Requests;
        std::string answer = "fresh";
        if (request == 1) {
            auto ran = std::make_shared<std::promise<void>>();
            std::future<void> seen = ran->get_future();
            // Queued to the application object, so it runs only while the client's UI thread
            // handles events.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [ran] { ran->set_value(); }, Qt::QueuedConnection);
            // A hang guard: the UI thread's loop runs the event at once while it waits.
            answer = seen.wait_for(std::chrono::seconds(60)) == std::future_status::ready
                         ? "after the UI's event"
                         : "the UI's loop stood still";
        } else if (request == 2) {
            Released.wait();
            answer = "late";
        }
        return dde::DdeCreateDataHandle(Instance, answer.data(), DWORD(answer.size()), 0, 0,
                                        dde::CF_TEXT, 0);
    }
    // Set by ServeOnThread before any request arrives, and used to create the answers.
    static inline DWORD Instance = 0;
    static inline std::atomic<int> Requests{0};
    static inline std::promise<void> Release;
    // A shared future, so the callback can wait on it without taking the promise.
    static inline std::shared_future<void> Released = Release.get_future().share();
};

// While the client waits, its UI thread's events keep flowing (the server
// answers only after one of them ran); an unanswered wait ends at its time-out.
TEST_F(DdeTest, UnansweredRequestTimesOutAndLateAnswersAreDropped) {
    using Server = SlowServer;
    QThread thread;
    Server server;
    ServeOnThread(thread, server, Server::Instance, Server::Callback, "Slow");

    dde::HCONV conv = ConnectB("Slow", "Any");
    ASSERT_NE(conv, 0u);
    // A time-out far above the moment the event takes: a hang guard.
    dde::HDDEDATA data = Request(conv, "item", 30000);
    ASSERT_NE(data, 0u) << dde::DdeGetLastError(PeerB.Instance);
    EXPECT_EQ(TakeData(data), "after the UI's event");

    auto start = std::chrono::steady_clock::now();
    // The second request is held on Released, so it must end at its own 300 ms time-out.
    EXPECT_EQ(Request(conv, "item", 300), 0u);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(dde::DdeGetLastError(PeerB.Instance), dde::DMLERR_DATAACKTIMEOUT);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    // The server answers only once released below: this bound, a hundred
    // times the time-out, sees only a wait that outlived it.
    EXPECT_LT(waited, std::chrono::seconds(30));

    // The second answer arrives after its time-out; the next request gets its own.
    Server::Release.set_value();
    data = Request(conv, "item", 3000);
    ASSERT_NE(data, 0u);
    EXPECT_EQ(TakeData(data), "fresh");
    EndOnThread(thread, server, Server::Instance);
}

// What a thread of this process is blocked in: the system call's number and
// its arguments, or nothing while it runs.
std::vector<unsigned long long> BlockedCall(pid_t tid) {
    // The file holds the call number in decimal and its arguments in hex with a 0x prefix; base 0
    // parses both.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::vector<unsigned long long> fields;
    std::string field;
    while (in >> field)
        fields.push_back(std::strtoull(field.c_str(), nullptr, 0));
    return fields;
}

struct QuietServer : QObject {
    // Accepts every connect and answers every request with the single byte "y".
    static dde::HDDEDATA Callback(UINT type, UINT, dde::HCONV, dde::HSZ, dde::HSZ, dde::HDDEDATA,
                                  dde::ULONG_PTR, dde::ULONG_PTR) {
        if (type == dde::XTYP_CONNECT)
            return 1;
        if (type != dde::XTYP_REQUEST)
            return 0;
        return dde::DdeCreateDataHandle(Instance, "y", 1, 0, 0, dde::CF_TEXT, 0);
    }
    static inline DWORD Instance = 0;
};

// The sockets of an instance are waited on beside its thread's event loop,
// not by it: an idle loop that has served a conversation, and holds one, polls
// only its own wake-up descriptor.
TEST_F(DdeTest, AnInstancesLoopWatchesNoSocketOfItsOwn) {
#if defined(__x86_64__)
    using Server = QuietServer;
    QThread thread;
    Server server;
    // The thread id is kept so that its blocked system call can be read from /proc.
    const pid_t tid = ServeOnThread(thread, server, Server::Instance, Server::Callback, "Quiet");
    dde::HCONV conv = ConnectB("Quiet", "Any");
    ASSERT_NE(conv, 0u);
    dde::HDDEDATA data = Request(conv, "item");
    ASSERT_NE(data, 0u);
    EXPECT_EQ(TakeData(data), "y");

    // ppoll or poll: the descriptors' count is the second argument.
    std::vector<unsigned long long> call;
    // Up to 500 tries 10 ms apart, about five seconds, for the thread to settle into poll or
    // ppoll.
    for (int i = 0; i < 500; ++i) {
        call = BlockedCall(tid);
        if (!call.empty() && (call[0] == SYS_ppoll || call[0] == SYS_poll))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(call.size(), 3u);
    ASSERT_TRUE(call[0] == SYS_ppoll || call[0] == SYS_poll) << call[0];
    // call[0] is the number and call[1] the descriptor array, so call[2] is the count; 1 means
    // only the wake-up descriptor.
    EXPECT_EQ(call[2], 1u) << "descriptors the loop polls";

    EXPECT_TRUE(dde::DdeDisconnect(conv));
    EndOnThread(thread, server, Server::Instance);
#else
    // System call numbers differ between architectures, so the check runs on x86-64 only.
    GTEST_SKIP() << "reads x86-64 system call numbers";
#endif
}

TEST_F(DdeTest, ClientCallsFromAThreadWithoutEventLoop) {
    ServeOpenUrl();
    // The worker makes every client call; A's callbacks run on the UI thread, which pumps below.
    auto worker = std::async(std::launch::async, [] {
        dde::HCONV conv = dde::DdeConnect(PeerB.Instance, PeerB.Name("VRN9Quillan"),
                                          PeerB.Name("WWW_OpenURL"), nullptr);
        if (!conv)
            return std::string("no conversation");
        dde::HDDEDATA data = dde::DdeClientTransaction(
            nullptr, 0, conv, PeerB.Name("x"), dde::CF_TEXT, dde::XTYP_REQUEST, 3000, nullptr);
        dde::DdeDisconnect(conv);
        return data ? TakeData(data) : std::string("no data");
    });
    // The server's callbacks run here, on the UI thread.
    ASSERT_TRUE(PumpUntil(
        [&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(worker.get(), OneAsText());
    ASSERT_TRUE(PumpUntil([] { return PeerA.Count(dde::XTYP_DISCONNECT) == 1; }));
}

TEST_F(DdeTest, DisconnectFromTheUiThreadEndsAWorkersRequest) {
    ServeOpenUrl();
    // Static so that the captureless lambdas below can reach it; atomic because the worker and the
    // UI thread both read it.
    static std::atomic<dde::HCONV> clientEnd{0};
    clientEnd = ConnectB();
    ASSERT_NE(clientEnd.load(), 0u);
    // The client's own program ends the conversation while its worker waits.
    PeerA.Answer = [](const Seen& s) -> dde::HDDEDATA {
        // Disconnects the client end, not the server end, from the UI thread while the worker's
        // request is open.
        if (s.Type == dde::XTYP_REQUEST)
            dde::DdeDisconnect(clientEnd);
        return s.Type == dde::XTYP_CONNECT;
    };
    auto worker = std::async(std::launch::async, [] {
        return dde::DdeClientTransaction(nullptr, 0, clientEnd, PeerB.Name("x"), dde::CF_TEXT,
                                         dde::XTYP_REQUEST, 10000, nullptr);
    });
    ASSERT_TRUE(PumpUntil(
        [&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(worker.get(), 0u);
    // The worker's request ends with DMLERR_NO_CONV_ESTABLISHED, not at its ten-second time-out.
    EXPECT_EQ(dde::DdeGetLastError(PeerB.Instance), dde::DMLERR_NO_CONV_ESTABLISHED);
    EXPECT_FALSE(dde::DdeDisconnect(clientEnd));
    ASSERT_TRUE(PumpUntil([] { return PeerA.Count(dde::XTYP_DISCONNECT) == 1; }));
    EXPECT_EQ(PeerB.Count(dde::XTYP_DISCONNECT), 0);
}

// Raw connections to a service socket, speaking whatever the test likes.
int RawConnect(const std::string& service) {
    auto names = dde::sock::List(SocketFolder(), dde::sock::ServicePrefix(service));
    if (names.empty())
        return -1;
    dde::sock::ConnectResult result;
    return dde::sock::ConnectTo(SocketFolder() + "/" + names[0], result);
}

// True when the other side closes the connection within the time.
bool ClosedByPeer(int fd) {
    // Whatever the peer sent before closing is discarded.
    std::string ignored;
    return PumpUntil(
        [&] { return dde::sock::ReadSome(fd, ignored) == dde::sock::ReadResult::Closed; });
}

// A well-formed Connect frame for this service and topic, with Tx 1, which the garbage tests alter
// byte by byte.
std::string ConnectFrame() {
    dde::wire::Message hello;
    hello.Kind = dde::wire::Type::Connect;
    hello.Tx = 1;
    hello.Numbers[0] = 1;
    hello.Names[0] = "VRN9Quillan";
    hello.Names[1] = "WWW_OpenURL";
    return dde::wire::Encode(hello);
}

TEST_F(DdeTest, GarbageOnTheServiceSocketIsDroppedAndServiceGoesOn) {
    ServeOpenUrl();
    std::string hugeLength = ConnectFrame();
    // Overwrites bytes 12 to 15, which the case label below calls the announced length.
    hugeLength[12] = hugeLength[13] = hugeLength[14] = hugeLength[15] = '\x7F';
    std::string nameOverflow = ConnectFrame();
    // Overwrites bytes 24 to 26, which the case label calls a name length longer than the frame.
    nameOverflow[24] = nameOverflow[25] = nameOverflow[26] = '\xFF';
    dde::wire::Message request;
    request.Kind = dde::wire::Type::Request;
    request.Names[0] = "x";
    const std::pair<const char*, std::string> cases[] = {
        {"text", "GET / HTTP/1.0\r\n\r\n"},
        {"zero bytes", std::string(64, '\0')},
        {"huge announced length", hugeLength},
        {"name longer than its frame", nameOverflow},
        {"request before connect", dde::wire::Encode(request)},
    };
    // The server must close each raw connection without asking A's callback anything, which the
    // zero counts below confirm.
    for (const auto& [what, bytes] : cases) {
        int fd = RawConnect("VRN9Quillan");
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(dde::sock::SendAll(fd, bytes, dde::sock::NowMs() + 1000));
        EXPECT_TRUE(ClosedByPeer(fd)) << what;
        close(fd);
    }
    EXPECT_EQ(PeerA.Count(dde::XTYP_CONNECT), 0);
    EXPECT_EQ(PeerA.Count(dde::XTYP_REQUEST), 0);

    // Garbage inside an open conversation ends just that conversation.
    int fd = RawConnect("VRN9Quillan");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(dde::sock::SendAll(fd, ConnectFrame(), dde::sock::NowMs() + 1000));
    ASSERT_TRUE(PumpUntil([] { return PeerA.Count(dde::XTYP_CONNECT_CONFIRM) == 1; }));
    // Garbage after a valid connect closes that connection, and A is told of the disconnect.
    ASSERT_TRUE(dde::sock::SendAll(fd, "\x01\x02garbage", dde::sock::NowMs() + 1000));
    EXPECT_TRUE(ClosedByPeer(fd));
    close(fd);
    ASSERT_TRUE(PumpUntil([] { return PeerA.Count(dde::XTYP_DISCONNECT) == 1; }));

    // The service keeps serving others after all the garbage.
    dde::HCONV conv = ConnectB();
    ASSERT_NE(conv, 0u);
    dde::HDDEDATA data = Request(conv, "x");
    ASSERT_NE(data, 0u);
    EXPECT_EQ(TakeData(data), OneAsText());
}

// A service socket served by a script on a thread of its own: it accepts one
// connection and sends the given answers, one per frame it receives.
class ScriptedService {
public:
    // Listens under a service file name made from this process id and 999, where clients look for
    // the service.
    ScriptedService(const std::string& service, std::vector<std::string> answers) {
        std::string name = dde::sock::ServiceFileName(service, getpid(), 999);
        Fd = dde::sock::ListenAt(SocketFolder(), name);
        // The pipe lets the destructor wake the worker; a failed pipe leaves both ends at -1.
        if (pipe(Release) != 0)
            Release[0] = Release[1] = -1;
        Worker = std::thread([this, answers = std::move(answers)] {
            pollfd pfd{Fd, POLLIN, 0};
            // Gives up if no client connects within five seconds.
            if (poll(&pfd, 1, 5000) <= 0)
                return;
            int conn = accept(Fd, nullptr, nullptr);
            for (const std::string& answer : answers) {
                pollfd in{conn, POLLIN, 0};
                char buffer[4096];
                // Each answer waits for one receive of up to 4096 bytes, taken as one frame; a
                // timeout or a closed peer ends the script.
                if (poll(&in, 1, 5000) <= 0 || recv(conn, buffer, sizeof buffer, 0) <= 0)
                    break;
                // MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE.
                send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            // Hold the connection open until the test is done: the client
            // must not wait for a close.
            pollfd held[2] = {{conn, POLLIN, 0}, {Release[0], POLLIN, 0}};
            char ignored[4096];
            // Stops on release, on the peer closing, or after two idle minutes.
            while (poll(held, 2, 120000) > 0 && !held[1].revents &&
                   recv(conn, ignored, sizeof ignored, 0) > 0) {
            }
            close(conn);
        });
    }
    // Closing the write end first makes the read end readable, which ends the worker's hold loop;
    // without it, join could block for up to two minutes.
    ~ScriptedService() {
        close(Release[1]);
        Worker.join();
        close(Release[0]);
        close(Fd);
    }

private:
    int Fd = -1;
    int Release[2] = {-1, -1};
    std::thread Worker;
};

// An empty message of the given kind and transaction number.
std::string Frame(dde::wire::Type kind, std::uint32_t tx) {
    dde::wire::Message m;
    m.Kind = kind;
    m.Tx = tx;
    return dde::wire::Encode(m);
}

TEST_F(DdeTest, GarbageFromAServerFailsTheCallQuickly) {
    // Time-outs of minutes, and a server that holds the connection as long:
    // a call that waited for either would show.
    struct Lengthened {
        // Raises the connect time-out to five minutes and restores it when the scope ends, so a
        // call that waited for it would exceed the hang bound.
        int Was = dde::ConnectTimeoutMs.exchange(300000);
        ~Lengthened() { dde::ConnectTimeoutMs = Was; }
    } connectTimeout;
    constexpr auto kHangBound = std::chrono::seconds(60);
    {
        // The server answers the connect with bytes that are no frame at all.
        ScriptedService script("Garbled", {"this is no frame"});
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ConnectB("Garbled", "Any"), 0u);
        EXPECT_EQ(dde::DdeGetLastError(PeerB.Instance), dde::DMLERR_NO_CONV_ESTABLISHED);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
        // Reading the error clears it before the next block.
        dde::DdeGetLastError(PeerB.Instance);
    }
    {
        std::string bad = Frame(dde::wire::Type::Data, 1);
        // Byte 12 announces a payload of 0x10 bytes that the frame does not hold, followed by
        // eight junk bytes.
        bad[12] = '\x10';  // a payload length the frame does not hold, then junk
        bad += std::string(8, '\xEE');
        ScriptedService script("Garbled", {Frame(dde::wire::Type::Accept, 1), bad});
        dde::HCONV conv = ConnectB("Garbled", "Any");
        ASSERT_NE(conv, 0u);
        auto start = std::chrono::steady_clock::now();
        // The request must fail soon after the bad frame, not at its five-minute time-out.
        EXPECT_EQ(Request(conv, "x", 300000), 0u);
        EXPECT_EQ(dde::DdeGetLastError(PeerB.Instance), dde::DMLERR_DATAACKTIMEOUT);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
        ASSERT_TRUE(PumpUntil([] { return PeerB.Count(dde::XTYP_DISCONNECT) == 1; }));
        // The client still ends its side without an error.
        EXPECT_TRUE(dde::DdeDisconnect(conv));
    }
}

TEST_F(DdeTest, StaleSocketsAreRemoved) {
    // The socket of a process that died without cleaning up: nobody listens.
    std::string stale =
        SocketFolder() + "/" + dde::sock::ServiceFileName("NETSCAPE", getpid(), 4242);
    {
        // Bound but never listened on, so connecting is refused, as with a process that died.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, stale.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
    }
    ASSERT_TRUE(fs::exists(stale));
    // The failed connect finds nobody listening on the file and removes it.
    EXPECT_EQ(ConnectB("NETSCAPE", "WWW_RegisterProtocol"), 0u);
    EXPECT_EQ(dde::DdeGetLastError(PeerB.Instance), dde::DMLERR_NO_CONV_ESTABLISHED);
    EXPECT_FALSE(fs::exists(stale));

    // Sockets named after a process that is gone are swept when an instance starts.
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    std::string dead = SocketFolder() + "/" + dde::sock::InstanceFileName(child, 1);
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, dead.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
    }
    DWORD another = 0;
    // Starting an instance sweeps sockets named after dead processes.
    ASSERT_EQ(dde::DdeInitialize(&another, CallbackB, 0, 0), dde::DMLERR_NO_ERROR);
    EXPECT_FALSE(fs::exists(dead));
    dde::DdeUninitialize(another);
}

}  // namespace
