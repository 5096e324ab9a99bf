/*
 * Builds the Qt widgets for gadgets (separators, text fields, buttons and hosted controls) and
 * lays them into gadget windows: plain box frames, status bars with a message field on the left,
 * and tool bars that can be docked. A gadget inserted before its window has a widget gets one in
 * SetupWindow; one inserted later gets one at once. A single system timer, shared by every set-up
 * gadget window, re-asks each visible bar's buttons through their command enablers: every half
 * second after user input or delivered messages, and every two seconds otherwise. A click re-asks
 * the enabler and then sends WM_COMMAND to the parent frame, and the hooks set by
 * SetButtonHintSource put a button's hint on the status line.
 */
#include "platform/owl/gadgets.h"

#include "platform/owl/fixedfield.h"
#include "platform/win32/window.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace owl {

namespace {

// Every gadget window whose SetupWindow has run and which is not yet destroyed; the shared timer
// walks this list on each pass.
std::vector<TGadgetWindow*>& IdleWindows() {
    static std::vector<TGadgetWindow*> windows;
    return windows;
}

// Period of the shared idle timer.
constexpr win32::UINT kIdlePassMs = 500;
// Passes with no activity before the timer updates anyway: 4 passes of 500 ms give one update
// every 2 seconds while nothing happens.
constexpr int kQuietPasses = 4;

// Handle of the shared idle timer, 0 while none runs; the first SetupWindow starts it and the last
// destructor kills it.
win32::UINT_PTR& SharedIdleTimer() {
    static win32::UINT_PTR timer = 0;
    return timer;
}

// What may change a button's state: a message or a call the UI thread
// handled, or the user's input anywhere in the program.
class TActivity : public QObject {
public:
    // The object is created once and never deleted. It installs itself as the filter of the
    // current application, and again whenever a different QCoreApplication instance has appeared
    // since, so each application's events are counted.
    static TActivity& Get() {
        static TActivity* activity = new TActivity;
        QCoreApplication* app = QCoreApplication::instance();
        if (app && activity->App != app) {
            app->installEventFilter(activity);
            activity->App = app;
        }
        return *activity;
    }
    // True when something happened since the last call that said so.
    bool Since() {
        // Activity is the count of messages delivered plus the inputs counted by the filter; any
        // change in that sum since the last call counts as activity.
        const std::uint64_t now = win32::MessagesDelivered() + Inputs;
        const bool changed = now != Seen;
        Seen = now;
        return changed;
    }

protected:
    // Counts each listed event on any object of the application; every other event type leaves the
    // count alone.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Wheel:
            case QEvent::Shortcut:
            case QEvent::FocusIn:
            case QEvent::Show:
            case QEvent::Hide:
                ++Inputs;
                break;
            default:
                break;
        }
        // Returning false lets every event go on to its receiver: the filter only watches.
        return false;
    }

private:
    QCoreApplication* App = nullptr;
    std::uint64_t Inputs = 0;
    // Starts at the largest value, so the first call to Since reports a change and the first timer
    // pass updates the buttons.
    std::uint64_t Seen = ~std::uint64_t(0);
};

// Set only by SetButtonHintSource and read when a button's widget is made, so buttons made before
// it is set get no hint.
std::function<std::string(int)> ButtonHints;
std::function<void(const std::string&)> ShowButtonHint;
std::function<void()> EndButtonHint;

// Shows a button's hint on the status line while the pointer is over it.
// The status bar's message: unlike a label, setting its text changes no
// size and shapes nothing until the next paint.
class TMessageField : public QFrame {
public:
    // The single-shot timer repaints once with whatever text is newest when it fires.
    explicit TMessageField(QWidget* parent) : QFrame(parent) {
        Redraw.setSingleShot(true);
        QObject::connect(&Redraw, &QTimer::timeout, this, [this] { update(); });
    }
    void SetText(const QString& text) {
        if (text == Text)
            return;
        Text = text;
        // Nobody reads texts that change every millisecond (a sync reports
        // several per file): the line is redrawn at most every kRedrawMs,
        // the last text always.
        if (Redraw.isActive())
            return;
        // Time since the last paint, or a full interval when nothing has been painted yet, so the
        // first text paints at once. Example: painted 20 ms ago, so the timer starts for 30 ms;
        // texts set before it fires only replace Text.
        const qint64 since = LastPaint.isValid() ? LastPaint.elapsed() : kRedrawMs;
        if (since >= kRedrawMs)
            update();
        else
            Redraw.start(int(kRedrawMs - since));
    }
    QString GetText() const { return Text; }
    QSize sizeHint() const override {
        // One line of the font plus the frame on both sides and 2 pixels; the width of 50 is only
        // a floor, since the status bar ignores the field's horizontal hint.
        return QSize(50, fontMetrics().height() + 2 * frameWidth() + 2);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override {
        // Each paint restarts the interval that SetText measures.
        LastPaint.start();
        QFrame::paintEvent(event);
        if (Text.isEmpty())
            return;
        QPainter painter(this);
        // Keeps 2 pixels free at each side; a text too long for the field ends in an ellipsis
        // instead of widening it.
        const QRect area = contentsRect().adjusted(2, 0, -2, 0);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(Text, Qt::ElideRight, area.width()));
    }

private:
    static constexpr qint64 kRedrawMs = 50;
    QString Text;
    QTimer Redraw;
    QElapsedTimer LastPaint;
};

