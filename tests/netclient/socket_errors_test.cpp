#include "netclient/socket_errors.h"

#include <gtest/gtest.h>

namespace {

TEST(SocketError, TextsByNumber) {
    struct Case {
        int error;
        const char* text;
    } cases[] = {
        {10061, "Winsock Error 10061 (WSAECONNREFUSED): The connection was refused"},
        {10004, "Winsock Error 10004 (WSAEINTR): Interrupted system call"},
        {10101, "Winsock Error 10101 (WSAEDISCO): Disconnect"},
        {10091,
         "Winsock Error 10091 (WSASYSNOTREADY): Network sub-system is not ready or unusable"},
        {11004,
         "Winsock Error 11004 (WSANO_DATA): No information of the requested type was "
         "available"},
        {0, "Winsock Error 0 (?\?\?): Unknown error"},
        {-5, "Winsock Error -5 (?\?\?): Unknown error"},
    };
    for (const Case& c : cases) {
        TSocketError e(c.error, 256);
        EXPECT_EQ(e.GetText(), c.text);
        EXPECT_EQ(e.GetError(), c.error);
    }
    EXPECT_EQ(LoadSocketErrorString(32333), "(WSAECONNREFUSED): The connection was refused");
    EXPECT_EQ(LoadSocketErrorString(32344), "(WSAEDISCO): Disconnect");
    EXPECT_EQ(LoadSocketErrorString(32352), "(?\?\?): Unknown error");
    // This id yields an empty string, not the unknown-error text.
    EXPECT_EQ(LoadSocketErrorString(32353), "");
}

TEST(SocketError, TextsAreCutToTheirSize) {
    TSocketError e(10060, 20);
    // Size 20 holds 19 characters plus the terminator, which is exactly "Winsock Error 10060".
    EXPECT_EQ(e.GetText(), "Winsock Error 10060");
    TSocketError none(10060, 0);
    EXPECT_EQ(none.GetText(), "");
}

TEST(SocketError, CopyCompareAndPrefixes) {
    TSocketError a(10054, 256), b(10054, 32), c(10053, 256);
    // Equality looks at the error number only: a and b differ in text size, yet they compare
    // equal.
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    c = a;
    EXPECT_EQ(c.GetError(), 10054);
    EXPECT_EQ(c.GetText(), a.GetText());
    // SetError rebuilds the text for the new number.
    c.SetError(10060);
    EXPECT_EQ(c.GetText(), "Winsock Error 10060 (WSAETIMEDOUT): The connection timed out");

    std::string out;
    // When given an output string, FormatWith writes prefix, blank line and text into it and
    // leaves the stored text unchanged. Without one, it changes the stored text.
    EXPECT_EQ(
        a.FormatWith("Sending failed", &out),
        "Sending failed\n\nWinsock Error 10054 (WSAECONNRESET): Connection was reset by peer");
    EXPECT_EQ(a.GetText(), "Winsock Error 10054 (WSAECONNRESET): Connection was reset by peer");
    a.FormatWith("Prefix");
    EXPECT_EQ(a.GetText(),
              "Prefix\n\nWinsock Error 10054 (WSAECONNRESET): Connection was reset by peer");

    TSocketError d(10061, 256);
    std::string loaded;
    // The loaded message goes before the text with a blank line between them, and a copy is also
    // returned through the pointer.
    d.AddMessagePrefix(32301, &loaded);
    EXPECT_EQ(loaded, "(WSAEINTR): Interrupted system call");
    EXPECT_EQ(d.GetText(),
              "(WSAEINTR): Interrupted system call\n\nWinsock Error 10061 "
              "(WSAECONNREFUSED): The connection was refused");
    d.SetError(10061);
    // SetError first removed the old prefix. This id loads nothing, so only the blank line is
    // added before the text.
    d.AddMessagePrefix(1);
    EXPECT_EQ(d.GetText(), "\n\nWinsock Error 10061 (WSAECONNREFUSED): The connection was refused");
}

}  // namespace
