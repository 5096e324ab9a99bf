#pragma once

#include "platform/owl/appimage.h"
#include "platform/owl/window.h"

#include <string>

class QLabel;
class QTimer;

// The start-up window: a picture, optionally a status line and a progress
// gauge. It closes itself on its time-out or a click, but not before the
// gauge has passed 94.
namespace owl {

class TSplashWindow : public TWindow {
public:
    enum TStyle {
        ShrinkToFit = 1,  // the window takes the picture's size
        MakeGauge = 2,
        MakeStatic = 4,
        CaptureMouse = 8,
    };

    TSplashWindow(const TPicture& picture, int width, int height, unsigned style,
                  unsigned timeoutMs, const char* title = nullptr, TModule* module = nullptr);
    ~TSplashWindow() override;

    void SetupWindow() override;
    void CleanupWindow() override;
    void EvTimer(UINT timerId) override;

    // Sets the status line and lets the window repaint (pumps waiting messages).
    void SetStatusText(const std::string& text);
    // Sets the gauge; above 95 the time-out starts again.
    void SetGaugeValue(int value);
    void EvLButtonDown();

    bool HasGauge() const { return (Style & MakeGauge) != 0; }
    bool HasStatic() const { return (Style & MakeStatic) != 0; }
    int GetGaugeValue() const { return GaugeValue; }
    std::string GetStatusText() const { return StatusText; }
    unsigned GetTimeout() const { return Timeout; }
    bool IsTimerArmed() const { return TimerArmed; }

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    void Pump();

    TPicture Picture;
    int Width;
    int Height;
    unsigned Style;
    unsigned Timeout;
    bool Captured = false;
    bool TimerArmed = false;
    int GaugeValue = 0;
    std::string StatusText;
    QLabel* PictureLabel = nullptr;
    QLabel* Status = nullptr;
    QWidget* Gauge = nullptr;
};

}  // namespace owl