// A text gadget's field. Hidden (a bar switched off, a program without a
// display) it keeps a new text until it is shown: setting a label's text
// costs a layout, and a clock sets one every second.
class TFieldLabel : public QLabel {
public:
    using QLabel::QLabel;
    // isVisible is false while the label or any ancestor is hidden; only the newest text is kept
    // then.
    void SetShownText(const QString& text) {
        if (!isVisible()) {
            Pending = text;
            return;
        }
        // A visible label drops any text kept from before, and skips setText when the text is
        // unchanged, which saves a layout.
        Pending.reset();
        if (text != this->text())
            setText(text);
    }

protected:
    // The kept text is applied before the base show handling, so the label shows with its newest
    // text.
    void showEvent(QShowEvent* event) override {
        if (Pending) {
            setText(*Pending);
            Pending.reset();
        }
        QLabel::showEvent(event);
    }

private:
    std::optional<QString> Pending;
};

// Forwards the pointer's entering and leaving a button to the global hint hooks, with the hint
// copied when the button was made.
class THintFilter : public QObject {
public:
    THintFilter(QObject* parent, std::string hint) : QObject(parent), Hint(std::move(hint)) {}
    // A hook that is not set is skipped; Enter and Leave each call only their own hook.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Enter && ShowButtonHint)
            ShowButtonHint(Hint);
        else if (event->type() == QEvent::Leave && EndButtonHint)
            EndButtonHint();
        // The button still gets every event, tool tips included.
        return false;
    }

private:
    std::string Hint;
};

}  // namespace

TGadget::TGadget(int id, TBorderStyle border) : Id(id), Border(border) {}
TGadget::~TGadget() = default;

// Widgets that are not QFrames keep their look. Raised and Embossed draw the same raised panel.
void TGadget::ApplyBorder(QWidget* widget) const {
    auto* frame = qobject_cast<QFrame*>(widget);
    if (!frame)
        return;
    switch (Border) {
        case TBorderStyle::None:
            frame->setFrameStyle(QFrame::NoFrame);
            break;
        case TBorderStyle::Plain:
            frame->setFrameStyle(QFrame::Box | QFrame::Plain);
            break;
        case TBorderStyle::Raised:
        case TBorderStyle::Embossed:
            frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
            break;
        case TBorderStyle::Recessed:
            frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            break;
    }
}

// Separators all have id 0, so GadgetWithId(0) may find one.
TSeparatorGadget::TSeparatorGadget(int size) : TGadget(0), Size(size) {}

QWidget* TSeparatorGadget::CreateGadgetWidget(QWidget* parent) {
    auto* w = new QWidget(parent);
    // Only the width is fixed: in a vertical layout the separator takes up width, not height.
    w->setFixedWidth(Size);
    return w;
}

TTextGadget::TTextGadget(int id, TBorderStyle border, TAlign align, unsigned numChars,
                         const char* text)
    : TGadget(id, border), Align(align), NumChars(numChars), Text(text ? text : "") {}

QWidget* TTextGadget::CreateGadgetWidget(QWidget* parent) {
    // Text alignment from Align, always centred vertically; any value other than Left and Center
    // aligns right.
    const Qt::Alignment align =
        Qt::AlignVCenter | (Align == Left     ? Qt::AlignLeft
                            : Align == Center ? Qt::AlignHCenter
                                              : Qt::AlignRight);
    // KeepsSize has to be settled before this runs: SetText and Invalidate cast Field to the type
    // chosen here.
    if (KeepsSize) {
        auto* field = new TFixedField(QString::fromStdString(Text), align, parent);
        ApplyBorder(field);
        field->FixSize(int(NumChars));
        Field = field;
        return field;
    }
    auto* label = new TFieldLabel(QString::fromStdString(Text), parent);
    ApplyBorder(label);
    label->setAlignment(align);
    QFontMetrics metrics(label->font());
    // The minimum width fits NumChars digit zeros plus 10 pixels of frame and padding. Example:
    // NumChars 10 gives the advance of "0000000000" plus 10.
    label->setMinimumWidth(metrics.horizontalAdvance(QString(int(NumChars), QChar('0'))) + 10);
    Field = label;
    return label;
}

