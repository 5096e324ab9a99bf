/*
 * Helpers that read and write whole files in binary and read little-endian fields, and an
 * assertion that a written BMP file has the header fields, exact size and pixel colours of a given
 * QImage. ExpectBitmapMatches reads the 14-byte file header and 40-byte info header in bytes 0 to
 * 53, then the palette, then rows stored bottom-up.
 */
#pragma once

#include <QImage>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

// Reads a written bitmap file back against the picture Qt decodes.
namespace bitmaptest {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Joins four bytes low first; each is cast to uint8_t so a negative char spreads no sign bits.
inline std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

inline std::uint16_t Le16(const std::string& bytes, std::size_t at) {
    return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
}

// Checks a written bitmap file: its headers describe the bitmap, its size is
// exact, and every pixel is the colour Qt decodes from the original.
inline void ExpectBitmapMatches(const std::string& bmp, const QImage& expected, int bitCount) {
    // 54 bytes hold the two headers; shorter data would make the reads below run off the end.
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(Le32(bmp, 2), bmp.size());
    EXPECT_EQ(Le32(bmp, 6), 0u);
    EXPECT_EQ(Le32(bmp, 14), 40u);
    const int width = int(Le32(bmp, 18));
    const int height = int(Le32(bmp, 22));
    EXPECT_EQ(width, expected.width());
    EXPECT_EQ(height, expected.height());
    EXPECT_EQ(Le16(bmp, 26), 1);
    EXPECT_EQ(Le16(bmp, 28), bitCount);
    EXPECT_EQ(Le32(bmp, 30), 0u);
    const std::uint32_t colours = Le32(bmp, 46);
    // Rows pad to whole 4-byte words: width 3 at 8 bits gives (24 + 31) / 32 * 4 = 4 bytes, width
    // 37 at 24 bits gives 112.
    const std::size_t rowBytes = (std::size_t(width) * std::size_t(bitCount) + 31) / 32 * 4;
    EXPECT_EQ(Le32(bmp, 34), rowBytes * std::size_t(height));
    // Pixel data start right after the headers and 4 bytes per palette entry.
    EXPECT_EQ(Le32(bmp, 10), 54u + 4 * colours);
    EXPECT_EQ(bmp.size(), 54u + 4 * colours + rowBytes * std::size_t(height));
    if (bitCount == 24)
        EXPECT_EQ(colours, 0u);
    else
        EXPECT_TRUE(colours >= 1 && colours <= 256);
    // Stops after five mismatches to keep the failure output short.
    int mismatches = 0;
    for (int y = 0; y < height && mismatches < 5; ++y) {
        // Rows are stored bottom-up, so picture row y is stored row height - 1 - y.
        const std::size_t row = Le32(bmp, 10) + std::size_t(height - 1 - y) * rowBytes;
        for (int x = 0; x < width && mismatches < 5; ++x) {
            std::size_t at = bitCount == 24 ? row + 3 * std::size_t(x)
                                            : 54 + 4 * std::size_t(std::uint8_t(bmp[row + x]));
            const QRgb got = qRgb(std::uint8_t(bmp[at + 2]), std::uint8_t(bmp[at + 1]),
                                  std::uint8_t(bmp[at]));
            // Alpha is forced to FF to match qRgb, which always sets it.
            const QRgb want = expected.pixel(x, y) | 0xFF000000u;
            if (got != want) {
                ++mismatches;
                ADD_FAILURE() << "pixel " << x << "," << y << " " << std::hex << got << " != " << want;
            }
        }
    }
}

}  // namespace bitmaptest
