// The TIME server's answer as the clock action collects it from pieces: it
// is whole exactly when four bytes have come, its count is those first four
// bytes big-endian whatever follows, and the time taken from the count lies
// within half an era of the clock and reads back as the count. The answer's
// result is that time exactly when it is not before 2000, and none before.
#include "actions/net/time_answer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Eight bytes of clock, then pieces: a length byte and that many bytes.
    if (size < 8)
        return 0;
    std::int64_t now;
    std::memcpy(&now, data, sizeof now);
    // Clocks within a few thousand years, as a system clock can be.
    now %= std::int64_t(1) << 40;

    TTimeAnswer answer;
    std::string received;
    for (std::size_t at = 8; at < size;) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        const char* piece = reinterpret_cast<const char*>(data) + at + 1;
        const bool wasWhole = answer.IsWhole();
        const bool whole = answer.Add(piece, length);
        received.append(piece, length);
        if (whole != (received.size() >= TTimeAnswer::Size) || (wasWhole && !whole))
            std::abort();
        at += 1 + length;
    }
    if (!answer.IsWhole())
        return 0;

    const auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(received[i])); };
    const std::uint32_t expected = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (answer.Count() != expected)
        std::abort();

    constexpr std::int64_t Era = std::int64_t(1) << 32;
    constexpr std::int64_t From1900To1970 = 2208988800;
    const std::int64_t time = TimeFromTimeProtocol(expected, now);
    if (time - now > Era / 2 || now - time > Era / 2)
        std::abort();
    const std::optional<std::int64_t> result = answer.Time(now);
    if (result ? *result != time || time < TTimeAnswer::EarliestPlausible
               : time >= TTimeAnswer::EarliestPlausible)
        std::abort();
    const std::int64_t back = (time + From1900To1970) % Era;
    if ((back < 0 ? back + Era : back) != std::int64_t(expected))
        std::abort();
    return 0;
}
