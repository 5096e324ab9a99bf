// The status bar's message under texts that change faster than the screen.
#include "platform/owl/gadgets.h"
#include "platform/owl/window.h"
#include "tests/support/ui_pump.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace owl;

// How long a window may take to show and paint: on a desktop under load the
// window manager maps it late.
constexpr int kOnScreenMs = 15000;

// Counts the paints of one widget and the layout requests of another.
class TEventCounter : public QObject {
public:
    int Paints = 0;
    int Layouts = 0;
    int Pass = -1;         // set by the test before each text
    int PaintedPass = -1;  // the pass whose text the last paint drew
    std::vector<qint64> PaintedAtNs;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++Paints;
            PaintedPass = Pass;
            PaintedAtNs.push_back(Clock.nsecsElapsed());
        }
        if (event->type() == QEvent::LayoutRequest)
            ++Layouts;
        return false;
    }
    QElapsedTimer Clock;
    TEventCounter() { Clock.start(); }
};

// A text set many times between two paints is drawn once and never lays the
// bar out again; while the bar is not shown nothing is drawn at all, and the
// last text shows once it is.
TEST(TStatusBar, TextsBetweenPaintsAreDrawnOnceAndNeverLaidOut) {
    TWindow window(nullptr, "status");
    auto* bar = new TStatusBar(&window);
    ASSERT_TRUE(window.Create());
    QWidget* barWidget = bar->GetWidget();
    ASSERT_NE(barWidget, nullptr);
    QFrame* message = barWidget->findChild<QFrame*>();
    ASSERT_NE(message, nullptr);
    TEventCounter paints, layouts;
    message->installEventFilter(&paints);
    barWidget->installEventFilter(&layouts);

    window.GetWidget()->hide();
    for (int i = 0; i < 100; ++i)
        bar->SetText("hidden " + std::to_string(i));
    QApplication::processEvents();
    EXPECT_EQ(paints.Paints, 0);

    window.GetWidget()->show();
    ASSERT_TRUE(testenv::PumpUntil([&] { return paints.Paints > 0; }, kOnScreenMs));
    testenv::PumpUntil([] { return false; }, 50);
    paints.Paints = 0;
    layouts.Layouts = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 50; ++i)
            bar->SetText("FTP Download [file " + std::to_string(round) + "] " + std::to_string(i));
        QApplication::processEvents();
    }
    testenv::PumpUntil([] { return false; }, 50);
    EXPECT_LE(paints.Paints, 20) << "one paint per pass at most";
    EXPECT_GE(paints.Paints, 1);
    EXPECT_EQ(layouts.Layouts, 0) << "a new text changes no size";
    EXPECT_EQ(bar->GetShownText(), "FTP Download [file 19] 49");
}

// Texts that change at every pass of the message loop (a sync reports
// several per file) are drawn a few times a second rather than at every
// pass, and the last one is drawn all the same.
TEST(TStatusBar, TextsOfEveryPassAreDrawnAFewTimesASecond) {
    TWindow window(nullptr, "status");
    auto* bar = new TStatusBar(&window);
    ASSERT_TRUE(window.Create());
    QFrame* message = bar->GetWidget()->findChild<QFrame*>();
    ASSERT_NE(message, nullptr);
    TEventCounter paints;
    message->installEventFilter(&paints);
    window.GetWidget()->show();
    ASSERT_TRUE(testenv::PumpUntil([&] { return paints.Paints > 0; }, kOnScreenMs));
    paints.Paints = 0;
    paints.PaintedAtNs.clear();

    constexpr int kPasses = 300;
    for (int i = 0; i < kPasses; ++i) {
        paints.Pass = i;
        bar->SetText("FTP Download [file " + std::to_string(i) + "]");
        QApplication::processEvents();
    }
    // Paints at least 50 ms apart (less the 5 % a coarse timer may come
    // early), but for one that may remain of the window's first showing.
    // A busy machine only spaces them further.
    int close = 0;
    for (size_t i = 1; i < paints.PaintedAtNs.size(); ++i)
        close += paints.PaintedAtNs[i] - paints.PaintedAtNs[i - 1] < 45'000'000;
    EXPECT_LE(close, 1) << paints.Paints << " paints";
    EXPECT_TRUE(testenv::PumpUntil([&] { return paints.PaintedPass == kPasses - 1; }, kOnScreenMs))
        << "the last text is drawn";
}