void TTextGadget::SetText(const std::string& text) {
    // An unchanged text costs nothing, not even a look at the field.
    if (text == Text)
        return;
    Text = text;
    // Text is kept without a field, so a widget made later starts with it; Field is also null once
    // the widget has been destroyed.
    if (!Field)
        return;
    // The cast follows the same KeepsSize test that picked the widget type in CreateGadgetWidget.
    if (KeepsSize)
        static_cast<TFixedField*>(Field.data())->SetText(text);
    else
        static_cast<TFieldLabel*>(Field.data())->SetShownText(QString::fromStdString(text));
}

// Does nothing while no widget exists or after it is destroyed.
void TTextGadget::Invalidate() {
    if (!Field)
        return;
    // A field of fixed size redraws its text, not its border.
    if (KeepsSize)
        Field->update(Field->contentsRect());
    else
        Field->update();
}

TButtonGadget::TButtonGadget(const TPicture& glyph, int id, TType type, bool enabled, TState state)
    : TGadget(id), Glyph(glyph), Type(type), Enabled(enabled), State(state) {}

QWidget* TButtonGadget::CreateGadgetWidget(QWidget* parent) {
    // The gadget keeps a plain pointer to the button; the parent widget owns it.
    Button = new QToolButton(parent);
    Button->setAutoRaise(true);
    Button->setIcon(PictureToIcon(Glyph));
    // A glyph with no width or height gets a 16-pixel icon side.
    Button->setIconSize(
        QSize(Glyph.Width > 0 ? Glyph.Width : 16, Glyph.Height > 0 ? Glyph.Height : 16));
    Button->setEnabled(Enabled);
    // Exclusive and NonExclusive buttons can be checked; only Down shows checked, so Indeterminate
    // looks like Up.
    Button->setCheckable(Type != Command);
    Button->setChecked(State == Down);
    // With the button as context the connection ends when the button is destroyed. A click on a
    // checkable button toggles it first, but Activate re-asks the enabler, which sets the check
    // back to the enabler's state.
    QObject::connect(Button, &QToolButton::clicked, Button, [this] { Activate(); });
    // The hint is asked for once, by the gadget's id; an empty hint installs neither tool tip nor
    // filter.
    std::string hint = ButtonHints ? ButtonHints(GetId()) : std::string();
    if (!hint.empty()) {
        Button->setToolTip(QString::fromStdString(hint));
        // The filter's parent is the button, so it is deleted with it.
        Button->installEventFilter(new THintFilter(Button, hint));
    }
    return Button;
}

void SetButtonHintSource(std::function<std::string(int)> hints,
                         std::function<void(const std::string&)> show, std::function<void()> end) {
    ButtonHints = std::move(hints);
    ShowButtonHint = std::move(show);
    EndButtonHint = std::move(end);
}

// The glyph is kept even without a button, so a widget made later uses it.
void TButtonGadget::SetGlyph(const TPicture& glyph) {
    Glyph = glyph;
    if (Button) {
        Button->setIcon(PictureToIcon(Glyph));
        Button->update();
    }
}

// WA_ForceDisabled is set only while the button itself is disabled, so setEnabled is called only
// when the asked state differs from the button's own: enabling a force-disabled button or
// disabling one that is not. A button disabled only through its bar is still disabled here when
// asked to be.
void TButtonGadget::SetEnabled(bool enabled) {
    Enabled = enabled;
    // Asked twice a second while idle: a button whose own state stands is
    // left alone (its bar may be disabled meanwhile).
    if (Button && Button->testAttribute(Qt::WA_ForceDisabled) == enabled)
        Button->setEnabled(enabled);
}

