/*
 * Turns the TIME answer, which may arrive in pieces, into Unix seconds and refuses clocks earlier
 * than EarliestPlausible.
 */
#include "actions/net/time_answer.h"

#include <algorithm>
#include <cstdlib>

std::int64_t TimeFromTimeProtocol(std::uint32_t count, std::int64_t now) {
    constexpr std::int64_t From1900To1970 = 2208988800;
    constexpr std::int64_t Era = std::int64_t(1) << 32;
    const std::int64_t base = std::int64_t(count) - From1900To1970;
    // The era whose reading of the count lies nearest the current clock.
    std::int64_t era = (now - base) / Era;
    // Integer division truncates toward zero, so era can be one off, and the two neighbours
    // correct that. Example: count 10 and now 2100000000 give base -2208988790, era 1 and best
    // 2085978506.
    std::int64_t best = base + era * Era;
    for (std::int64_t other : {best - Era, best + Era}) {
        if (std::llabs(other - now) < std::llabs(best - now))
            best = other;
    }
    return best;
}

bool TTimeAnswer::Add(const char* bytes, std::size_t count) {
    // Caps the total at Size: pieces of 3 and then 5 bytes keep 3 and then 1.
    Bytes.append(bytes, std::min(count, Size - Bytes.size()));
    return IsWhole();
}

std::uint32_t TTimeAnswer::Count() const {
    // Goes through uint8_t so that a negative char does not sign-extend into the upper bits.
    const auto byte = [this](std::size_t i) { return std::uint32_t(std::uint8_t(Bytes[i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

std::optional<std::int64_t> TTimeAnswer::Time(std::int64_t now) const {
    const std::int64_t time = TimeFromTimeProtocol(Count(), now);
    if (time < EarliestPlausible)
        return std::nullopt;
    return time;
}
