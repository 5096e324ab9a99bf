/*
 * Tests the RAS calls against a fake network manager whose state the tests set by name and whose
 * command log and secrets they read back. Dials report progress through Notifier, which appends
 * each state and error to a global list under a mutex and wakes waiters; WaitForDialEnd and the
 * hang-up test wait on that condition with a time bound. SetUp empties the list, since every test
 * in the file shares it. Entries and connections are read with a buffer protocol: a call with too
 * small a buffer reports the size needed, and a second call fills it.
 */
#include "platform/ras/ras.h"

#include "tests/support/nmcli_fake.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Event {
    ras::RASCONNSTATE state;
    ras::DWORD error;
};

std::mutex eventsLock;
std::condition_variable eventsChanged;
std::vector<Event> events;

void Notifier(ras::UINT message, ras::RASCONNSTATE state, ras::DWORD error) {
    // Every dial event must arrive as WM_RASDIALEVENT.
    ASSERT_EQ(message, ras::WM_RASDIALEVENT);
    std::lock_guard guard(eventsLock);
    events.push_back({state, error});
    // Wakes any test waiting for the dial to move on.
    eventsChanged.notify_all();
}

// Waits (bounded) until the dial reports its end: connected or an error.
std::vector<Event> WaitForDialEnd() {
    std::unique_lock guard(eventsLock);
    // Stops waiting on an error or on Connected; after 20 seconds it returns whatever arrived,
    // which callers then check.
    eventsChanged.wait_for(guard, std::chrono::seconds(20), [] {
        return !events.empty() &&
               (events.back().error != 0 || events.back().state == ras::RASCS_Connected);
    });
    // Returns a copy taken under the lock.
    return events;
}

class RasTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard guard(eventsLock);
            // Clears events left from an earlier test.
            events.clear();
        }
    }

    void State(const std::string& name, const std::string& text) { nm_.Set(name, text); }
    std::string Read(const std::string& name) { return nm_.Read(name); }

    std::vector<std::string> EntryNames() {
        // Starts with room for one entry.
        ras::DWORD cb = ras::kEntryNameSize, count = 0;
        std::vector<ras::RASENTRYNAME> entries(1);
        ras::DWORD rc = ras::RasEnumEntries(nullptr, nullptr, entries.data(), &cb, &count);
        if (rc == ras::ERROR_BUFFER_TOO_SMALL) {
            // cb now holds the bytes needed: three entries report 3 * kEntryNameSize, so the
            // vector grows to 3.
            entries.resize(cb / ras::kEntryNameSize);
            rc = ras::RasEnumEntries(nullptr, nullptr, entries.data(), &cb, &count);
        }
        EXPECT_EQ(rc, 0u);
        std::vector<std::string> names;
        // Only count entries are filled, which may be fewer than the vector holds.
        for (ras::DWORD i = 0; i < count; ++i)
            names.push_back(entries[i].szEntryName);
        return names;
    }

    ras::HRASCONN StartDial(const std::string& entry, const std::string& user,
                            const std::string& password) {
        ras::RASDIALPARAMS params;
        params.szEntryName = entry;
        params.szUserName = user;
        params.szPassword = password;
        // Zero means no handle; a successful dial must set it.
        ras::HRASCONN handle = 0;
        EXPECT_EQ(ras::RasDial(nullptr, nullptr, &params, 0, Notifier, &handle), 0u);
        EXPECT_NE(handle, 0u);
        return handle;
    }

    nmfake::TFakeNetworkManager nm_;
};

TEST_F(RasTest, PhoneBookHoldsOnlyDialUpKinds) {
    // Each line is name:type; a backslash escapes a colon inside a name.
    State("connections",
          "Wired:802-3-ethernet\nHome Wi-Fi:802-11-wireless\nMobile:gsm\nDSL:pppoe\n"
          "Phone DUN:bluetooth\nPhone PAN:bluetooth\nOld\\:CDMA:cdma\n");
    State("value.bluetooth.type.Phone DUN", "dun\n");
    State("value.bluetooth.type.Phone PAN", "panu\n");
    // Ethernet, wireless and the Bluetooth PAN profile are left out; the rest keep their listing
    // order, with the escape removed.
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"Mobile", "DSL", "Phone DUN", "Old:CDMA"}));
}

TEST_F(RasTest, SmallBufferAsksForTheSizeNeeded) {
    State("connections", "A:gsm\nB:gsm\nC:pppoe\n");
    ras::RASENTRYNAME one;
    ras::DWORD cb = ras::kEntryNameSize, count = 7;
    EXPECT_EQ(ras::RasEnumEntries(nullptr, nullptr, &one, &cb, &count),
              ras::ERROR_BUFFER_TOO_SMALL);
    // The size for all three entries is reported, and count is 0 because none was copied.
    EXPECT_EQ(cb, 3 * ras::kEntryNameSize);
    EXPECT_EQ(count, 0u);
}

TEST_F(RasTest, WithoutNetworkManagerThePhoneBookIsEmpty) {
    // PATH points at an empty temporary folder, so the tool cannot be found.
    setenv("PATH", testenv::TempDir().c_str(), 1);  // no nmcli anywhere
    EXPECT_TRUE(EntryNames().empty());
    ras::RASCONN conn;
    ras::DWORD cb = ras::kConnSize, count = 5;
    // An empty connection list still succeeds, with count set to 0.
    EXPECT_EQ(ras::RasEnumConnections(&conn, &cb, &count), 0u);
    EXPECT_EQ(count, 0u);
    ras::RASDIALPARAMS params;
    params.szEntryName = "Mobile";
    ras::HRASCONN handle = 0;
    EXPECT_EQ(ras::RasDial(nullptr, nullptr, &params, 0, Notifier, &handle),
              ras::ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
}

TEST_F(RasTest, DialReportsProgressAndConnects) {
    State("connections", "Mobile:gsm\n");
    State("value.gsm.username.Mobile", "stored-user\n");
    // The user name given equals the one stored for the entry.
    StartDial("Mobile", "stored-user", "s3cret");
    auto seen = WaitForDialEnd();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().state, ras::RASCS_OpenPort);
    EXPECT_EQ(seen.back().state, ras::RASCS_Connected);
    for (const auto& e : seen)
        EXPECT_EQ(e.error, 0u);
    // The password is handed over as gsm.password in the secrets the fake records.
    EXPECT_EQ(Read("secrets"), "gsm.password:s3cret\n");
    // The user name matched the entry's own: the profile was not touched.
    EXPECT_EQ(Read("log").find("modify"), std::string::npos);
}

