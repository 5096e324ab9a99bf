/*
 * Tests the global usage counters and the text record that holds them. CountUsage takes an entry
 * from 1 to 30 and stops it at 0x7FFF. When an entry reaches that top, NextReportDate is set to a
 * default TDate, which marks a report due. TakeUsageCounters returns the table and resets it. The
 * record is an 8-digit date followed by 31 fields of a colon and four hex digits, and
 * ParsePerformanceRecord reads that record back.
 */
#include "app/usage_report.h"

#include "platform/bcl/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

TEST(UsageCounters, CountRisesToItsLimitWhereAReportFallsDueAndTakeResets) {
    // A fixed clock keeps the due-date check independent of the day the test runs.
    bcl::SetClock([] { return std::time_t(1800000000); });
    const struct {
        std::uint16_t Before, After;
        bool DueToday;
    } cases[] = {{0, 1, false}, {32766, 32767, false}, {32767, 32767, true}};
    for (const auto& c : cases) {
        UsageCounters.fill(0);
        NextReportDate = bcl::TDate(1, 1, 2040);
        UsageCounters[26] = c.Before;
        CountUsage(27);
        EXPECT_EQ(UsageCounters[26], c.After) << c.Before;
        EXPECT_EQ(NextReportDate == bcl::TDate(), c.DueToday) << c.Before;
    }
    const auto before = UsageCounters;
    CountUsage(0);
    CountUsage(31);
    EXPECT_EQ(UsageCounters, before) << "entries outside 1 to 30";
    const auto taken = TakeUsageCounters();
    EXPECT_EQ(taken, before);
    // After taking, counter 0 restarts at 1 and the others at 0.
    EXPECT_EQ(UsageCounters[0], 1);
    EXPECT_EQ(UsageCounters[26], 0);
    // The clock is cleared, so later tests read the real time.
    bcl::SetClock({});
}

TEST(PerformanceRecord, FormatsFixedWidthFields) {
    NextReportDate = bcl::TDate::FromDayNumber(0);
    ReportInterval = 0;
    UsageCounters.fill(0);
    std::string zero = FormatPerformanceRecord();
    std::string want = "00000000";
    for (int i = 0; i < 31; ++i)
        want += ":0000";
    EXPECT_EQ(zero, want);
    // 8 date digits plus 31 fields of five characters: 8 + 31 × 5 = 163.
    EXPECT_EQ(zero.size(), 163u);

    UsageCounters[0] = 0x7FFF;
    UsageCounters[29] = 0xABC;
    ReportInterval = 7;
    NextReportDate = bcl::TDate(15, 3, 2027);
    std::string record = FormatPerformanceRecord();
    // Offset 9 is the interval field, 14 is counter 0 and 159 is counter 29.
    EXPECT_EQ(record.substr(9, 5), "0007:");
    EXPECT_EQ(record.substr(14, 5), "7FFF:");
    EXPECT_EQ(record.substr(159), "0ABC");

    // Setting other values first shows that each value is read from the record.
    UsageCounters.fill(1);
    ReportInterval = 1;
    ASSERT_TRUE(ParsePerformanceRecord(record));
    EXPECT_EQ(UsageCounters[0], 0x7FFF);
    EXPECT_EQ(UsageCounters[1], 0);
    EXPECT_EQ(UsageCounters[29], 0xABC);
    EXPECT_EQ(ReportInterval, 7);
    EXPECT_EQ(NextReportDate, bcl::TDate(15, 3, 2027));
}

TEST(PerformanceRecord, ShortOrDamagedRecords) {
    UsageCounters.fill(5);
    // 142 characters is shorter than a full record, so the record is refused before any field is
    // read.
    EXPECT_FALSE(ParsePerformanceRecord(std::string(142, '1')));
    EXPECT_EQ(UsageCounters[3], 5) << "a short record changes nothing";
    std::string record = FormatPerformanceRecord();
    // Offset 14 is counter 0's field.
    record.replace(14, 4, "zz!!");
    ASSERT_TRUE(ParsePerformanceRecord(record));
    EXPECT_EQ(UsageCounters[0], 0) << "a field without hex digits reads as 0";
    EXPECT_EQ(UsageCounters[1], 5);
}

TEST(UsageCounters, StopAtTheTopAndMarkTheReport) {
    bcl::SetClock([] { return std::time_t{1796983200}; });
    NextReportDate = bcl::TDate(1, 1, 2030);
    UsageCounters[4] = 0x7FFE;  // entry 5
    CountUsage(5);
    EXPECT_EQ(UsageCounters[4], 0x7FFF);
    EXPECT_EQ(NextReportDate, bcl::TDate(1, 1, 2030));
    CountUsage(5);
    EXPECT_EQ(UsageCounters[4], 0x7FFF);
    const auto before = UsageCounters;
    CountUsage(0);
    CountUsage(31);
    EXPECT_EQ(UsageCounters, before) << "entries are 1 to 30";
    EXPECT_EQ(NextReportDate, bcl::TDate()) << "a full counter asks for a report today";
    bcl::SetClock({});
}

}  // namespace
