// Pictures from a web server: whatever the bytes, loading gives either
// nothing or a well-formed bitmap whose every pixel names a palette entry.
#include "platform/picture/picture.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool limited = [] {
        // Small pictures only: the limit itself is what is under test.
        picture::SetAllocationLimit(16u * 1024 * 1024);
        return true;
    }();
    (void)limited;
    picture::HDIB dib = picture::LoadGraphicBytes(data, size);
    if (!dib)
        return 0;
    const int width = dib->Width();
    const int height = dib->Height();
    if (width < 1 || height < 1 || std::size_t(width) * std::size_t(height) * 4 > 16u * 1024 * 1024)
        std::abort();
    if (dib->Size() != dib->PixelOffset() + dib->RowBytes() * std::size_t(height))
        std::abort();
    if (dib->RowBytes() % 4 != 0 || dib->RowBytes() < std::size_t(width) * (dib->BitCount() / 8))
        std::abort();
    if (dib->BitCount() == 8) {
        if (dib->PaletteSize() < 1 || dib->PaletteSize() > 256)
            std::abort();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (dib->Row(y)[x] >= dib->PaletteSize())
                    std::abort();
    } else if (dib->BitCount() != 24 || dib->PaletteSize() != 0) {
        std::abort();
    }
    return 0;
}
