#pragma once

#include "platform/owl/control.h"

namespace owl {

// A progress gauge.
class TGauge : public TControl {
public:
    TGauge(TWindow* parent, const char* title, int id, int x, int y, int w, int h,
           bool isHorizontal = true, int margin = 1, TModule* module = nullptr);
    TGauge(TWindow* parent, int resourceId, TModule* module = nullptr);

    void SetRange(int minValue, int maxValue);
    void GetRange(int& minValue, int& maxValue) const;
    void SetValue(int value);
    int GetValue() const;
    void SetStep(int step);
    void StepIt();
    void DeltaValue(int delta);
    // Segmented look: spacing in pixels and segment thickness in percent.
    void SetLed(int spacing, int thickPercent = 90);

protected:
    void SetupControl() override;

private:
    // Senders that know only the window move it with PBM_SETPOS.
    void RespondToSetPos();

    int Min = 0;
    int Max = 100;
    int Value = 0;
    int Step = 10;
    int LedSpacing = 0;
    int LedThick = 0;
};

}  // namespace owl
