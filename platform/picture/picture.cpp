#include "platform/picture/picture.h"

#include "platform/files/opener.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

// Writes pieces of memory in order with as few calls as it can: pieces that
// follow each other in memory are joined, and up to MaxPieces go in one call.
class TPieceWriter {
public:
    explicit TPieceWriter(int fd) : Fd(fd) {}

    void Add(const std::uint8_t* data, std::size_t size) {
        if (size == 0 || Failed)
            return;
        if (Count > 0) {
            struct iovec& last = Pieces[Count - 1];
            if (static_cast<const std::uint8_t*>(last.iov_base) + last.iov_len == data) {
                last.iov_len += size;
                return;
            }
        }
        if (Count == MaxPieces)
            Flush();
        Pieces[Count++] = {const_cast<std::uint8_t*>(data), size};
    }

    // True when every piece was written.
    bool Finish() {
        Flush();
        return !Failed;
    }

private:
    static constexpr int MaxPieces = 64;

    void Flush() {
        struct iovec* next = Pieces;
        int left = Count;
        Count = 0;
        while (!Failed && left > 0) {
            const ssize_t n = ::writev(Fd, next, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                Failed = true;
                break;
            }
            // Past what was written, part of a piece included.
            std::size_t done = std::size_t(n);
            while (left > 0 && done >= next->iov_len) {
                done -= next->iov_len;
                ++next;
                --left;
            }
            if (left > 0) {
                next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + done;
                next->iov_len -= done;
            }
        }
    }

    int Fd;
    struct iovec Pieces[MaxPieces];
    int Count = 0;
    bool Failed = false;
};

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

// A 32-bit picture as a 24-bit one, in place: each row's blue, green, red
// written over the start of its own 32-bit row (pixel x moves down to 3x,
// never onto a pixel not yet read), its padding cleared. A photo's rows are
// large; a second copy of them costs more than the decode.
HDIB FromTrueColour(QImage&& image) {
    const int width = image.width();
    const int height = image.height();
    auto kept = std::make_shared<QImage>(std::move(image));
    // The only reference: bits() does not copy.
    std::uint8_t* const pixels = kept->bits();
    const std::size_t stride = std::size_t(kept->bytesPerLine());
    const std::size_t rowBytes = (std::size_t(width) * 24 + 31) / 32 * 4;
    if (pixels == nullptr || stride < rowBytes)
        return nullptr;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* const row = pixels + std::size_t(y) * stride;
        const QRgb* in = reinterpret_cast<const QRgb*>(row);
        std::uint8_t* out = row;
        for (int x = 0; x < width; ++x) {
            const QRgb rgb = in[x];
            out[0] = std::uint8_t(qBlue(rgb));
            out[1] = std::uint8_t(qGreen(rgb));
            out[2] = std::uint8_t(qRed(rgb));
            out += 3;
        }
        std::memset(row + 3 * std::size_t(width), 0, rowBytes - 3 * std::size_t(width));
    }
    return std::make_unique<TPackedDib>(width, height, 24, 0, std::move(kept), pixels, stride);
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

// A colour JPEG decoded by the JPEG library straight into the rows of a
// 24-bit bitmap, with the settings Qt's reader uses (whole size, accurate
// transform, smooth upsampling), so the pixels are those Qt decodes. Qt would
// decode into a 32-bit picture first and the bitmap be a second copy: for a
// photo, filling those pages costs more than the decode.
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

[[noreturn]] void JpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1);
}

// Warnings of a damaged but readable picture: decoded on, as Qt's reader does.
void JpegQuiet(j_common_ptr) {}

// The library's calls return through longjmp on failure: they are made only
// in the functions below, which hold nothing that needs destroying.
struct TJpegReader {
    TJpegReader() {
        Info.err = jpeg_std_error(&Error.Manager);
        Error.Manager.error_exit = JpegFailed;
        Error.Manager.output_message = JpegQuiet;
    }
    ~TJpegReader() {
        if (Created)
            jpeg_destroy_decompress(&Info);
    }
    TJpegReader(const TJpegReader&) = delete;
    TJpegReader& operator=(const TJpegReader&) = delete;

    jpeg_decompress_struct Info{};
    TJpegError Error{};
    bool Created = false;
};

