#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes GIF pictures for tests and benchmarks: every pixel a literal code
// (the table is cleared before it would grow), so the file is large but any
// decoder reads it.
namespace giftest {

// palette: 2 to 256 colours as 0xRRGGBB (padded to a power of two);
// indices: width * height entries into it, top row first.
inline std::string MakeGif(int width, int height, std::vector<std::uint32_t> palette,
                           const std::vector<std::uint8_t>& indices) {
    int bits = 1;
    while ((1u << bits) < palette.size())
        ++bits;
    palette.resize(std::size_t(1) << bits, 0);
    std::string out = "GIF89a";
    auto le16 = [&out](int v) {
        out += char(v & 0xFF);
        out += char((v >> 8) & 0xFF);
    };
    le16(width);
    le16(height);
    out += char(0x80 | 0x70 | (bits - 1));
    out += char(0);
    out += char(0);
    for (std::uint32_t rgb : palette) {
        out += char((rgb >> 16) & 0xFF);
        out += char((rgb >> 8) & 0xFF);
        out += char(rgb & 0xFF);
    }
    out += char(0x2C);
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    out += char(0);
    const int minCode = bits < 2 ? 2 : bits;
    out += char(minCode);
    const int clear = 1 << minCode;
    const int codeSize = minCode + 1;
    const int runLength = (1 << codeSize) - (clear + 2) - 2;
    std::string data;
    std::uint32_t accumulator = 0;
    int pending = 0;
    auto putCode = [&](int code) {
        accumulator |= std::uint32_t(code) << pending;
        pending += codeSize;
        while (pending >= 8) {
            data += char(accumulator & 0xFF);
            accumulator >>= 8;
            pending -= 8;
        }
    };
    int run = runLength;
    for (std::uint8_t index : indices) {
        if (run == runLength) {
            putCode(clear);
            run = 0;
        }
        putCode(index);
        ++run;
    }
    putCode(clear + 1);
    if (pending > 0)
        data += char(accumulator & 0xFF);
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = data.size() - at < 255 ? data.size() - at : 255;
        out += char(n);
        out.append(data, at, n);
    }
    out += char(0);
    out += char(0x3B);
    return out;
}

// A width x height picture of `colours` colours in bands and noise.
inline std::string MakePatternGif(int width, int height, int colours = 256) {
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < colours; ++i)
        palette.push_back(std::uint32_t((i * 37) & 0xFF) << 16 | std::uint32_t((i * 91) & 0xFF) << 8 |
                          std::uint32_t(255 - i));
    std::vector<std::uint8_t> indices(std::size_t(width) * std::size_t(height));
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const int x = int(i % std::size_t(width));
        indices[i] = std::uint8_t(((x / 8) + ((seed >> 16) & 3)) % std::uint32_t(colours));
    }
    return MakeGif(width, height, palette, indices);
}

}  // namespace giftest
