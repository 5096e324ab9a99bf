/*
 * Turns 0xAARRGGBB pictures into Qt images, pixmaps and icons, each form built from the one
 * before, and keeps one process-wide icon source that LoadIconResource asks.
 */
#include "platform/owl/appimage.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <utility>

namespace owl {

QImage PictureToImage(const TPicture& picture) {
    if (picture.IsEmpty())
        return QImage();
    // Format_ARGB32 stores each pixel as a native 32-bit 0xAARRGGBB word, so pixels are copied
    // whole, row by row.
    QImage image(picture.Width, picture.Height, QImage::Format_ARGB32);
    for (int y = 0; y < picture.Height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < picture.Width; ++x)
            line[x] = picture.Pixels[std::size_t(y) * picture.Width + x];
    }
    return image;
}

QImage PictureToImage(const TPicture& picture, std::uint32_t keyColour) {
    QImage image = PictureToImage(picture);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] | 0xFF000000u) == (keyColour | 0xFF000000u))
                line[x] = 0;
    }
    return image;
}

QPixmap PictureToPixmap(const TPicture& picture) {
    return QPixmap::fromImage(PictureToImage(picture));
}

QIcon PictureToIcon(const TPicture& picture) {
    return QIcon(PictureToPixmap(picture));
}

namespace {

// A function-local static, made on first use, so setting the source works even during other static
// initialisation.
TIconResourceSource& IconSource() {
    static TIconResourceSource source;
    return source;
}

}  // namespace

void SetIconResourceSource(TIconResourceSource source) {
    IconSource() = std::move(source);
}

TPicture LoadIconResource(int iconId) {
    // With no source set, the empty function gives an empty picture rather than throwing.
    return IconSource() ? IconSource()(iconId) : TPicture();
}

}  // namespace owl
