/*
 * Builds the start-up window as a frameless, always-on-top Qt splash widget: the picture on top,
 * then an optional cyan status label and an optional LED gauge, each band sized as a share of the
 * height. SetupWindow centres the widget on the primary screen and starts timer 1 when a time-out
 * is given. EvTimer and a left click both close the window with WM_CLOSE, but only once the gauge
 * is above 94 or there is no gauge. SetStatusText and SetGaugeValue pump waiting messages so that
 * the window repaints while start-up work keeps the UI thread busy.
 */
#include "platform/owl/splashwin.h"

#include "platform/owl/applicat.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace owl {

namespace {

// Forwards left-button presses to the owning TSplashWindow, which decides whether a click closes
// the window.
class TSplashWidget : public QWidget {
public:
    TSplashWidget(TSplashWindow* owner)
        : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          Owner(owner) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            Owner->EvLButtonDown();
    }

private:
    TSplashWindow* Owner;
};

// The LED gauge of the splash: light cyan blocks on black, the percentage
// on a black patch in the middle so that it reads over the blocks too.
class TSplashGauge : public QWidget {
public:
    explicit TSplashGauge(QWidget* parent) : QWidget(parent) {}

    // Values outside 0..100 are clamped, so the gauge never draws past its width or shows a
    // negative percentage.
    void SetValue(int value) {
        Value = std::clamp(value, 0, 100);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor cyan(0x00, 0xff, 0xff);
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        // Blocks as thick as 80 % of the height, 4 pixels apart.
        const int block = std::max(2, height() * 80 / 100);
        const int step = block + 4;
        // Only whole blocks up to the filled width are drawn. Width 200, height 20, value 50:
        // filled 100, block 16, step 20, so blocks start at 0, 20, 40, 60 and 80; one at 100 would
        // end at 116 and is left out.
        const int filled = width() * Value / 100;
        for (int x = 0; x + block <= filled; x += step)
            p.fillRect(x, 1, block, height() - 2, cyan);
        const QString text = QString::number(Value) + "%";
        QFontMetrics metrics(font());
        // The text's bounds are widened by 4 pixels on each side, centred, then stretched to the
        // full height so that the blocks under the text are blanked.
        QRect patch = metrics.boundingRect(text).adjusted(-4, 0, 4, 0);
        patch.moveCenter(rect().center());
        patch.setTop(0);
        patch.setBottom(height() - 1);
        p.fillRect(patch, Qt::black);
        p.setPen(cyan);
        p.drawText(rect(), Qt::AlignCenter, text);
    }

private:
    int Value = 0;
};

}  // namespace

TSplashWindow::TSplashWindow(const TPicture& picture, int width, int height, unsigned style,
                             unsigned timeoutMs, const char* title, TModule* module)
    : TWindow(nullptr, title, module),
      Picture(picture),
      Width(width),
      Height(height),
      Style(style),
      Timeout(timeoutMs) {
    // ShrinkToFit overrides the width and height passed in with the picture's own size.
    if (Style & ShrinkToFit) {
        Width = picture.Width;
        Height = picture.Height;
    }
    Attr.Style = win32::WS_POPUP | win32::WS_VISIBLE | win32::WS_BORDER;
}

TSplashWindow::~TSplashWindow() = default;

QWidget* TSplashWindow::CreateWidget(QWidget*) {
    auto* w = new TSplashWidget(this);
    w->setFixedSize(Width, Height);
    w->setStyleSheet("background-color: black;");
    // The bands add up to the full height: 87 + 7 + 6 with both, 93 + 7 with the status only, 94 +
    // 6 with the gauge only. Height 300 with both: picture 261, status at y 262 with height 21,
    // gauge at y 284 with height 18; each band starts one pixel below the one before.
    int pictureShare = HasGauge() && HasStatic() ? 87 : HasStatic() ? 93 : HasGauge() ? 94 : 100;
    int pictureHeight = Height * pictureShare / 100;
    PictureLabel = new QLabel(w);
    PictureLabel->setGeometry(0, 0, Width, pictureHeight);
    PictureLabel->setAlignment(Qt::AlignCenter);
    PictureLabel->setPixmap(PictureToPixmap(Picture));
    int y = pictureHeight + 1;
    if (HasStatic()) {
        Status = new QLabel(w);
        Status->setAlignment(Qt::AlignCenter);
        Status->setStyleSheet("color: #00ffff; background-color: black;");
        Status->setGeometry(0, y, Width, Height * 7 / 100);
        y += Height * 7 / 100 + 1;
    }
    if (HasGauge()) {
        Gauge = new TSplashGauge(w);
        Gauge->setGeometry(0, y, Width, Height * 6 / 100);
    }
    return w;
}

void TSplashWindow::SetupWindow() {
    TWindow::SetupWindow();
    QWidget* w = GetWidget();
    if (!w)
        return;
    // 640 by 480 is the fallback when there is no primary screen.
    QRect screen(0, 0, 640, 480);
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->geometry();
    w->move(screen.x() + (screen.width() - Width) / 2, screen.y() + (screen.height() - Height) / 2);
    w->show();
    if (QGuiApplication::platformName() != "offscreen")
        w->raise();
    // With a time-out of 0 no timer runs, and the window closes only on a click or when its owner
    // closes it. TimerArmed records whether SetTimer returned a non-zero result.
    if (Timeout != 0)
        TimerArmed = SetTimer(1, Timeout) != 0;
    if (Style & CaptureMouse) {
        w->setCursor(Qt::ArrowCursor);
        Captured = true;
    }
}

// Timer 1 is killed only when SetupWindow could have set it, that is when a time-out was given.
void TSplashWindow::CleanupWindow() {
    Captured = false;
    if (Timeout != 0)
        KillTimer(1);
    TimerArmed = false;
    TWindow::CleanupWindow();
}

void TSplashWindow::Pump() {
    if (TApplication* app = GetApplicationObject())
        app->PumpWaitingMessages();
}

// The text is kept for GetStatusText even before the label exists; without the MakeStatic style
// the call does nothing at all.
void TSplashWindow::SetStatusText(const std::string& text) {
    if (!HasStatic())
        return;
    StatusText = text;
    if (Status)
        Status->setText(QString::fromStdString(text));
    Pump();
}

void TSplashWindow::SetGaugeValue(int value) {
    if (!HasGauge())
        return;
    GaugeValue = value;
    if (Gauge)
        static_cast<TSplashGauge*>(Gauge)->SetValue(value);
    Pump();
    // Re-arming here makes the time-out count from when the gauge is nearly full; IsWindow keeps a
    // window that does not exist yet from setting a timer. A value of exactly 95 passes the close
    // test below but does not start the timer again.
    if (value > 95 && Timeout != 0 && IsWindow())
        TimerArmed = SetTimer(1, Timeout) != 0;
}

void TSplashWindow::EvTimer(UINT timerId) {
    if (timerId != 1)
        return;
    // While the gauge is at 94 or below, a tick of the timer is ignored.
    if (!HasGauge() || GaugeValue > 94)
        SendMessage(win32::WM_CLOSE);
}

void TSplashWindow::EvLButtonDown() {
    if (!(Style & CaptureMouse))
        return;
    if (!HasGauge() || GaugeValue > 94)
        SendMessage(win32::WM_CLOSE);
}

}  // namespace owl
