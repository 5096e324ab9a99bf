#pragma once

#include "platform/owl/gadgets.h"

// A control inside a gadget, drawn within the gadget's border.
class TFixControlGadget : public owl::TControlGadget {
public:
    TFixControlGadget(owl::TWindow& control, owl::TBorderStyle border)
        : owl::TControlGadget(control, border) {}
};

// A tool-bar button with two pictures; the Enable Scheduler button shows the
// first while the scheduler is on and the second while it is off.
class TNewButtonGadget : public owl::TButtonGadget {
public:
    TNewButtonGadget(int firstBitmap, int secondBitmap, int commandId);

    void SetGlyph(bool first);
    bool ShowsFirst() const { return First; }
    int GetShownBitmap() const { return First ? FirstBitmap : SecondBitmap; }

private:
    int FirstBitmap;
    int SecondBitmap;
    bool First = true;
};

// A program bitmap resource as a picture for the layer.
owl::TPicture LoadPicture(int bitmapId);
owl::TPicture LoadIconPicture(int iconId);
