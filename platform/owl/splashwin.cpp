#include "platform/owl/splashwin.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>

#include "platform/owl/applicat.h"

namespace owl {

namespace {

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

}  // namespace

TSplashWindow::TSplashWindow(const TPicture& picture, int width, int height, unsigned style,
                             unsigned timeoutMs, const char* title, TModule* module)
    : TWindow(nullptr, title, module),
      Picture(picture),
      Width(width),
      Height(height),
      Style(style),
      Timeout(timeoutMs) {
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
        Gauge = new QProgressBar(w);
        Gauge->setRange(0, 100);
        Gauge->setFormat("%p%");
        Gauge->setStyleSheet(
            "QProgressBar { color: #00ffff; background-color: black; border: 0px;"
            " text-align: center; }"
            "QProgressBar::chunk { background-color: #00c0c0; width: 6px; margin: 1px; }");
        Gauge->setGeometry(0, y, Width, Height * 6 / 100);
    }
    return w;
}

void TSplashWindow::SetupWindow() {
    TWindow::SetupWindow();
    QWidget* w = GetWidget();
    if (!w)
        return;
    QRect screen(0, 0, 640, 480);
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->geometry();
    w->move(screen.x() + (screen.width() - Width) / 2, screen.y() + (screen.height() - Height) / 2);
    w->show();
    if (QGuiApplication::platformName() != "offscreen")
        w->raise();
    if (Timeout != 0)
        TimerArmed = SetTimer(1, Timeout) != 0;
    if (Style & CaptureMouse) {
        w->setCursor(Qt::ArrowCursor);
        Captured = true;
    }
}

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
        Gauge->setValue(value);
    Pump();
    if (value > 95 && Timeout != 0 && IsWindow())
        TimerArmed = SetTimer(1, Timeout) != 0;
}

void TSplashWindow::EvTimer(UINT timerId) {
    if (timerId != 1)
        return;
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
