#pragma once

#include "platform/bcl/date.h"

#include <array>
#include <cstdint>
#include <string>

// Thirty usage counters, entries 1 to 30 in slots 0 to 29; a counting site
// adds 1 below 32767, and one that finds its counter full sets NextReportDate
// to today instead.
inline constexpr int UsageCounterCount = 30;
extern std::array<std::uint16_t, UsageCounterCount> UsageCounters;
void CountUsage(int entry);
// The two fields kept with the counters in the performance record.
extern bcl::TDate NextReportDate;
extern std::uint16_t ReportInterval;
// What the statistics exchange does to them, each under the lock that
// CountUsage takes, so that no count made meanwhile is lost: the report
// takes the counters and leaves entry 1 at 1 and the others at 0 in one
// step; the next report date moves on by the interval after a report.
std::array<std::uint16_t, UsageCounterCount> TakeUsageCounters();
void AdvanceNextReportDate();
// The installation id the exchange sends and the about box shows; made from
// two random halves when the stored one is 0, and kept in the store as
// "MachineId".
extern std::uint32_t MachineId;
void LoadMachineId();

// The record stored in the Performance value: "%08.8X:" of the report
// date's midnight, "%04.4X:" of the interval and of counters 1 to 29, and
// "%04.4X" of counter 30; 163 characters.
std::string FormatPerformanceRecord();
// Reads a stored record; false (and nothing changed) when it is shorter than
// 143 characters. A field without hexadecimal digits reads as 0.
bool ParsePerformanceRecord(const std::string& record);
