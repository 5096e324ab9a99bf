#include "platform/picture/picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace picture {

namespace {

std::atomic<std::size_t> allocationLimit{DefaultAllocationLimit};

void PutLe16(std::uint8_t* at, std::uint32_t value) {
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
}

void PutLe32(std::uint8_t* at, std::uint32_t value) {
    PutLe16(at, value);
    PutLe16(at + 2, value >> 16);
}

void SetPaletteEntry(TPackedDib& dib, int index, QRgb colour) {
    std::uint8_t* entry = dib.PaletteEntry(index);
    entry[0] = std::uint8_t(qBlue(colour));
    entry[1] = std::uint8_t(qGreen(colour));
    entry[2] = std::uint8_t(qRed(colour));
    entry[3] = 0;
}

// The colours of a picture with at most 256 of them, in the order they are
// met; gives up at the 257th.
class TColourTable {
public:
    // The index of the colour, added when new; -1 once the table is full.
    int IndexOf(std::uint32_t rgb) {
        std::size_t slot = Hash(rgb);
        for (;;) {
            if (Slots[slot].Index < 0) {
                if (Colours.size() == 256)
                    return -1;
                Slots[slot] = {rgb, int(Colours.size())};
                Colours.push_back(rgb);
                return Slots[slot].Index;
            }
            if (Slots[slot].Rgb == rgb)
                return Slots[slot].Index;
            slot = (slot + 1) & (Slots.size() - 1);
        }
    }
    const std::vector<std::uint32_t>& Entries() const { return Colours; }

private:
    static std::size_t Hash(std::uint32_t rgb) { return (rgb * 2654435761u) >> 22; }

    struct TSlot {
        std::uint32_t Rgb = 0;
        int Index = -1;
    };
    std::array<TSlot, 1024> Slots{};
    std::vector<std::uint32_t> Colours;
};

// The global colour table of a GIF, or none.
std::vector<std::uint32_t> GifGlobalPalette(const std::uint8_t* data, std::size_t size) {
    if (size < 13 || std::memcmp(data, "GIF", 3) != 0 || (data[10] & 0x80) == 0)
        return {};
    const std::size_t entries = std::size_t(2) << (data[10] & 7);
    if (size < 13 + 3 * entries)
        return {};
    std::vector<std::uint32_t> palette(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint8_t* rgb = data + 13 + 3 * i;
        palette[i] = std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
    }
    return palette;
}

HDIB FromIndexed(const QImage& image) {
    const QList<QRgb> table = image.colorTable();
    if (table.isEmpty() || table.size() > 256)
        return nullptr;
    auto dib = std::make_unique<TPackedDib>(image.width(), image.height(), 8, int(table.size()));
    for (int i = 0; i < int(table.size()); ++i)
        SetPaletteEntry(*dib, i, table[i]);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(dib->Row(y), image.constScanLine(y), std::size_t(image.width()));
    return dib;
}

HDIB FromGrey(const QImage& image) {
    auto dib = std::make_unique<TPackedDib>(image.width(), image.height(), 8, 256);
    for (int i = 0; i < 256; ++i)
        SetPaletteEntry(*dib, i, qRgb(i, i, i));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(dib->Row(y), image.constScanLine(y), std::size_t(image.width()));
    return dib;
}

// An RGB32 picture of at most 256 colours as an 8-bit one: with the GIF's
// own table when every colour is in it, else with its colours in the order
// met. None when it has more colours.
HDIB FromFewColours(const QImage& image, const std::vector<std::uint32_t>& gifPalette) {
    TColourTable colours;
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::uint32_t last = ~0u;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = line[x] & 0xFFFFFFu;
            if (rgb == last)
                continue;
            if (colours.IndexOf(rgb) < 0)
                return nullptr;
            last = rgb;
        }
    }
    // Where the picture's colours sit in the GIF's table (first entry of a
    // colour); the table's order is the picture's own.
    std::vector<std::uint32_t> palette = colours.Entries();
    std::vector<std::uint8_t> remap(palette.size());
    for (std::size_t i = 0; i < remap.size(); ++i)
        remap[i] = std::uint8_t(i);
    if (!gifPalette.empty()) {
        bool all = true;
        for (std::size_t i = 0; i < palette.size() && all; ++i) {
            all = false;
            for (std::size_t k = 0; k < gifPalette.size(); ++k) {
                if (gifPalette[k] == palette[i]) {
                    remap[i] = std::uint8_t(k);
                    all = true;
                    break;
                }
            }
        }
        if (all)
            palette = gifPalette;
        else
            for (std::size_t i = 0; i < remap.size(); ++i)
                remap[i] = std::uint8_t(i);
    }
    auto dib = std::make_unique<TPackedDib>(image.width(), image.height(), 8, int(palette.size()));
    for (std::size_t i = 0; i < palette.size(); ++i)
        SetPaletteEntry(*dib, int(i), QRgb(palette[i]));
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::uint8_t* out = dib->Row(y);
        std::uint32_t last = ~0u;
        std::uint8_t lastIndex = 0;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = line[x] & 0xFFFFFFu;
            if (rgb != last) {
                last = rgb;
                lastIndex = remap[std::size_t(colours.IndexOf(rgb))];
            }
            out[x] = lastIndex;
        }
    }
    return dib;
}

HDIB FromTrueColour(const QImage& image) {
    const int width = image.width();
    auto dib = std::make_unique<TPackedDib>(width, image.height(), 24, 0);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::uint8_t* out = dib->Row(y);
        for (int x = 0; x < width; ++x) {
            const QRgb rgb = line[x];
            out[0] = std::uint8_t(qBlue(rgb));
            out[1] = std::uint8_t(qGreen(rgb));
            out[2] = std::uint8_t(qRed(rgb));
            out += 3;
        }
    }
    return dib;
}

