// The Alt key of every label of every dialog, pressed as a user presses it:
// it moves the focus to the label's field and types nothing anywhere.
#include "platform/owl/control.h"
#include "platform/owl/dialog.h"
#include "platform/owl/fitlabel.h"
#include "platform/owl/resource.h"
#include "platform/win32/messages.h"
#include "platform/win32/window.h"
#include "tests/dialogs/all_dialog_resources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using owl::TControlKind;
using owl::TControlResource;
using owl::TDialogResource;

using testenv::IsTextLabel;
using testenv::MarkedLetter;
using testenv::NextTabStop;
using testenv::TakesFocus;

int FocusedId() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? win32::GetDlgCtrlID(win32::HandleFromWidget(focus)) : 0;
}

// Every text a user could type into, by widget.
std::map<const QWidget*, QString> FieldTexts(QWidget* dialog) {
    std::map<const QWidget*, QString> texts;
    for (auto* edit : dialog->findChildren<QLineEdit*>())
        texts[edit] = edit->text();
    for (auto* edit : dialog->findChildren<QPlainTextEdit*>())
        texts[edit] = edit->toPlainText();
    return texts;
}

std::map<const QWidget*, bool> Checks(QWidget* dialog) {
    std::map<const QWidget*, bool> checks;
    for (auto* button : dialog->findChildren<QAbstractButton*>())
        checks[button] = button->isChecked();
    return checks;
}

// A dialog made from its resource, shown and active, so that its Alt keys
// reach it as the keyboard's do.
class ShownDialog {
public:
    explicit ShownDialog(int id) : Dialog(nullptr, id) {
        Ok = Dialog.Create();
        if (!Ok)
            return;
        QWidget* window = Dialog.GetWidget();
        window->show();
        window->activateWindow();
        Ok = QTest::qWaitForWindowActive(window);
    }
    QWidget* Window() { return Dialog.GetWidget(); }
    QWidget* Control(int id) {
        win32::WindowTarget* target = win32::WindowFromHandle(win32::GetDlgItem(Dialog.GetHandle(), id));
        return target ? target->TargetWidget() : nullptr;
    }

    owl::TDialog Dialog;
    bool Ok = false;
};

// Presses Alt and the letter where the focus is now.
void PressAlt(char letter) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, letter, Qt::AltModifier);
}

// A field other than `target` to start from, so that the key must move the
// focus (and a letter that leaked would land in a field).
QWidget* StartingField(ShownDialog& shown, const TDialogResource& d, int target) {
    QWidget* fallback = nullptr;
    for (const TControlResource& c : d.Controls) {
        if (c.Id == target || !TakesFocus(c))
            continue;
        QWidget* widget = shown.Control(c.Id);
        if (!widget || !widget->isEnabled() || !widget->isVisible())
            continue;
        if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget))
            return widget;
        if (!fallback)
            fallback = widget;
    }
    return fallback;
}

TEST(DialogAltKeys, EveryLabelOfEveryDialogFocusesItsField) {
    int pressed = 0;
    for (const TDialogResource* d : testenv::AllDialogResources()) {
        owl::RegisterDialogResource(*d);
        ShownDialog shown(d->Id);
        ASSERT_TRUE(shown.Ok) << "dialog " << d->Id;
        for (std::size_t i = 0; i < d->Controls.size(); ++i) {
            const TControlResource& label = d->Controls[i];
            const char letter = MarkedLetter(label.Text);
            if (!IsTextLabel(label) || !label.Visible || !letter)
                continue;
            const TControlResource* target = NextTabStop(*d, i);
            ASSERT_NE(target, nullptr) << "dialog " << d->Id << ": \"" << label.Text << "\" leads nowhere";
            SCOPED_TRACE("dialog " + std::to_string(d->Id) + ", \"" + label.Text + "\"");
            QWidget* start = StartingField(shown, *d, target->Id);
            if (start)
                start->setFocus(Qt::OtherFocusReason);
            const auto textsBefore = FieldTexts(shown.Window());
            const auto checksBefore = Checks(shown.Window());
            PressAlt(letter);
            EXPECT_EQ(FocusedId(), target->Id) << "Alt+" << letter;
            EXPECT_EQ(FieldTexts(shown.Window()), textsBefore) << "Alt+" << letter << " typed into a field";
            EXPECT_EQ(Checks(shown.Window()), checksBefore) << "Alt+" << letter << " pressed a button";
            ++pressed;
        }
    }
    // The program's dialogs do have such labels: the walk above saw them.
    EXPECT_GT(pressed, 30);
}

// A dialog of the awkward cases.
constexpr int FixtureId = 9801;

