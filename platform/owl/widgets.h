#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QWidget>

// The Qt widgets behind the window kinds of this layer. They turn what the
// user does to a window (close box, Escape, resizing, minimising) into the
// window's messages.
namespace owl {

class TWindowWidget : public QWidget {
public:
    explicit TWindowWidget(QWidget* parent) : QWidget(parent) {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class TDialogWidget : public QDialog {
public:
    explicit TDialogWidget(QWidget* parent);

    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class TFrameWidget : public QMainWindow {
public:
    explicit TFrameWidget(QWidget* parent) : QMainWindow(parent) {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// Sends WM_HELP for the focus control of the window that holds `widget`.
void SendHelpRequest(QWidget* widget);

}  // namespace owl