TEST_F(RasTest, UserNameOverrideLastsForOneDial) {
    State("connections", "DSL:pppoe\n");
    State("value.pppoe.username.DSL", "home\n");
    StartDial("DSL", "guest", "");
    WaitForDialEnd();
    std::string log = Read("log");
    // These three must appear in order: set the guest name, bring the link up, restore "home".
    size_t set = log.find("connection modify id DSL pppoe.username guest");
    size_t up = log.find("connection up id DSL");
    size_t restore = log.find("connection modify id DSL pppoe.username home");
    ASSERT_NE(set, std::string::npos);
    ASSERT_NE(up, std::string::npos);
    ASSERT_NE(restore, std::string::npos);
    EXPECT_LT(set, up);
    EXPECT_LT(up, restore);
    EXPECT_EQ(log.find("passwd-file"), std::string::npos);  // no password given: none passed
}

TEST_F(RasTest, FailedDialEndsWithItsCode) {
    State("connections", "Mobile:gsm\n");
    // Makes the fake's up command fail with code 4 and this message.
    State("up_rc", "4");
    State("up_msg",
          "Error: Connection activation failed: Secrets were required, but not provided.\n");
    StartDial("Mobile", "", "");
    auto seen = WaitForDialEnd();
    ASSERT_FALSE(seen.empty());
    // The last event carries the code mapped from that message.
    EXPECT_EQ(seen.back().error, ras::ERROR_AUTHENTICATION_FAILURE);
}

TEST(RasFailureMap, ReasonsMapToCodes) {
    struct Case {
        const char* message;
        ras::DWORD code;
    } cases[] = {
        {"Error: Connection activation failed: Secrets were required, but not provided.", 691},
        {"Error: Connection activation failed: (7) authentication failed", 691},
        {"Error: unknown connection 'Foo'.", 623},
        {"Error: Timeout expired (110 seconds)", 678},
        {"Error: Connection activation failed: modem busy", 651},
        {"", 651},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ras::MapFailure(c.message), c.code) << c.message;
}

TEST_F(RasTest, HangUpStopsARunningDial) {
    State("connections", "Mobile:gsm\n");
    // The up command sleeps 30 seconds, so the dial is still running when hung up.
    State("up_sleep", "30");
    ras::HRASCONN handle = StartDial("Mobile", "", "");
    {
        std::unique_lock guard(eventsLock);
        // Waits for ConnectDevice, so the hang-up meets a dial in progress.
        ASSERT_TRUE(eventsChanged.wait_for(guard, std::chrono::seconds(10), [] {
            return !events.empty() && events.back().state == ras::RASCS_ConnectDevice;
        }));
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ras::RasHangUp(handle), 0u);
    EXPECT_NE(Read("log").find("connection down id Mobile"), std::string::npos);
    // The hang-up returns well before the sleep would end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // After its hang-up the handle is no longer valid.
    EXPECT_EQ(ras::RasHangUp(handle), ras::ERROR_INVALID_HANDLE);
}

TEST_F(RasTest, ActiveLinksHaveStatus) {
    // Only the dial-up kind is counted among active links.
    State("active", "Mobile:gsm\nWired:802-3-ethernet\n");
    State("active_state", "Mobile:gsm:activated\n");
    std::vector<ras::RASCONN> conns(1);
    ras::DWORD cb = ras::kConnSize, count = 0;
    ASSERT_EQ(ras::RasEnumConnections(conns.data(), &cb, &count), 0u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(conns[0].szEntryName, "Mobile");
    ras::RASCONNSTATUS status;
    ASSERT_EQ(ras::RasGetConnectStatus(conns[0].hrasconn, &status), 0u);
    EXPECT_EQ(status.rasconnstate, ras::RASCS_Connected);
    // With no active state listed the link reports disconnected, and the call still succeeds.
    State("active_state", "");
    ASSERT_EQ(ras::RasGetConnectStatus(conns[0].hrasconn, &status), 0u);
    EXPECT_EQ(status.rasconnstate, ras::RASCS_Disconnected);
}

TEST_F(RasTest, DialParamsComeFromTheEntry) {
    State("connections", "Mobile:gsm\n");
    State("value.gsm.username.Mobile", "me\n");
    State("value.gsm.password.Mobile", "pw\n");
    ras::RASDIALPARAMS params;
    params.szEntryName = "Mobile";
    win32::BOOL hasPassword = 0;
    // User name and password come from the entry's stored values, and hasPassword is set.
    ASSERT_EQ(ras::RasGetEntryDialParams(nullptr, &params, &hasPassword), 0u);
    EXPECT_EQ(params.szUserName, "me");
    EXPECT_EQ(params.szPassword, "pw");
    EXPECT_TRUE(hasPassword);
    params.szEntryName = "Gone";
    // An unknown entry name fails with the phonebook error.
    EXPECT_EQ(ras::RasGetEntryDialParams(nullptr, &params, &hasPassword),
              ras::ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
}

}  // namespace