// What the screen shows of a widget, and the widget drawn whole.
QImage OnScreen(QWidget* widget) {
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    return widget->screen()
        ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage DrawnWhole(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A shown window whose status bar holds one fixed-size field (a clock) with
// `text`; Field is null when it could not be shown.
struct TShownClock {
    TShownClock(const char* text, int id) {
        Bar = new TStatusBar(&Window);
        Clock = new TTextGadget(32, TBorderStyle::Recessed, TTextGadget::Center, id);
        Clock->KeepSize();
        Clock->SetText(text);
        Bar->Insert(*Clock);
        if (!Window.Create())
            return;
        Window.GetWidget()->show();
        auto* field = qobject_cast<QFrame*>(Clock->GetQWidget());
        if (!field || !testenv::PumpUntil([&] { return field->isVisible(); }, kOnScreenMs))
            return;
        // On a desktop the window manager maps the window in its own time,
        // slowly under load: the field is on the screen once the screen
        // shows it as drawn.
        if (!testenv::PumpUntil(
                [&] {
                    QWindow* handle = field->window()->windowHandle();
                    return handle && handle->isExposed() && OnScreen(field) == DrawnWhole(field);
                },
                kOnScreenMs))
            return;
        Field = field;
    }

    TWindow Window{nullptr, "status"};
    TStatusBar* Bar = nullptr;
    TTextGadget* Clock = nullptr;
    QFrame* Field = nullptr;
};

// A field of fixed size (the clock) that gets a new text repaints its inside
// alone: no layout of the bar, no border drawn again, and the new text shows.
TEST(TStatusBar, FixedFieldRepaintsItsInsideAlone) {
    TShownClock shown("1:05:09 pm", 10);
    ASSERT_TRUE(shown.Field);
    TStatusBar* bar = shown.Bar;
    TTextGadget* clock = shown.Clock;
    QFrame* field = shown.Field;
    const QSize size = field->size();

    struct TPaintRects : QObject {
        std::vector<QRect> Rects;
        int Layouts = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                Rects.push_back(static_cast<QPaintEvent*>(event)->rect());
            if (event->type() == QEvent::LayoutRequest)
                ++Layouts;
            return false;
        }
    } paints, layouts;
    field->installEventFilter(&paints);
    bar->GetWidget()->installEventFilter(&layouts);
    const QImage before = field->grab().toImage();
    for (const char* text : {"1:05:10 pm", "11:59:59 pm"}) {
        SCOPED_TRACE(text);
        paints.Rects.clear();
        clock->SetText(text);
        clock->Invalidate();
        ASSERT_TRUE(testenv::PumpUntil([&] { return !paints.Rects.empty(); }, kOnScreenMs));
        for (const QRect& rect : paints.Rects)
            EXPECT_TRUE(field->contentsRect().contains(rect)) << "the border is not drawn again";
        EXPECT_EQ(field->size(), size);
    }
    EXPECT_EQ(layouts.Layouts, 0);
    EXPECT_NE(field->grab().toImage(), before) << "the new text is drawn";
}

// The pixels where two images of one size differ.
QRect Differing(const QImage& a, const QImage& b) {
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

struct TPaintArea : QObject {
    QRect Area;
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            Area |= static_cast<QPaintEvent*>(event)->rect();
            ++Paints;
        }
        return false;
    }
};

