#include "platform/owl/dialog.h"
#include "platform/win32/msgbox.h"
#include "tests/dialogs/model_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace testdlg;

QWidget* WidgetOf(owl::TDialog& dialog, int id) {
    return owl::TWindow::FromHandle(dialog.GetDlgItem(id))->GetWidget();
}

// The whole life of a dialog as a user sees it: opened on a model, edited,
// a bad value refused with a message box, fixed, and OK copying the values
// into the model.
TEST(TTDialogEndToEnd, EditRefuseFixAndAccept) {
    RegisterResource();
    Model model;
    model.name = "Nightly upload";
    model.count = 5;
    win32::MessageBoxRecorder boxes(win32::IDOK);
    int refusedWhileOpen = 0;

    TModelDialog dialog(nullptr, model);
    owl::SetExecuteHook([&](owl::TDialog& running) {
        auto& d = static_cast<TModelDialog&>(running);
        // Set up: the model is on show.
        auto* name = qobject_cast<QLineEdit*>(WidgetOf(d, kName));
        auto* count = qobject_cast<QLineEdit*>(WidgetOf(d, kCount));
        EXPECT_EQ(name->text(), "Nightly upload");
        EXPECT_EQ(count->text(), "5");

        // The user edits: a new name, a count of 0, other choices.
        name->selectAll();
        QTest::keyClicks(name, "Weekly mirror");
        count->selectAll();
        QTest::keyClicks(count, "0");
        qobject_cast<QCheckBox*>(WidgetOf(d, kEnabled))->click();
        qobject_cast<QRadioButton*>(WidgetOf(d, kModeA))->click();
        auto* kinds = qobject_cast<QListWidget*>(WidgetOf(d, kKinds));
        kinds->setCurrentRow(2);  // sorted: "Log File Entry", "Telnet Group" last

        // OK is refused with a box; the dialog stays open with the input.
        qobject_cast<QPushButton*>(WidgetOf(d, win32::IDOK))->click();
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Calls()[0].caption, "Count Error");
        EXPECT_EQ(boxes.Calls()[0].owner, d.GetHandle());
        EXPECT_TRUE(d.IsWindow());
        refusedWhileOpen = 1;
        EXPECT_EQ(name->text(), "Weekly mirror");

        // The user fixes the value and presses OK again (Enter: the default).
        count->selectAll();
        QTest::keyClicks(count, "12");
        QTest::keyClick(count, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.Execute(), win32::IDOK);
    owl::SetExecuteHook(nullptr);

    EXPECT_EQ(refusedWhileOpen, 1);
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(model.name, "Weekly mirror");
    EXPECT_EQ(model.count, 12);
    EXPECT_FALSE(model.enabled);
    EXPECT_EQ(model.mode, 0);
    EXPECT_EQ(model.period, 4);
    EXPECT_EQ(model.kind, 25);
}

}  // namespace
