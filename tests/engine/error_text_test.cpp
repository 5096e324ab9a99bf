/*
 * Checks GetErrorText, which turns a signed 32-bit code into message text. Codes that have an
 * entry give their fixed text, and every other code gives "Error Code <decimal> (<hex>h)". The
 * tests pin exact texts and the fallback format. They also count each code family by scanning 0 to
 * 12999, and check the overload that writes into a caller's string.
 */
#include "engine/error_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One expected pair; EXPECT_EQ compares the std::string result with Text, so a plain char pointer
// is enough.
struct TCase {
    std::int32_t Code;
    const char* Text;
};

// Codes 182 and 202 hold a literal "%1", so the expected text has no substitution of the
// placeholder.
TEST(GetErrorText, QuotedTextsAreExact) {
    const TCase cases[] = {
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough storage is available to process this command."},
        {32, "The process cannot access the file because it is being used by another process."},
        {87, "The parameter is incorrect."},
        {112, "There is not enough space on the disk."},
        {183, "Cannot create a file when that file already exists."},
        {259, "No more data is available."},
        {267, "The directory name is invalid."},
        {182, "The operating system cannot run %1."},
        {202, "The operating system cannot run %1."},
        {196, "The operating system cannot run this application program."},
        {199, "The operating system cannot run this application program."},
        {10009, "Winsock -- Bad Flag"},
        {10060, "Winsock -- Network Timed Out"},
        {10061, "Winsock -- Connection Refused"},
        {10101, "Winsock -- Disconnect Error"},
        {12001, "Internet -- Out Of Handles"},
        {12029, "Internet -- Cannot Connect"},
        {12048, "Internet -- Redirect Scheme Change"},
        {12110, "FTP -- Transfer In Progress"},
        {12111, "FTP -- Dropped"},
        {12138, "Gopher -- Unknown Locator"},
        {12156, "HTTP -- Redirect Failed"},
        {12157, "Internet -- Security Channel Error"},
        {12159, "Internet -- TCP/IP Not Installed"},
        {12160, "HTTP -- Not Redirected"},
    };
    // Streaming the code into each failure names the row that broke.
    for (const TCase& c : cases) {
        EXPECT_EQ(GetErrorText(c.Code), c.Text) << c.Code;
    }
}

// The fallback prints decimal, then uppercase hex without leading zeros: 35 = 0x23 gives "(23h)"
// and 12035 = 0x2F03 gives "(2F03h)".
TEST(GetErrorText, CodesWithoutEntryGiveThePattern) {
    // Negative codes print as their 32-bit two's-complement bits, so -1 shows FFFFFFFFh. The
    // minimum is written as -2147483647 - 1 because 2147483648 alone does not fit in an int.
    const TCase cases[] = {
        {0, "Error Code 0 (0h)"},
        {35, "Error Code 35 (23h)"},
        {37, "Error Code 37 (25h)"},
        {40, "Error Code 40 (28h)"},
        {10004, "Error Code 10004 (2714h)"},
        {12035, "Error Code 12035 (2F03h)"},
        {-1, "Error Code -1 (FFFFFFFFh)"},
        {-2147483647 - 1, "Error Code -2147483648 (80000000h)"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(GetErrorText(c.Code), c.Text) << c.Code;
    }
}

// rfind from position 0 only tests the prefix. A code counts as having an entry when its text does
// not start with "Error Code ".
bool HasEntry(std::int32_t code) {
    return GetErrorText(code).rfind("Error Code ", 0) != 0;
}

// The table holds exactly the codes of its three families.
TEST(GetErrorText, FamiliesHoldTheirCodes) {
    // Families are split by range: below 10000 are texts ending in a period, 10000-11999 carry the
    // Winsock prefix, and 12000 and up carry one of four prefixes. The totals 288, 46 and 69 make
    // any added or dropped entry fail.
    int system = 0, winsock = 0, internet = 0;
    for (std::int32_t code = 0; code < 13000; ++code) {
        if (!HasEntry(code)) {
            continue;
        }
        const std::string text = GetErrorText(code);
        if (code < 10000) {
            ++system;
            EXPECT_EQ(text.back(), '.') << code;
        } else if (code < 12000) {
            ++winsock;
            EXPECT_EQ(text.rfind("Winsock -- ", 0), 0u) << code;
        } else {
            ++internet;
            const bool prefixed =
                text.rfind("Internet -- ", 0) == 0 || text.rfind("FTP -- ", 0) == 0 ||
                text.rfind("Gopher -- ", 0) == 0 || text.rfind("HTTP -- ", 0) == 0;
            EXPECT_TRUE(prefixed) << code;
        }
    }
    EXPECT_EQ(system, 288);
    EXPECT_EQ(winsock, 46);
    EXPECT_EQ(internet, 69);
    // Spot checks on both sides of gaps: 34, 36 and 38 have entries while 35 and 37 between them
    // do not.
    for (std::int32_t code :
         {1,   34,  36,  38,   39,   50,   72,   80,   82,   89,   100,  114,  117, 162,
          164, 167, 170, 173,  174,  180,  186,  203,  205,  210,  212,  214,  215, 230,
          234, 240, 254, 255,  266,  275,  278,  282,  288,  298,  299,  317,  487, 534,
          536, 994, 999, 1001, 1022, 1051, 1078, 1100, 1132, 1140, 1141, 1150, 1157}) {
        EXPECT_TRUE(HasEntry(code)) << code;
    }
    for (std::int32_t code : {35, 37, 49, 81, 90, 115, 116, 163, 204, 211, 213, 1000, 1023, 1158}) {
        EXPECT_FALSE(HasEntry(code)) << code;
    }
}

// The overload overwrites earlier content rather than appending, and returns the same object it
// was given, as the address comparison shows.
TEST(GetErrorText, ReplacesWhatTheResultHeld) {
    std::string result = "left over";
    std::string& returned = GetErrorText(5, result);
    EXPECT_EQ(&returned, &result);
    EXPECT_EQ(result, "Access is denied.");
    GetErrorText(35, result);
    EXPECT_EQ(result, "Error Code 35 (23h)");
}

}  // namespace
