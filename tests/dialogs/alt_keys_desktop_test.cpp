// Dialogs on a desktop (Xvfb with a window manager), driven from the
// keyboard with xdotool: each label's Alt key reaches its field through the
// X server and the window manager, and nothing lands in a field.
#include "platform/owl/dialog.h"
#include "platform/win32/window.h"
#include "resources/ids.h"
#include "tests/dialogs/all_dialog_resources.h"
#include "tests/support/desktop_application.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

namespace x11 = testenv::x11;

[[maybe_unused]] const ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new testenv::DesktopApplication("alt_keys_desktop_test"));

const owl::TDialogResource* ResourceOf(int id) {
    for (const owl::TDialogResource* d : testenv::AllDialogResources())
        if (d->Id == id)
            return d;
    return nullptr;
}

int FocusedId() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? win32::GetDlgCtrlID(win32::HandleFromWidget(focus)) : 0;
}

std::map<int, std::string> EditTexts(QWidget* dialog) {
    std::map<int, std::string> texts;
    for (auto* edit : dialog->findChildren<QLineEdit*>())
        texts[win32::GetDlgCtrlID(win32::HandleFromWidget(edit))] = edit->text().toStdString();
    return texts;
}

// The program answers the display while the condition is awaited.
bool ServedUntil(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 10000);
}

class DesktopAltKeys : public ::testing::TestWithParam<int> {};

TEST_P(DesktopAltKeys, EachLabelKeyFocusesItsFieldAndTypesNothing) {
    const owl::TDialogResource* d = ResourceOf(GetParam());
    ASSERT_NE(d, nullptr);
    owl::RegisterDialogResource(*d);
    owl::TDialog dialog(nullptr, d->Id);
    ASSERT_TRUE(dialog.Create());
    QWidget* window = dialog.GetWidget();
    window->show();
    const auto id = std::uint32_t(window->winId());
    ASSERT_TRUE(ServedUntil([&] { return x11::StateOf(id) == testenv::WindowState::Normal; }));
    ASSERT_EQ(testenv::Xdotool({"windowactivate", "--sync", std::to_string(id)}), 0);
    ASSERT_TRUE(ServedUntil([&] { return QApplication::activeWindow() == window; }));

    int pressed = 0;
    int lastField = 0;
    for (std::size_t i = 0; i < d->Controls.size(); ++i) {
        const owl::TControlResource& label = d->Controls[i];
        const char letter = testenv::MarkedLetter(label.Text);
        if (!testenv::IsTextLabel(label) || !letter)
            continue;
        const owl::TControlResource* target = testenv::NextTabStop(*d, i);
        ASSERT_NE(target, nullptr);
        SCOPED_TRACE(std::string("\"") + label.Text + "\"");
        const int from = FocusedId();
        ASSERT_EQ(testenv::Xdotool({"key", "--clearmodifiers", std::string("alt+") + letter}), 0);
        EXPECT_TRUE(ServedUntil([&] { return FocusedId() == target->Id; }))
            << "Alt+" << letter << " left the focus on " << FocusedId() << " (was " << from << ")";
        lastField = target->Id;
        ++pressed;
    }
    ASSERT_GE(pressed, 2);
    // A plain letter after the Alt keys lands in the field the last one
    // reached: once it shows there, every key before it has been handled.
    ASSERT_EQ(testenv::Xdotool({"key", "--clearmodifiers", "z"}), 0);
    EXPECT_TRUE(ServedUntil([&] { return EditTexts(window)[lastField] == "z"; }))
        << "the focused field holds \"" << EditTexts(window)[lastField] << "\"";
    for (const auto& [field, text] : EditTexts(window)) {
        if (field != lastField) {
            EXPECT_EQ(text, "") << "typed into field " << field;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DesktopAltKeys,
                         ::testing::Values(resources::IDD_CLOSEPROGRAM,
                                           resources::IDD_PROGRAMPROPERTIES));

}  // namespace
