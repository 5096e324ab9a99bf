#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The picture library as the wallpaper actions reach it: a picture file of
// any format it reads decoded into a packed device-independent bitmap, and
// such a bitmap written as a Windows bitmap file. Nothing is scaled, dithered
// or reduced on the way.
namespace picture {

// A packed device-independent bitmap: the 40-byte info header, the colour
// table (blue, green, red, 0 per entry), then the rows bottom-up, each padded
// to 4 bytes. Either 8 bits a pixel with a palette of 1 to 256 entries, or 24
// bits (blue, green, red) without one. The rows need not follow the header in
// memory: a photo's are kept where its decoder put them, not copied.
class TPackedDib {
public:
    static constexpr std::size_t InfoHeaderSize = 40;

    TPackedDib(int width, int height, int bitCount, int paletteSize);
    // Rows that live in `keeper`'s memory: row y (from the top) at
    // `pixels` + y * `stride`, each at least RowBytes() long. Their padding
    // is the caller's to clear.
    TPackedDib(int width, int height, int bitCount, int paletteSize, std::shared_ptr<void> keeper,
               std::uint8_t* pixels, std::size_t stride);

    int Width() const { return Width_; }
    int Height() const { return Height_; }
    int BitCount() const { return BitCount_; }
    int PaletteSize() const { return PaletteSize_; }
    std::size_t RowBytes() const { return RowBytes_; }

    // Entry i of the colour table.
    std::uint8_t* PaletteEntry(int i) { return Bytes_.get() + InfoHeaderSize + 4 * std::size_t(i); }
    const std::uint8_t* PaletteEntry(int i) const {
        return Bytes_.get() + InfoHeaderSize + 4 * std::size_t(i);
    }
    // Row y counted from the top of the picture (stored bottom-up).
    std::uint8_t* Row(int y) { return Pixels_ + RowOffset(y); }
    const std::uint8_t* Row(int y) const { return Pixels_ + RowOffset(y); }
    // The colour of pixel (x, y) as 0xRRGGBB.
    std::uint32_t PixelRgb(int x, int y) const;

    // The info header and the colour table, PixelOffset() bytes.
    const std::uint8_t* Header() const { return Bytes_.get(); }
    // The size of the whole packed bitmap, header first.
    std::size_t Size() const { return Size_; }
    std::size_t PixelOffset() const { return InfoHeaderSize + 4 * std::size_t(PaletteSize_); }

private:
    void Check() const;
    void MakeHeader();
    std::size_t RowOffset(int y) const {
        return TopDown_ ? std::size_t(y) * Stride_ : std::size_t(Height_ - 1 - y) * Stride_;
    }

    int Width_;
    int Height_;
    int BitCount_;
    int PaletteSize_;
    std::size_t RowBytes_;
    std::size_t Size_;
    // Left uninitialised but for the header, the palette and the row
    // padding: the loader writes every pixel, and a photo's rows are large.
    std::unique_ptr<std::uint8_t[]> Bytes_;
    std::shared_ptr<void> Keeper_;
    std::uint8_t* Pixels_;
    std::size_t Stride_;
    bool TopDown_;
};

// The memory handle of a loaded picture; empty when nothing was loaded.
using HDIB = std::unique_ptr<TPackedDib>;

// Decoded pictures larger than this (4 bytes a pixel) are refused before any
// pixel is decoded, so a hostile header cannot claim gigabytes.
inline constexpr std::size_t DefaultAllocationLimit = 256u * 1024 * 1024;
// Sets the limit for later loads; returns the previous one.
std::size_t SetAllocationLimit(std::size_t bytes);

// Decodes a GIF, JPEG, PNG or BMP picture, the format decided from the
// content, never the name. A picture of at most 256 colours becomes an 8-bit
// picture with its exact palette, any other a 24-bit one. Empty when the file
// cannot be read or decoded, is of another format, or is over the limit, and
// for a name the one opener refuses or that is no plain file. The two
// further arguments are unused (always 0).
HDIB LoadGraphicFile(const std::string& path, int, int);
// The same from bytes in memory.
HDIB LoadGraphicBytes(const std::uint8_t* data, std::size_t size);

// Writes the bitmap as a Windows bitmap file (file header, then the packed
// bitmap), first to a fresh file beside the path and then renamed over it, so
// a failed write never leaves a torn file. Every folder on the way is walked
// by the one opener: another user's link there is not followed. Nonzero on
// success, 0 on failure with errno saying why, and `why` (may be null) where
// errno says too little; the bitmap stays the caller's.
int WriteDibFile(const std::string& path, const TPackedDib* dib, std::string* why = nullptr);

// The object-library failure of a picture that could not be read: string
// resource 32735, "GDI file read failure".
class TXGdi : public std::runtime_error {
public:
    static constexpr int ResId = 32735;
    TXGdi() : std::runtime_error("GDI file read failure") {}
    int GetResId() const { return ResId; }
};

}  // namespace picture
