#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class QIcon;
class QImage;
class QPixmap;

namespace owl {

// A picture handed to the layer: 0xAARRGGBB pixels, rows top to bottom.
struct TPicture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;

    bool IsEmpty() const { return Width <= 0 || Height <= 0; }
};

// Qt forms of a picture; with a key colour, pixels of that colour become
// transparent (bitmaps with a mask colour).
QImage PictureToImage(const TPicture& picture);
QImage PictureToImage(const TPicture& picture, std::uint32_t keyColour);
QPixmap PictureToPixmap(const TPicture& picture);
QIcon PictureToIcon(const TPicture& picture);

// The icon resources that static controls of style SS_ICON show; the
// program's resource tables set the source. No source, or an unknown id:
// an empty picture.
using TIconResourceSource = std::function<TPicture(int iconId)>;
void SetIconResourceSource(TIconResourceSource source);
TPicture LoadIconResource(int iconId);

}  // namespace owl
