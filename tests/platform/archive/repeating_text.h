#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace archivetest {

// Text-like runs with repeats farther back than deflate's window, so that
// blocks deflated apart, which lost their dictionary or their order, inflate
// to something else.
inline std::string RepeatingText(std::size_t size, std::uint32_t seed) {
    std::string text;
    text.reserve(size);
    std::uint32_t state = seed * 2654435761u + 1;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        if (state % 5 == 0 && text.size() > 40000)
            text += text.substr(text.size() - 40000 + state % 1000, 60);
        else
            text += char('a' + (state >> 16) % 26);
    }
    text.resize(size);
    return text;
}

}  // namespace archivetest
