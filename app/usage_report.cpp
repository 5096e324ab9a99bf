/*
 * Keeps the usage counters, next report date, report interval and machine id as globals. One mutex
 * serialises counting, taking the counters, advancing the date and formatting the record. Counting
 * sites call CountUsage; a report takes the counters and then advances the date. The stored
 * Performance value is written by FormatPerformanceRecord and read back by ParsePerformanceRecord.
 */
#include "app/usage_report.h"

#include "engine/action_key.h"
#include "engine/settings.h"
#include "platform/bcl/time.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

std::array<std::uint16_t, UsageCounterCount> UsageCounters{};
bcl::TDate NextReportDate;
std::uint16_t ReportInterval = 7;
std::uint32_t MachineId = 0;

namespace {

// Guards the counters and the report date between the UI thread and the
// statistics thread.
std::mutex UsageLock;

}  // namespace

// Entries are 1-based, so entry 30 lands in slot 29; entry 0 or 31 is ignored. A full counter
// stays at 0x7FFF and resets the report date instead.
void CountUsage(int entry) {
    const int index = entry - 1;
    if (index < 0 || index >= UsageCounterCount)
        return;
    std::lock_guard<std::mutex> guard(UsageLock);
    if (UsageCounters[index] < 0x7FFF)
        ++UsageCounters[index];
    else
        NextReportDate = bcl::TDate();
}

std::array<std::uint16_t, UsageCounterCount> TakeUsageCounters() {
    std::lock_guard<std::mutex> guard(UsageLock);
    const std::array<std::uint16_t, UsageCounterCount> taken = UsageCounters;
    UsageCounters.fill(0);
    UsageCounters[0] = 1;
    return taken;
}

void AdvanceNextReportDate() {
    std::lock_guard<std::mutex> guard(UsageLock);
    NextReportDate = bcl::TDate(NextReportDate) + ReportInterval;
}

void LoadMachineId() {
    const TActionKey key(AppKeyName, TActionKey::Create);
    std::int32_t stored = 0;
    key.ReadNumber("MachineId", stored);
    MachineId = std::uint32_t(stored);
    if (MachineId != 0)
        return;
    std::random_device random;
    // The id is built from two 16-bit halves drawn separately, then written back so later runs
    // reuse it.
    MachineId = (std::uint32_t(random() & 0xFFFF) << 16) | std::uint32_t(random() & 0xFFFF);
    key.WriteNumber("MachineId", std::int32_t(MachineId));
}

std::string FormatPerformanceRecord() {
    std::lock_guard<std::mutex> guard(UsageLock);
    char field[16];
    // The 16-byte buffer holds at most eight digits, a colon and the terminator.
    std::snprintf(field, sizeof field, "%08X:", unsigned(bcl::TTime(NextReportDate).AsDword()));
    std::string record = field;
    std::snprintf(field, sizeof field, "%04X:", unsigned(ReportInterval));
    record += field;
    for (int k = 0; k < UsageCounterCount; ++k) {
        std::snprintf(field, sizeof field, k + 1 < UsageCounterCount ? "%04X:" : "%04X",
                      unsigned(UsageCounters[k]));
        record += field;
    }
    return record;
}

namespace {

unsigned long HexField(const std::string& record, std::size_t at) {
    return std::strtoul(record.c_str() + at, nullptr, 16);
}

}  // namespace

// Fields sit at fixed offsets: the date at 0, the interval at 9, and counter k at 9+5k. strtoul
// stops at each colon. With exactly 143 characters, counter 26 ends at 143, and counters 27 to 30
// (offsets 144 onward) read as 0.
bool ParsePerformanceRecord(const std::string& record) {
    if (record.size() < 143)
        return false;
    NextReportDate = bcl::TDate(bcl::TTime::FromDword(std::uint32_t(HexField(record, 0))));
    ReportInterval = std::uint16_t(HexField(record, 9));
    for (int k = 1; k <= UsageCounterCount; ++k) {
        std::size_t at = 9 + 5 * std::size_t(k);
        UsageCounters[k - 1] = at < record.size() ? std::uint16_t(HexField(record, at)) : 0;
    }
    return true;
}
