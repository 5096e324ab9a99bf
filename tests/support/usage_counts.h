#pragma once

#include "actions/frame/action_frame.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace testsupport {

// The kinds count into `counters` (slot 0 holds position 1) until
// SetUsageCounter(nullptr).
template <std::size_t N>
void CountUsageInto(std::array<std::uint16_t, N>& counters) {
    SetUsageCounter([&counters](int position) {
        if (position >= 1 && position <= int(N))
            ++counters[std::size_t(position - 1)];
    });
}

}  // namespace testsupport