// Does nothing for a gadget not yet inserted into a window, or while the command target has no
// window.
void TButtonGadget::CommandEnable() {
    if (!Window)
        return;
    TWindow* frame = Window->GetCommandTargetWindow();
    if (!frame)
        return;
    // The enabler carries the command id and the frame's handle; EvCommandEnable on the frame
    // decides enabled and check state.
    TCommandEnabler enabler(Id, frame->GetHandle());
    frame->EvCommandEnable(enabler);
    SetEnabled(enabler.GetEnabled());
    if (Type != Command) {
        // Only Checked makes the button Down; every other check answer makes it Up, so
        // Indeterminate never comes from the enabler.
        State = enabler.GetCheck() == TCommandEnabler::Checked ? Down : Up;
        if (Button)
            Button->setChecked(State == Down);
    }
}

void TButtonGadget::Activate() {
    // Asking first keeps a button that looked enabled from sending a command its enabler now
    // refuses.
    CommandEnable();
    if (!Enabled || !Window)
        return;
    // SendMessage is synchronous: the command is handled before the click handler returns. The id
    // goes in wParam and lParam is 0.
    win32::SendMessage(Window->GetCommandTarget(), win32::WM_COMMAND, win32::WPARAM(Id), 0);
}

TControlGadget::TControlGadget(TWindow& control, TBorderStyle border)
    : TGadget(control.GetId(), border), Control(&control) {}

QWidget* TControlGadget::CreateGadgetWidget(QWidget* parent) {
    // The control sits inside the border, not over it.
    auto* frame = new QFrame(parent);
    ApplyBorder(frame);
    auto* layout = new QHBoxLayout(frame);
    // One pixel of margin keeps the control clear of the frame's border line.
    layout->setContentsMargins(1, 1, 1, 1);
    // A control that has no widget yet leaves the frame empty; the widget is moved into the frame
    // and shown, since reparenting hides it.
    if (QWidget* w = Control->GetWidget()) {
        w->setParent(frame);
        layout->addWidget(w);
        w->show();
    }
    return frame;
}

TGadgetWindow::TGadgetWindow(TWindow* parent, TTileDirection direction)
    : TWindow(parent), Direction(direction) {}

// Removes every entry for this window, so the timer can never reach a destroyed window.
TGadgetWindow::~TGadgetWindow() {
    auto& windows = IdleWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    // The last window gone kills the timer and resets its handle to 0, so the next SetupWindow
    // starts a new one.
    if (windows.empty() && SharedIdleTimer()) {
        win32::KillSystemTimer(SharedIdleTimer());
        SharedIdleTimer() = 0;
    }
}

QWidget* TGadgetWindow::CreateWidget(QWidget* parentWidget) {
    auto* w = new QFrame(parentWidget);
    // Gadgets run left to right in a horizontal window and top to bottom in a vertical one.
    Layout = new QBoxLayout(
        Direction == Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, w);
    Layout->setContentsMargins(2, 1, 2, 1);
    Layout->setSpacing(2);
    return w;
}

void TGadgetWindow::SetupWindow() {
    // The base setup comes first, because creating the gadgets' widgets needs this window's widget
    // and layout.
    TWindow::SetupWindow();
    for (auto& gadget : Gadgets)
        if (!gadget->Widget)
            AddGadgetWidget(*gadget);
    // One timer keeps every bar's buttons current, twice a second after
    // anything that may have changed them and every few seconds without,
    // for state that changes on its own (a line that drops). An idle
    // program so wakes seldom and does little when it does.
    IdleWindows().push_back(this);
    // Only the first window to be set up starts the timer; later ones just join the list it walks.
    if (!SharedIdleTimer()) {
        // Installs the event filter now, so input from before the first pass is counted.
        TActivity::Get();
        SharedIdleTimer() = win32::SetSystemTimer(kIdlePassMs, [] {
            // Shared by every pass. Example with no activity: passes 1 to 3 return at counts 1 to
            // 3, pass 4 reaches 4 and updates. Activity skips the count and updates at once; both
            // reset it to 0.
            static int quietPasses = 0;
            // Since is called on every pass, so activity is measured from the previous pass.
            if (!TActivity::Get().Since() && ++quietPasses < kQuietPasses)
                return;
            quietPasses = 0;
            // A bar nobody sees needs no current buttons; a hidden frame's
            // bars catch up within this interval once it is shown.
            for (TGadgetWindow* w : IdleWindows())
                if (w->IsWindowVisible())
                    w->UpdateButtons();
        });
    }
    // Brings this window's buttons up to date at once rather than at the next timer pass.
    UpdateButtons();
}

QWidget* TGadgetWindow::MakeGadgetWidget(TGadget& gadget, QWidget* parent) {
    // The gadget notes its widget, which tells SetupWindow that it needs none.
    gadget.Widget = gadget.CreateGadgetWidget(parent);
    return gadget.Widget;
}