// A new text in a field of fixed size changes on the screen the glyphs that
// changed, and what shows afterwards is what the whole text drawn afresh
// shows: in plain Latin text the changed digit alone, in other texts the
// inside. A text the field showed before in the same place is put on the
// screen again without a paint.
TEST(TStatusBar, FixedFieldRepaintsTheGlyphsThatChanged) {
    struct TCase {
        const char* First;
        const char* Next;
        bool Narrow;  // the change covers less than half the inside, and is copied
    } cases[] = {
        {"1:05:09 pm", "1:05:08 pm", true},
        {"1:05:09 pm", "1:05:10 pm", true},
        {"1:05:09 pm", "1:05:09 am", false},
        {"1:05:09 pm", "12:05:09 pm", false},
        {"1:05:09 \u5348\u5f8c", "1:05:08 \u5348\u5f8c", false},
    };
    for (const TCase& c : cases) {
        TShownClock fixture(c.First, 11);
        ASSERT_TRUE(fixture.Field);
        TTextGadget* clock = fixture.Clock;
        QFrame* field = fixture.Field;
        // The first time painted, the second time as the first left it.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(c.First) + " to " + c.Next + ", round " +
                         std::to_string(round));
            clock->SetText(c.First);
            testenv::PumpUntil([] { return false; }, 20);
            const QImage before = OnScreen(field);
            TPaintArea paints;
            field->installEventFilter(&paints);
            clock->SetText(c.Next);
            testenv::PumpUntil([] { return false; }, 50);
            field->removeEventFilter(&paints);

            const QImage shown = OnScreen(field);
            const QImage whole = DrawnWhole(field);
            ASSERT_EQ(shown.size(), whole.size());
            EXPECT_EQ(shown, whole) << "no part of the old text is left";
            const QRect changed = Differing(before, shown) | paints.Area;
            EXPECT_FALSE(changed.isEmpty()) << "the new text shows";
            EXPECT_TRUE(field->contentsRect().contains(changed)) << "the border is not drawn again";
            EXPECT_EQ(changed.width() * 2 < field->contentsRect().width(), c.Narrow)
                << "changed " << changed.width() << " of " << field->contentsRect().width();
            if (round == 1 && c.Narrow) {
                EXPECT_EQ(paints.Paints, 0) << "copied as painted before";
            }
        }
    }
}

// A new text while the window is hidden, the copy kept of it from before
// notwithstanding, shows once the window is shown again, as it showed then.
TEST(TStatusBar, FixedFieldShowsTheLatestTextOnceShown) {
    TShownClock fixture("1:05:09 pm", 12);
    ASSERT_TRUE(fixture.Field);
    QFrame* field = fixture.Field;
    QWidget* window = fixture.Window.GetWidget();
    fixture.Clock->SetText("1:05:10 pm");
    const QImage next = OnScreen(field);
    fixture.Clock->SetText("1:05:09 pm");
    const QImage first = OnScreen(field);
    ASSERT_NE(next, first);

    window->hide();
    ASSERT_TRUE(testenv::PumpUntil([&] { return !field->isVisible(); }, kOnScreenMs));
    fixture.Clock->SetText("1:05:10 pm");
    window->show();
    ASSERT_TRUE(testenv::PumpUntil([&] { return field->isVisible(); }, kOnScreenMs));
    ASSERT_TRUE(testenv::PumpUntil([&] { return OnScreen(field) == next; }, kOnScreenMs))
        << "the latest text shows";
    EXPECT_EQ(OnScreen(field), DrawnWhole(field));
}

// A text the field showed before in other colours (enabled, now disabled) is
// drawn in the colours it has now.
TEST(TStatusBar, FixedFieldShowsAKnownTextInTheColoursOfNow) {
    TShownClock fixture("1:05:09 pm", 13);
    ASSERT_TRUE(fixture.Field);
    QFrame* field = fixture.Field;
    fixture.Clock->SetText("1:05:10 pm");
    const QImage enabled = OnScreen(field);
    fixture.Clock->SetText("1:05:09 pm");

    field->setEnabled(false);
    ASSERT_TRUE(testenv::PumpUntil([&] { return OnScreen(field) == DrawnWhole(field); }, kOnScreenMs));
    fixture.Clock->SetText("1:05:10 pm");
    testenv::PumpUntil([] { return false; }, 20);
    const QImage disabled = OnScreen(field);
    EXPECT_EQ(disabled, DrawnWhole(field));
    EXPECT_NE(disabled, enabled) << "the disabled colours differ";
}

