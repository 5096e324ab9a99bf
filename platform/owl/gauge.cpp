/*
 * Keeps a gauge's range, position and step in the object and mirrors them onto the QProgressBar
 * whenever one exists, so values set before the widget is created show once SetupControl runs.
 * Every path that sets the position goes through SetValue, which keeps it within the range.
 * Senders that have only the window can move it with PBM_SETPOS.
 */
#include "platform/owl/gauge.h"

#include <QProgressBar>

#include <algorithm>

namespace owl {

TGauge::TGauge(TWindow* parent, const char* title, int id, int x, int y, int w, int h,
               bool isHorizontal, int, TModule* module)
    : TControl(parent, id, title, x, y, w, h, TControlKind::Gauge, module) {
    // A gauge takes no keyboard focus.
    Attr.Style &= ~win32::WS_TABSTOP;
    if (!isHorizontal)
        ControlStyle |= 0x4;  // vertical
    // Both constructors register the handler, so either way of making a gauge answers PBM_SETPOS.
    RespondToSetPos();
}

TGauge::TGauge(TWindow* parent, int resourceId, TModule* module)
    : TControl(parent, resourceId, TControlKind::Gauge, module) {
    RespondToSetPos();
}

void TGauge::RespondToSetPos() {
    OnMessage(win32::PBM_SETPOS, [this](win32::WPARAM position, win32::LPARAM) {
        const int old = Value;
        // The position arrives in wParam and is clamped by SetValue; the reply is the position
        // from before the move.
        SetValue(int(position));
        return win32::LRESULT(old);
    });
}

void TGauge::SetupControl() {
    if (auto* bar = qobject_cast<QProgressBar*>(Widget)) {
        if (ControlStyle & 0x4)
            bar->setOrientation(Qt::Vertical);
        // Applies values set before the widget existed.
        bar->setRange(Min, Max);
        bar->setValue(Value);
    }
}

void TGauge::SetRange(int minValue, int maxValue) {
    Min = minValue;
    // A maximum below the minimum becomes the minimum: SetRange(10, 5) leaves 10 to 10. The
    // current value is pulled into the new range.
    Max = std::max(minValue, maxValue);
    Value = std::clamp(Value, Min, Max);
    if (auto* bar = qobject_cast<QProgressBar*>(Widget)) {
        bar->setRange(Min, Max);
        bar->setValue(Value);
    }
}

void TGauge::GetRange(int& minValue, int& maxValue) const {
    minValue = Min;
    maxValue = Max;
}

void TGauge::SetValue(int value) {
    Value = std::clamp(value, Min, Max);
    if (auto* bar = qobject_cast<QProgressBar*>(Widget))
        bar->setValue(Value);
}

int TGauge::GetValue() const {
    return Value;
}

void TGauge::SetStep(int step) {
    Step = step;
}

void TGauge::StepIt() {
    // Wraps to Min instead of stopping at Max: at 95 with step 10 and Max 100, 105 is past Max, so
    // the gauge goes back to Min.
    SetValue(Value + Step > Max ? Min : Value + Step);
}

void TGauge::DeltaValue(int delta) {
    // Clamped like any other value, so a large delta stops at Min or Max.
    SetValue(Value + delta);
}

void TGauge::SetLed(int spacing, int thickPercent) {
    LedSpacing = spacing;
    LedThick = thickPercent;
}

}  // namespace owl
