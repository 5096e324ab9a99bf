/*
 * Turns program bitmap and icon resources into layer pictures. It also builds the two-picture
 * tool-bar button, which starts on its first bitmap and loads a new picture on each SetGlyph
 * switch.
 */
#include "app/gadgets.h"

#include "resources/app_pictures.h"

owl::TPicture LoadPicture(int bitmapId) {
    resources::AppBitmap b = resources::LoadAppBitmap(bitmapId);
    return owl::TPicture{b.Width, b.Height, std::move(b.Pixels)};
}

owl::TPicture LoadIconPicture(int iconId) {
    resources::AppBitmap b = resources::LoadAppIcon(iconId);
    return owl::TPicture{b.Width, b.Height, std::move(b.Pixels)};
}

TNewButtonGadget::TNewButtonGadget(int firstBitmap, int secondBitmap, int commandId)
    : owl::TButtonGadget(LoadPicture(firstBitmap), commandId, Command, false, Up),
      FirstBitmap(firstBitmap),
      SecondBitmap(secondBitmap) {}

// The picture is loaded again from the resource on every switch; nothing is cached.
void TNewButtonGadget::SetGlyph(bool first) {
    First = first;
    owl::TButtonGadget::SetGlyph(LoadPicture(first ? FirstBitmap : SecondBitmap));
}