// A button's own state follows its enabler whether or not its bar is
// disabled in between, and one asked again with the same answer stays as it
// is.
TEST(TStatusBar, ButtonsKeepTheirOwnStateThroughTheirBar) {
    TWindow window(nullptr, "status");
    auto* bar = new TStatusBar(&window);
    auto* button = new TButtonGadget(TPicture{}, 41);
    bar->Insert(*button);
    ASSERT_TRUE(window.Create());
    QWidget* widget = button->GetQWidget();
    ASSERT_NE(widget, nullptr);
    struct TStep {
        bool Enable, BarEnabled, Shown;
    };
    for (const TStep& step : {TStep{true, true, true}, TStep{true, true, true},
                              TStep{true, false, false}, TStep{false, false, false},
                              TStep{false, true, false}, TStep{true, true, true}}) {
        SCOPED_TRACE(std::to_string(step.Enable) + std::to_string(step.BarEnabled));
        button->SetEnabled(step.Enable);
        bar->GetWidget()->setEnabled(step.BarEnabled);
        EXPECT_EQ(button->GetEnabled(), step.Enable);
        EXPECT_EQ(widget->isEnabled(), step.Shown);
    }
}

// The bars' buttons are asked again soon after a message or the user's
// input, and now and then when nothing happens; an idle program does not
// ask them every half second.
TEST(TStatusBar, ButtonsAreAskedAfterActivityAndNowAndThenWithout) {
    struct TFrame : TWindow {
        TFrame() : TWindow(nullptr, "frame") {
            OnCommandEnable(41, [this](TCommandEnabler& ce) {
                ++Asked;
                ce.Enable(Enabled);
            });
            OnMessage(win32::WM_USER + 1, [](WPARAM, LPARAM) { return LRESULT(0); });
        }
        bool Enabled = true;
        int Asked = 0;
    } frame;
    auto* bar = new TStatusBar(&frame);
    auto* button = new TButtonGadget(TPicture{}, 41);
    bar->Insert(*button);
    ASSERT_TRUE(frame.Create());
    frame.GetWidget()->show();
    ASSERT_TRUE(testenv::PumpUntil([&] { return bar->GetWidget()->isVisible(); }, kOnScreenMs));

    // A message: the new state shows within a pass or two.
    frame.Enabled = false;
    ASSERT_TRUE(win32::PostMessage(frame.GetHandle(), win32::WM_USER + 1, 0, 0));
    EXPECT_TRUE(testenv::PumpUntil([&] { return !button->GetEnabled(); }, 1500));

    // Nothing happens: no pass for a second after the last one. A window
    // manager's late show or focus counts as activity on a busy machine, so
    // the quiet second is looked for a few times, each right after a pass;
    // a bar asked at every tick never has one.
    bool quietSecond = false;
    for (int attempt = 0; attempt < 5 && !quietSecond; ++attempt) {
        frame.Asked = 0;
        // A hang guard only: an idle bar is asked every two seconds.
        ASSERT_TRUE(testenv::PumpUntil([&] { return frame.Asked > 0; }, 30000));
        frame.Asked = 0;
        testenv::PumpUntil([] { return false; }, 1000);
        quietSecond = frame.Asked == 0;
    }
    EXPECT_TRUE(quietSecond) << "an idle bar was asked again";

    // State that changes on its own shows within a few seconds all the same.
    frame.Enabled = true;
    EXPECT_TRUE(testenv::PumpUntil([&] { return button->GetEnabled(); }, 4000));
}

}  // namespace