// Reads the header; true for a three-component colour picture, the only
// kind decoded here.
bool JpegStart(TJpegReader& reader, const std::uint8_t* data, std::size_t size) {
    if (setjmp(reader.Error.Jump))
        return false;
    jpeg_create_decompress(&reader.Info);
    reader.Created = true;
    jpeg_mem_src(&reader.Info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&reader.Info, TRUE) != JPEG_HEADER_OK)
        return false;
    return reader.Info.num_components == 3 &&
           (reader.Info.jpeg_color_space == JCS_YCbCr || reader.Info.jpeg_color_space == JCS_RGB);
}

// Decodes into `dib`'s rows (blue, green, red); false when the data fails.
bool JpegRows(TJpegReader& reader, TPackedDib* dib) {
    if (setjmp(reader.Error.Jump))
        return false;
    jpeg_decompress_struct& info = reader.Info;
    info.out_color_space = JCS_EXT_BGR;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    info.scale_num = info.scale_denom = 1;
    if (!jpeg_start_decompress(&info))
        return false;
    if (int(info.output_width) != dib->Width() || int(info.output_height) != dib->Height() ||
        info.output_components != 3)
        return false;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = dib->Row(int(info.output_scanline));
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&info);
    return true;
}

// Whether a 24-bit bitmap has at most 256 colours.
bool HasFewColours(const TPackedDib& dib) {
    TColourTable colours;
    for (int y = 0; y < dib.Height(); ++y) {
        const std::uint8_t* pixel = dib.Row(y);
        std::uint32_t last = ~0u;
        for (int x = 0; x < dib.Width(); ++x, pixel += 3) {
            const std::uint32_t rgb =
                std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
            if (rgb == last)
                continue;
            if (colours.IndexOf(rgb) < 0)
                return false;
            last = rgb;
        }
    }
    return true;
}

