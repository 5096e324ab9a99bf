// Draws the program icon of the resources as PNG files at the sizes of the
// hicolor icon theme: <folder>/<size>x<size>/apps/<name>.png. A build tool;
// the program itself never runs it.
#include "resources/app_pictures.h"

#include <QImage>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int LargeIcon = 1001;  // 32 x 32
constexpr int SmallIcon = 1002;  // 16 x 16
constexpr int Sizes[] = {16, 24, 32, 48, 64, 128, 256};

QImage ToImage(const resources::AppBitmap& bitmap) {
    QImage image(bitmap.Width, bitmap.Height, QImage::Format_ARGB32);
    for (int y = 0; y < bitmap.Height; ++y) {
        for (int x = 0; x < bitmap.Width; ++x)
            image.setPixel(x, y, bitmap.At(x, y));
    }
    return image;
}

// The drawn size nearest below or at `size`, scaled: whole multiples keep
// their hard pixel edges, other sizes are smoothed.
QImage IconAt(int size) {
    const QImage large = ToImage(resources::LoadAppIcon(LargeIcon));
    const QImage small = ToImage(resources::LoadAppIcon(SmallIcon));
    const QImage& source = size < large.width() ? small : large;
    if (size == source.width())
        return source;
    const auto mode =
        size % source.width() == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
    return source.scaled(size, size, Qt::IgnoreAspectRatio, mode);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <icon name>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string name = argv[2];
    for (int size : Sizes) {
        const std::string dimensions = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path apps = std::filesystem::path(folder) / dimensions / "apps";
        std::filesystem::create_directories(apps);
        const std::string file = (apps / (name + ".png")).string();
        if (!IconAt(size).save(QString::fromStdString(file), "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.c_str());
            return 1;
        }
    }
    return 0;
}