// Whether a GIF or JPEG ends with its end marker. The decoders show what a
// file cut short holds as if it were whole; a picture cut off in transfer must
// not become the wallpaper. Padding after the marker is allowed.
bool EndsWhole(const QByteArray& format, const std::uint8_t* data, std::size_t size) {
    while (size > 0 && (data[size - 1] == 0 || data[size - 1] == '\r' || data[size - 1] == '\n' ||
                        data[size - 1] == ' '))
        --size;
    if (format == "gif")
        return size > 0 && data[size - 1] == 0x3B;
    if (format == "jpeg")
        return size > 1 && data[size - 2] == 0xFF && data[size - 1] == 0xD9;
    return true;
}

HDIB Decode(QIODevice& device, const std::uint8_t* data, std::size_t dataSize) {
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    const QByteArray format = reader.format();
    if (format != "gif" && format != "jpeg" && format != "png" && format != "bmp")
        return nullptr;
    if (!EndsWhole(format, data, dataSize))
        return nullptr;
    const std::size_t limit = allocationLimit;
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() ||
        std::size_t(size.width()) * std::size_t(size.height()) > limit / 4)
        return nullptr;
    reader.setAllocationLimit(int(std::min<std::size_t>(limit / (1024 * 1024) + 1, 1 << 20)));
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.size() != size)
        return nullptr;
    try {
        switch (image.format()) {
            case QImage::Format_Indexed8:
                return FromIndexed(image);
            case QImage::Format_Mono:
            case QImage::Format_MonoLSB:
                return FromIndexed(image.convertToFormat(QImage::Format_Indexed8));
            case QImage::Format_Grayscale8:
                return FromGrey(image);
            default:
                break;
        }
        if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
            image = image.convertToFormat(QImage::Format_RGB32);
        if (HDIB few = FromFewColours(image, GifGlobalPalette(data, dataSize)))
            return few;
        return FromTrueColour(image);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

TPackedDib::TPackedDib(int width, int height, int bitCount, int paletteSize)
    : Width_(width),
      Height_(height),
      BitCount_(bitCount),
      PaletteSize_(paletteSize),
      RowBytes_((std::size_t(width) * std::size_t(bitCount) + 31) / 32 * 4) {
    if (width < 1 || height < 1 || (bitCount != 8 && bitCount != 24) || paletteSize < 0 ||
        paletteSize > 256 || (bitCount == 8) != (paletteSize > 0))
        throw std::invalid_argument("unsupported bitmap shape");
    const std::size_t imageSize = RowBytes_ * std::size_t(height);
    Size_ = PixelOffset() + imageSize;
    Bytes_.reset(new std::uint8_t[Size_]);
    std::memset(Bytes_.get(), 0, PixelOffset());
    const std::size_t used = (std::size_t(width) * std::size_t(bitCount) + 7) / 8;
    if (used < RowBytes_)
        for (int y = 0; y < height; ++y)
            std::memset(Row(y) + used, 0, RowBytes_ - used);
    std::uint8_t* header = Bytes_.get();
    PutLe32(header, InfoHeaderSize);
    PutLe32(header + 4, std::uint32_t(width));
    PutLe32(header + 8, std::uint32_t(height));  // positive: bottom-up rows
    PutLe16(header + 12, 1);
    PutLe16(header + 14, std::uint32_t(bitCount));
    PutLe32(header + 16, 0);  // no compression
    PutLe32(header + 20, std::uint32_t(imageSize));
    PutLe32(header + 24, 0);
    PutLe32(header + 28, 0);
    PutLe32(header + 32, std::uint32_t(paletteSize));
    PutLe32(header + 36, 0);
}

std::uint32_t TPackedDib::PixelRgb(int x, int y) const {
    const std::uint8_t* pixel =
        BitCount_ == 8 ? PaletteEntry(Row(y)[x]) : Row(y) + 3 * std::size_t(x);
    return std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
}

std::size_t SetAllocationLimit(std::size_t bytes) {
    return allocationLimit.exchange(bytes);
}

HDIB LoadGraphicBytes(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size == 0 || size > std::size_t(INT32_MAX))
        return nullptr;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return nullptr;
    return Decode(buffer, data, size);
}

HDIB LoadGraphicFile(const std::string& path, int, int) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return nullptr;
    // Pictures are small next to the decoded pixels: read the file whole, so
    // the format comes from the content alone.
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    std::size_t n;
    bool tooLarge = false;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        if (bytes.size() + n > allocationLimit) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), block, block + n);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || tooLarge)
        return nullptr;
    return LoadGraphicBytes(bytes.data(), bytes.size());
}

int WriteDibFile(const std::string& path, const TPackedDib* dib) {
    if (dib == nullptr || path.empty()) {
        errno = EINVAL;
        return 0;
    }

    std::uint8_t header[14] = {'B', 'M'};
    PutLe32(header + 2, std::uint32_t(sizeof header + dib->Size()));
    PutLe32(header + 10, std::uint32_t(sizeof header + dib->PixelOffset()));

    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return 0;
    bool written = true;
    for (const auto& [data, size] : {std::pair<const std::uint8_t*, std::size_t>{header, sizeof header},
                                     {dib->Data(), dib->Size()}}) {
        std::size_t done = 0;
        while (written && done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            written = n > 0;
            if (written)
                done += std::size_t(n);
        }
    }
    // The desktop reads it as any other picture of the user's.
    written = written && ::fchmod(fd, 0644) == 0;
    int error = written ? 0 : errno;
    written = ::close(fd) == 0 && written;
    if (!written && error == 0)
        error = errno;
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        written = false;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        // The caller names the first failure, not the clean-up's.
        errno = error;
        return 0;
    }
    return 1;
}

}  // namespace picture
