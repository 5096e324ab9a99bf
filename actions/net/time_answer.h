#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The clock a TIME answer gives (seconds since 1900-01-01 UTC) as Unix
// seconds, in the 2^32-second era nearest `now`, so the counts that wrap in
// 2036 keep counting forward.
std::int64_t TimeFromTimeProtocol(std::uint32_t count, std::int64_t now);

// The TIME dialogue from the client's side: once connected it sends one line
// feed, then collects the server's answer as it arrives in pieces (its first
// four bytes, whatever follows them ignored) and reads the clock from it.
// The window owns the socket, the timers and setting the clock.
class TTimeAnswer {
public:
    static constexpr std::size_t Size = 4;
    // What goes out once the connection is up.
    static constexpr std::string_view Request = "\n";
    // Answers before 2000 come from servers whose own clock is unset.
    static constexpr std::int64_t EarliestPlausible = 946684800;

    // Takes what the answer still lacks from the piece; true once it is whole.
    bool Add(const char* bytes, std::size_t count);
    bool IsWhole() const { return Bytes.size() == Size; }
    // The big-endian count of seconds since 1900 (only when whole).
    std::uint32_t Count() const;
    // The server's clock as Unix seconds in the era nearest `now`, or none
    // when it lies before 2000 (only when whole).
    std::optional<std::int64_t> Time(std::int64_t now) const;

private:
    std::string Bytes;
};