// The picture as a 24-bit bitmap; none when it is not a colour JPEG, has so
// few colours that it becomes an 8-bit one, or fails (Qt's reader then
// decides, as for any other picture).
HDIB FromJpeg(const std::uint8_t* data, std::size_t size, std::size_t pixelLimit) {
    TJpegReader reader;
    if (!JpegStart(reader, data, size))
        return nullptr;
    const std::size_t width = reader.Info.image_width;
    const std::size_t height = reader.Info.image_height;
    if (width == 0 || height == 0 || width > 65535 || height > 65535 ||
        width * height > pixelLimit)
        return nullptr;
    auto dib = std::make_unique<TPackedDib>(int(width), int(height), 24, 0);
    if (!JpegRows(reader, dib.get()) || HasFewColours(*dib))
        return nullptr;
    return dib;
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
    if (format == "jpeg") {
        try {
            if (HDIB dib = FromJpeg(data, dataSize, limit / 4))
                return dib;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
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
        return FromTrueColour(std::move(image));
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
      RowBytes_((std::size_t(width) * std::size_t(bitCount) + 31) / 32 * 4),
      Stride_(RowBytes_),
      TopDown_(false) {
    Check();
    Size_ = PixelOffset() + RowBytes_ * std::size_t(height);
    Bytes_.reset(new std::uint8_t[Size_]);
    Pixels_ = Bytes_.get() + PixelOffset();
    MakeHeader();
    const std::size_t used = (std::size_t(width) * std::size_t(bitCount) + 7) / 8;
    if (used < RowBytes_)
        for (int y = 0; y < height; ++y)
            std::memset(Row(y) + used, 0, RowBytes_ - used);
}

TPackedDib::TPackedDib(int width, int height, int bitCount, int paletteSize,
                       std::shared_ptr<void> keeper, std::uint8_t* pixels, std::size_t stride)
    : Width_(width),
      Height_(height),
      BitCount_(bitCount),
      PaletteSize_(paletteSize),
      RowBytes_((std::size_t(width) * std::size_t(bitCount) + 31) / 32 * 4),
      Keeper_(std::move(keeper)),
      Pixels_(pixels),
      Stride_(stride),
      TopDown_(true) {
    Check();
    if (pixels == nullptr || stride < RowBytes_)
        throw std::invalid_argument("rows shorter than the bitmap's");
    Size_ = PixelOffset() + RowBytes_ * std::size_t(height);
    Bytes_.reset(new std::uint8_t[PixelOffset()]);
    MakeHeader();
}

void TPackedDib::Check() const {
    if (Width_ < 1 || Height_ < 1 || (BitCount_ != 8 && BitCount_ != 24) || PaletteSize_ < 0 ||
        PaletteSize_ > 256 || (BitCount_ == 8) != (PaletteSize_ > 0))
        throw std::invalid_argument("unsupported bitmap shape");
}

void TPackedDib::MakeHeader() {
    std::memset(Bytes_.get(), 0, PixelOffset());
    std::uint8_t* header = Bytes_.get();
    PutLe32(header, InfoHeaderSize);
    PutLe32(header + 4, std::uint32_t(Width_));
    PutLe32(header + 8, std::uint32_t(Height_));  // positive: bottom-up rows
    PutLe16(header + 12, 1);
    PutLe16(header + 14, std::uint32_t(BitCount_));
    PutLe32(header + 16, 0);  // no compression
    PutLe32(header + 20, std::uint32_t(RowBytes_ * std::size_t(Height_)));
    PutLe32(header + 24, 0);
    PutLe32(header + 28, 0);
    PutLe32(header + 32, std::uint32_t(PaletteSize_));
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
    int error = 0;
    std::string why;
    const files::TFd file(files::OpenForReading(path, error, why));
    if (!file)
        return nullptr;
    // Pictures are small next to the decoded pixels: read the file whole, so
    // the format comes from the content alone.
    std::vector<std::uint8_t> bytes;
    // Read into place once, not grown block by block.
    struct stat info {};
    if (::fstat(file.Get(), &info) == 0 && info.st_size > 0)
        bytes.reserve(std::min<std::size_t>(std::size_t(info.st_size) + 1, allocationLimit));
    std::uint8_t block[65536];
    for (;;) {
        const ssize_t n = ::read(file.Get(), block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || bytes.size() + std::size_t(n) > allocationLimit)
            return nullptr;
        if (n == 0)
            break;
        bytes.insert(bytes.end(), block, block + n);
    }
    return LoadGraphicBytes(bytes.data(), bytes.size());
}

int WriteDibFile(const std::string& path, const TPackedDib* dib, std::string* why) {
    if (dib == nullptr || path.empty()) {
        errno = EINVAL;
        return 0;
    }
    // The name is replaced, whatever it is; each folder on the way is judged.
    files::TNode target;
    files::TWalkOptions how;
    how.FollowLast = false;
    std::string refusal;
    if (const int error = files::Walk(path, target, refusal, how); error != 0) {
        if (why)
            *why = refusal;
        errno = error;
        return 0;
    }
    const int folder = target.Folder.Get();

    std::uint8_t header[14] = {'B', 'M'};
    PutLe32(header + 2, std::uint32_t(sizeof header + dib->Size()));
    PutLe32(header + 10, std::uint32_t(sizeof header + dib->PixelOffset()));

    files::RemoveStaleBeside(folder, target.Name);
    std::string beside;
    int error = 0;
    const int fd = files::CreateBeside(folder, target.Name, 0644, beside, error);
    if (fd < 0) {
        errno = error;
        return 0;
    }
    // The headers, then the rows bottom-up straight from where they are kept,
    // rows that follow each other in memory as one piece.
    TPieceWriter out(fd);
    out.Add(header, sizeof header);
    out.Add(dib->Header(), dib->PixelOffset());
    for (int y = dib->Height() - 1; y >= 0; --y)
        out.Add(dib->Row(y), dib->RowBytes());
    bool written = out.Finish();
    // The desktop reads it as any other picture of the user's.
    written = written && ::fchmod(fd, 0644) == 0;
    error = written ? 0 : errno;
    written = ::close(fd) == 0 && written;
    if (!written && error == 0)
        error = errno;
    if (written && ::renameat(folder, beside.c_str(), folder, target.Name.c_str()) != 0) {
        error = errno;
        written = false;
    }
    if (!written) {
        ::unlinkat(folder, beside.c_str(), 0);
        // The caller names the first failure, not the clean-up's.
        errno = error;
        return 0;
    }
    return 1;
}

}  // namespace picture