void TGadgetWindow::AddGadgetWidget(TGadget& gadget) {
    // Before CreateWidget has run there is nothing to add to; SetupWindow adds the gadget later.
    if (!GetWidget() || !Layout)
        return;
    Layout->addWidget(MakeGadgetWidget(gadget, GetWidget()));
}

void TGadgetWindow::Insert(TGadget& gadget) {
    // CommandEnable and Activate reach the command target through this pointer.
    gadget.Window = this;
    // The window takes ownership through the unique_ptr, so the gadget must come from new and must
    // not be deleted elsewhere.
    Gadgets.emplace_back(&gadget);
    if (GetWidget())
        AddGadgetWidget(gadget);
}

TGadget* TGadgetWindow::GadgetWithId(int id) const {
    // The first gadget with that id in insertion order; null when none has it.
    for (auto& gadget : Gadgets)
        if (gadget->GetId() == id)
            return gadget.get();
    return nullptr;
}

// Null handle when the window has no parent.
HWND TGadgetWindow::GetCommandTarget() const {
    // The frame receives the commands of its bars.
    TWindow* w = GetParent();
    return w ? w->GetHandle() : 0;
}

TWindow* TGadgetWindow::GetCommandTargetWindow() const {
    // The parent itself, not looked up by handle: the idle update asks for
    // it for every button twice a second.
    TWindow* w = GetParent();
    // Null while the parent has no window, so CommandEnable skips the enabler then.
    return w && w->IsWindow() ? w : nullptr;
}

void TGadgetWindow::UpdateButtons() {
    // Runs for every gadget; those that are not buttons do nothing in CommandEnable.
    for (auto& gadget : Gadgets)
        gadget->CommandEnable();
}

TStatusBar::TStatusBar(TWindow* parent, TBorderStyle border)
    : TGadgetWindow(parent, Horizontal), Border(border) {}

QWidget* TStatusBar::CreateWidget(QWidget* parentWidget) {
    QWidget* w = TGadgetWindow::CreateWidget(parentWidget);
    // The message field is added before any gadget, so it is always leftmost; it starts with the
    // text already set, hint or message.
    auto* message = new TMessageField(w);
    message->SetText(QString::fromStdString(GetShownText()));
    Message = message;
    Message->setFrameStyle(Border == TBorderStyle::Recessed ? QFrame::Panel | QFrame::Sunken
                                                            : QFrame::NoFrame);
    Message->setMinimumWidth(50);
    // An ignored horizontal size policy keeps a long text from widening the bar, and stretch 1
    // gives the field all spare room.
    Message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Layout->addWidget(Message, 1);
    return w;
}

void TStatusBar::SetText(const std::string& text) {
    // While a hint shows, the new text is only stored; EndHintText brings it to the line.
    MessageText = text;
    Show();
}

void TStatusBar::SetHintText(const std::string& hint) {
    // A later hint replaces the earlier one; hints do not stack.
    HintText = hint;
    Hinting = true;
    Show();
}

void TStatusBar::EndHintText() {
    Hinting = false;
    Show();
}

void TStatusBar::Show() {
    // Before the widget exists nothing is drawn; CreateWidget picks up the current shown text.
    if (Message)
        static_cast<TMessageField*>(Message.data())->SetText(QString::fromStdString(GetShownText()));
}

TDockableControlBar::TDockableControlBar(TWindow* parent, TTileDirection direction)
    : TGadgetWindow(parent, direction) {}

QWidget* TDockableControlBar::CreateWidget(QWidget* parentWidget) {
    // The caption names the bar. No box layout is made, so Layout stays null and gadgets go in
    // through the overridden AddGadgetWidget.
    auto* bar = new QToolBar(QString::fromStdString(GetCaption()), parentWidget);
    bar->setObjectName("ToolBar");
    bar->setOrientation(Direction == Horizontal ? Qt::Horizontal : Qt::Vertical);
    bar->setIconSize(QSize(16, 16));
    // A point size of 0 or less keeps the bar's default font; only bars created after
    // SetFontPoints get the size.
    if (FontPoints > 0) {
        QFont font = bar->font();
        font.setPointSize(FontPoints);
        bar->setFont(font);
    }
    return bar;
}

void TDockableControlBar::AddGadgetWidget(TGadget& gadget) {
    // Adds nothing while the widget is missing or is not a QToolBar.
    auto* bar = qobject_cast<QToolBar*>(GetWidget());
    if (bar)
        bar->addWidget(MakeGadgetWidget(gadget, bar));
}

}  // namespace owl