TDialogResource Fixture() {
    using K = TControlKind;
    auto c = [](int id, K kind, const char* text, int y, win32::DWORD style = 0, bool visible = true) {
        TControlResource r;
        r.Id = id;
        r.Kind = kind;
        r.Text = text;
        r.X = 4;
        r.Y = y;
        r.W = kind == K::Static ? 30 : 80;
        r.H = 12;
        r.Style = style;
        r.Visible = visible;
        return r;
    };
    TDialogResource d;
    d.Id = FixtureId;
    d.Caption = "Alt keys";
    d.W = 200;
    d.H = 200;
    d.Controls = {
        c(101, K::Edit, "", 4),
        c(201, K::Static, "Tom && &Jerry:", 18),
        c(102, K::Edit, "", 18),
        c(202, K::Static, "Plain:", 32),
        c(103, K::Edit, "", 32),
        c(203, K::Static, "&Disabled next:", 46),
        c(104, K::Edit, "", 46, win32::WS_DISABLED),
        c(204, K::Static, "&Group ahead:", 60),
        c(301, K::GroupBox, "Box", 60),
        c(105, K::Edit, "", 74),
        c(205, K::Static, "&Hidden next:", 88),
        c(106, K::Edit, "", 88, 0, false),
        c(107, K::CheckBox, "Check", 102),
        c(206, K::Static, "Run-time &off:", 116),
        c(108, K::Edit, "", 116),
        c(109, K::Edit, "", 130),
        c(207, K::Static, "A&B as is", 144, win32::SS_NOPREFIX),
        c(208, K::Static, "&Wraps round:", 158),
    };
    return d;
}

TEST(DialogAltKeys, LabelsLeadToTheNextControlThatCanTakeTheFocus) {
    owl::RegisterDialogResource(Fixture());
    ShownDialog shown(FixtureId);
    ASSERT_TRUE(shown.Ok);
    // Disabled after the dialog was made, as a dialog greys a field.
    shown.Control(108)->setEnabled(false);
    const struct {
        const char* what;
        char letter;
        int focused;  // 0: the focus stays where it was
    } cases[] = {
        {"an ampersand written twice is no mark", 'j', 102},
        {"a label without a mark has no key", 'p', 0},
        {"a disabled field is passed over", 'd', 105},
        {"a group box is passed over", 'g', 105},
        {"a hidden field is passed over, a check box only focused", 'h', 107},
        {"a field disabled at run time is passed over", 'o', 109},
        {"a label that shows its ampersand has no key", 'b', 0},
        {"the last label leads round to the first field", 'w', 101},
        {"a letter no label marks", 'q', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shown.Control(103)->setFocus(Qt::OtherFocusReason);
        const auto textsBefore = FieldTexts(shown.Window());
        const auto checksBefore = Checks(shown.Window());
        PressAlt(c.letter);
        EXPECT_EQ(FocusedId(), c.focused ? c.focused : 103);
        EXPECT_EQ(FieldTexts(shown.Window()), textsBefore);
        EXPECT_EQ(Checks(shown.Window()), checksBefore);
    }
}

TEST(DialogAltKeys, LabelsShowTheirTextWithoutMarksAndAreMeasuredSo) {
    owl::RegisterDialogResource(Fixture());
    ShownDialog shown(FixtureId);
    ASSERT_TRUE(shown.Ok);
    EXPECT_EQ(owl::TextWithoutMnemonics("Tom && &Jerry:"), "Tom & Jerry:");
    EXPECT_EQ(owl::TextWithoutMnemonics("&Disabled next:"), "Disabled next:");

    // A label that shows its ampersand keeps it, and leads nowhere.
    auto* plain = qobject_cast<QLabel*>(shown.Control(202));
    auto* asIs = qobject_cast<QLabel*>(shown.Control(207));
    ASSERT_TRUE(plain && asIs);
    EXPECT_EQ(plain->text(), "Plain:");
    EXPECT_EQ(asIs->text(), "A&B as is");
    EXPECT_EQ(asIs->buddy(), nullptr);

    // Too narrow for its text in dialog units, the label grows to the width
    // of what it shows: one ampersand, no marker.
    owl::TWindow* label = nullptr;
    shown.Dialog.ForEach([&](owl::TWindow& child) {
        if (child.GetId() == 201)
            label = &child;
    });
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetWindowText(), "Tom && &Jerry:");
    owl::FitLabelToText(*label);
    QWidget* widget = label->GetWidget();
    EXPECT_EQ(widget->width(), widget->fontMetrics().horizontalAdvance("Tom & Jerry:") + 2);
}

}  // namespace
