/*
 * Checks the Time protocol helpers. TimeFromTimeProtocol turns a 32-bit count of seconds since
 * 1900 into Unix seconds, picking the wrap of the counter nearest the given clock. TTimeAnswer
 * gathers the server's bytes in any split, reports whether four have arrived, and gives the time,
 * or none for a clock before Year2000.
 */
#include "actions/net/time_answer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t Year2000 = 946684800;
// The offset from the Time protocol's 1900 epoch to the Unix epoch. Era is the span of the 32-bit
// counter.
constexpr std::int64_t From1900 = 2208988800;
constexpr std::int64_t Era = std::int64_t(1) << 32;

std::string CountBytes(std::uint32_t count) {
    // The protocol's big-endian order: the most significant byte first.
    return {char(count >> 24), char(count >> 16), char(count >> 8), char(count)};
}

TEST(TimeProtocolTest, CountsMapToTheEraNearestTheClock) {
    struct Case {
        std::uint32_t count;
        std::int64_t now;
        std::int64_t expected;
    };
    // For a count of 5 after the wrap, the result is Era + 5 - From1900 = 2085978501. That is far
    // nearer to 2100000000 than the first era's value, which is about -2.2e9. In the last case,
    // now is exactly Era - 1 - From1900.
    const Case cases[] = {
        {std::uint32_t(Year2000 + From1900), 1800000000, Year2000},
        {std::uint32_t(Year2000 + From1900), 0, Year2000},
        // After the 2036 wrap small counts are the new era.
        {5, 2100000000, Era + 5 - From1900},
        {0xFFFFFFFFu, 2100000000, Era - 1 - From1900},
        {0xFFFFFFFFu, 2085978495, Era - 1 - From1900},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeFromTimeProtocol(c.count, c.now), c.expected) << c.count << " " << c.now;
}

// The server's bytes as they come, then what the answer reads from them.
TEST(TimeAnswerTest, PiecesBecomeTheServersClockOrNone) {
    const std::int64_t now = 1800000000;
    const std::string good = CountBytes(std::uint32_t(now + 75 + From1900));
    struct Case {
        const char* Name;
        std::vector<std::string> Pieces;
        bool Whole;
        std::optional<std::int64_t> Time;
    };
    const Case cases[] = {
        {"whole at once", {good}, true, now + 75},
        {"one byte at a time", {good.substr(0, 1), good.substr(1, 1), good.substr(2, 1), good.substr(3)}, true,
         now + 75},
        {"more than four bytes: the rest is ignored", {good + "trailing junk", "and more"}, true, now + 75},
        {"an empty piece changes nothing", {"", good}, true, now + 75},
        {"three bytes, then the close", {good.substr(0, 3)}, false, std::nullopt},
        {"nothing at all", {}, false, std::nullopt},
        {"a server whose clock says 1990", {CountBytes(std::uint32_t(631152000 + From1900))}, true, std::nullopt},
        // Near 2027 a zero count is the wrapped era's first second.
        {"a count that wrapped", {CountBytes(0)}, true, Era - From1900},
        {"the last second before 2000", {CountBytes(std::uint32_t(Year2000 - 1 + From1900))}, true, std::nullopt},
        {"2000 itself", {CountBytes(std::uint32_t(Year2000 + From1900))}, true, Year2000},
    };
    for (const Case& c : cases) {
        TTimeAnswer answer;
        for (const std::string& piece : c.Pieces)
            answer.Add(piece.data(), piece.size());
        EXPECT_EQ(answer.IsWhole(), c.Whole) << c.Name;
        if (answer.IsWhole()) {
            EXPECT_EQ(answer.Time(now), c.Time) << c.Name;
        }
    }
}

}  // namespace
