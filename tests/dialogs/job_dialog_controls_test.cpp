/*
 * Tests the picture validator's matching, case conversion, automatic fill and syntax checking,
 * then the up-down and edit controls inside a dialog built from a registered template.
 * ControlsTest::SetUp registers that template under kDlg before each test, and SpinDialog creates
 * its controls by id against it, so Create depends on that registration. SpinDialog writes every
 * WM_NOTIFY it receives into Notices and the two named notifications into Events, and the tests
 * inspect both after stepping, typing or clicking. Texts are passed as std::string because Picture
 * and IsValidInput may rewrite them in place.
 */
#include "dialogs/framework.h"
#include "platform/owl/control.h"
#include "platform/owl/dialog.h"
#include "platform/owl/updown.h"
#include "platform/owl/validate.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/window.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using namespace win32;
using owl::TPicResult;

TEST(TPXPictureValidator, TimePictureWithAutomaticFill) {
    // Passing true turns on automatic fill: once the two digits before the colon are in,
    // IsValidInput appends the literal ':' itself, so "07" becomes "07:".
    owl::TPXPictureValidator v("##:[##]", true);
    ASSERT_TRUE(v.SyntaxCheck());
    // IsValid asks whether the text is complete, while IsValidInput asks whether it can still
    // become complete. "07" can still grow into a time, but "7:05" fails at the second character,
    // where a digit is required, so it can never be valid. The empty text counts as valid for
    // both.
    struct Case {
        const char* text;
        bool valid;    // IsValid: the whole text fits
        bool inputOk;  // IsValidInput: may still become valid
        // The text expected after IsValidInput. It is compared only where inputOk holds, because a
        // refused input has no expected text.
        const char* filled;
    } cases[] = {
        {"07:05", true, true, "07:05"}, {"07:", true, true, "07:"},
        {"07", false, true, "07:"},     {"0", false, true, "0"},
        {"07:5", false, true, "07:5"},  {"7:05", false, false, "7:05"},
        {"07:055", false, false, ""},   {"ab", false, false, ""},
        {"", true, true, ""},           {"12-30", false, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(v.IsValid(c.text), c.valid) << c.text;
        std::string input = c.text;
        EXPECT_EQ(v.IsValidInput(input, false), c.inputOk) << c.text;
        if (c.inputOk) {
            EXPECT_EQ(input, c.filled) << c.text;
        }
    }
    // A true second argument marks a deletion, and then no fill is applied, so a backspace over
    // the colon is not undone at once.
    std::string deleting = "07";
    EXPECT_TRUE(v.IsValidInput(deleting, true));
    EXPECT_EQ(deleting, "07") << "no fill while deleting";
}

TEST(TPXPictureValidator, GrammarOfPictures) {
    // In these pictures, & upper-cases a letter and {a,b} picks one alternative, matched
    // regardless of case and rewritten to the picture's spelling ("no" becomes "No"). A bare *
    // repeats freely, *3 repeats exactly three times, ; takes the next character literally and
    // [...] is optional. So with "*3#", two digits are incomplete and a fourth digit is an error.
    struct Case {
        const char* picture;
        const char* text;
        TPicResult result;
        const char* after;
    } cases[] = {
        {"&&", "ab", owl::prComplete, "AB"},         {"{Yes,No}", "no", owl::prComplete, "No"},
        {"{Yes,No}", "Ye", owl::prIncomplete, "Ye"}, {"*#", "123456", owl::prComplete, "123456"},
        {"*3#", "12", owl::prIncomplete, "12"},      {"*3#", "1234", owl::prError, "1234"},
        {"#;*#", "1*2", owl::prComplete, "1*2"},     {"[(###)]###", "555", owl::prComplete, "555"},
    };
    for (const Case& c : cases) {
        owl::TPXPictureValidator v(c.picture, false);
        std::string text = c.text;
        EXPECT_EQ(v.Picture(text, false), c.result) << c.picture << " " << c.text;
        if (c.result != owl::prError) {
            EXPECT_EQ(text, c.after) << c.picture;
        }
    }
    // Each of these has an unclosed group, a closer with no opener, or a * or ; with nothing after
    // it to act on.
    for (const char* bad : {"[##", "##]", "{a,b", "*", ";"})
        EXPECT_FALSE(owl::TPXPictureValidator(bad).SyntaxCheck()) << bad;
}

// Where several ways through a picture convert case differently, the text
// takes the least conversion in byte order (upper case before lower).
TEST(TPXPictureValidator, ResultsWhereSeveralWaysMatch) {
    // For "*{!,@}" on "ab", each letter may take ! (upper case) or @ (left as typed), and 'A'
    // sorts before 'a', so "AB" wins. In "[!]@" a lone "q" can only match the @ and stays lower
    // case. With "qr", the optional ! takes the "q" and gives "Qr".
    struct Case {
        const char* picture;
        const char* text;
        bool autoFill;
        TPicResult result;
        const char* after;
    } cases[] = {
        {"*{!,@}", "ab", false, owl::prComplete, "AB"},
        {"*{@,!}", "aB", false, owl::prComplete, "AB"},
        {"{&,?}#", "x1", false, owl::prComplete, "X1"},
        {"{a,!}*#", "a12", false, owl::prComplete, "A12"},
        {"{a,!}*#", "A", false, owl::prComplete, "A"},
        {"[!]@", "q", false, owl::prComplete, "q"},
        {"[!]@", "qr", false, owl::prComplete, "Qr"},
        {"*[&]", "abc", false, owl::prComplete, "ABC"},
        {"*{#,?}", "1a2", false, owl::prComplete, "1a2"},
        {"*{#,?}", "1a-", false, owl::prError, "1a-"},
        {"##:[##]", "07", true, owl::prComplete, "07:"},
        {"#[-#]-#", "1", true, owl::prIncomplete, "1-"},
        {"#[-#]-#", "1-2", false, owl::prComplete, "1-2"},
        {"#[-#]-#", "1-2-", true, owl::prIncomplete, "1-2-"},
        {"*2{ab,a}b", "aba", false, owl::prIncomplete, "aba"},
        {"*2{ab,a}b", "abab", false, owl::prComplete, "abab"},
        {"*2{ab,a}b", "ababb", false, owl::prComplete, "ababb"},
        {"{Yes,No,Maybe}", "m", true, owl::prIncomplete, "M"},
        {"(###) ###-####", "555", true, owl::prError, "555"},
        {"*{*#,?}", "1a2b", false, owl::prComplete, "1a2b"},
        {"[[#]]x", "x", false, owl::prComplete, "x"},
        {"*[#]a", "12a", false, owl::prComplete, "12a"},
        {"&*?", "aBc", false, owl::prComplete, "ABc"},
        {"{AB,ab}c", "abC", false, owl::prComplete, "ABc"},
        {";**#", "*12", false, owl::prComplete, "*12"},
        {"*3{!}", "ab", true, owl::prIncomplete, "AB"},
        {"{#,!}{#,!}", "1z", false, owl::prComplete, "1Z"},
        {"*{!,@}", "", false, owl::prEmpty, ""},
    };
    for (const Case& c : cases) {
        owl::TPXPictureValidator v(c.picture, c.autoFill);
        std::string text = c.text;
        // Picture gets the same autoFill flag the validator was constructed with.
        EXPECT_EQ(v.Picture(text, c.autoFill), c.result) << c.picture << " " << c.text;
        EXPECT_EQ(text, c.after) << c.picture << " " << c.text;
    }
}

// Pictures whose ways through multiply with every character once took
// minutes for a few dozen; a whole edit's worth now finishes.
TEST(TPXPictureValidator, PicturesWithManyWaysOverLongTexts) {
    // With two choices for each of 300 characters, trying every way one by one would mean 2^300
    // paths.
    const std::string lower(300, 'a');
    const std::string upper(300, 'A');
    struct Case {
        const char* picture;
        std::string text;
        TPicResult result;
        std::string after;
    } cases[] = {
        {"*{!,@}", lower, owl::prComplete, upper},
        {"*{*{!,@},*&}", lower, owl::prComplete, upper},
        {"*{[!][@]}", lower + "1", owl::prComplete, upper + "1"},
        {"*{!,@}#", lower, owl::prIncomplete, upper},
        {"*{*&,*?}#", lower + "-", owl::prError, lower + "-"},
    };
    // Each case is taken by non-const reference because Picture rewrites c.text in place, and that
    // same string is then compared with after.
    for (Case& c : cases) {
        owl::TPXPictureValidator v(c.picture, false);
        EXPECT_EQ(v.Picture(c.text, false), c.result) << c.picture;
        EXPECT_EQ(c.text, c.after) << c.picture;
    }
}

// Template id shared by ControlsTest::SetUp, which registers it, and SpinDialog, which is built
// from it.
constexpr int kDlg = 9300;

class SpinDialog : public TTDialog {
public:
    SpinDialog() : TTDialog(nullptr, kDlg) {
        // A limit of 6 allows five characters, which is exactly the length of "07:30".
        Edit = new owl::TEdit(this, 301, 6);
        Edit->SetValidator(new owl::TPXPictureValidator("##:[##]", true));
        Number = new owl::TEdit(this, 302, 5);
        Spin = new owl::TUpDown(this, 303);
        Other = new owl::TEdit(this, 304, 5);
        // Every WM_NOTIFY is read as an NMUPDOWN and recorded. A nonzero answer to UDN_DELTAPOS
        // cancels the step, and that is how Veto blocks a change.
        OnMessage(WM_NOTIFY, [this](WPARAM, LPARAM l) -> LRESULT {
            auto* n = reinterpret_cast<NMUPDOWN*>(l);
            Notices.push_back(*n);
            return Veto ? 1 : 0;
        });
        OnNotify(302, EN_KILLFOCUS, [this] { Events.push_back("killfocus 302"); });
        // The dialog is destroyed on this click, so the click is the last event the test can see.
        OnNotify(IDCANCEL, BN_CLICKED, [this] {
            Events.push_back("click 2");
            Destroy(IDCANCEL);
        });
    }
    owl::TEdit* Edit;
    owl::TEdit* Number;
    owl::TUpDown* Spin;
    owl::TEdit* Other;
    std::vector<NMUPDOWN> Notices;
    std::vector<std::string> Events;
    bool Veto = false;
};

class ControlsTest : public ::testing::Test {
protected:
    // This must run before SpinDialog::Create, which looks the template up by kDlg. The up-down
    // starts at x 36 and is 9 wide, so it ends at dialog unit 45, the right edge of the buddy.
    // UDS_AUTOBUDDY binds it to the control just before it, 302.
    void SetUp() override {
        using K = owl::TControlKind;
        owl::RegisterDialogResource(owl::TDialogResource{
            kDlg,
            "Spin",
            200,
            80,
            {
                {301, K::Edit, "", 5, 5, 40, 12, WS_TABSTOP},
                {302, K::Edit, "", 5, 25, 40, 12, ES_NUMBER | WS_TABSTOP},
                {303, K::UpDown, "", 36, 25, 9, 12,
                 UDS_WRAP | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS},
                {304, K::Edit, "", 5, 45, 40, 12, ES_NUMBER | WS_TABSTOP},
                {IDOK, K::PushButton, "OK", 100, 60, 40, 14},
                {IDCANCEL, K::PushButton, "Cancel", 150, 60, 40, 14},
            },
        });
    }
};

TEST_F(ControlsTest, UpDownStepsItsBuddyWithinItsRangeAndHonoursAVeto) {
    SpinDialog dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.Spin->GetClassName(), "msctls_updown32");
    EXPECT_EQ(dlg.Spin->GetBuddy(), dlg.Number->GetHandle()) << "the template's previous control";
    EXPECT_EQ(dlg.Number->GetId(), 302);
    // The arrows sit inside the buddy's right edge.
    QWidget* edit = dlg.Number->GetWidget();
    QWidget* spin = dlg.Spin->GetWidget();
    // QRect::right() is left + width - 1, hence the - 1 after converting 45 dialog units.
    EXPECT_EQ(spin->geometry().right(), owl::DialogUnitsToPixelsX(45) - 1);
    EXPECT_LE(edit->geometry().right(), spin->geometry().left());

    // With a range of 1 to 3 and UDS_WRAP, stepping up from 3 gives 1 and stepping down from 1
    // gives 3. UDN_DELTAPOS reports the position before the step (2 here) together with the delta.
    dlg.Spin->SetRange(1, 3);
    dlg.Number->SetWindowText("2");
    EXPECT_TRUE(dlg.Spin->Step(1));
    EXPECT_EQ(dlg.Number->GetWindowText(), "3");
    ASSERT_EQ(dlg.Notices.size(), 1u);
    EXPECT_EQ(dlg.Notices[0].hdr.code, UDN_DELTAPOS);
    EXPECT_EQ(dlg.Notices[0].hdr.idFrom, 303u);
    EXPECT_EQ(dlg.Notices[0].iPos, 2);
    EXPECT_EQ(dlg.Notices[0].iDelta, 1);
    EXPECT_TRUE(dlg.Spin->Step(1));
    EXPECT_EQ(dlg.Number->GetWindowText(), "1") << "UDS_WRAP";
    // While Veto is set, Step returns false and the buddy text stays as it was.
    dlg.Veto = true;
    EXPECT_FALSE(dlg.Spin->Step(-1));
    EXPECT_EQ(dlg.Number->GetWindowText(), "1");
    dlg.Veto = false;
    // The arrow buttons and the buddy's arrow keys take the same path.
    auto arrows = spin->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    // The second arrow steps down, so from 1 it wraps to 3. The Up key then wraps 3 back to 1.
    arrows[1]->click();
    EXPECT_EQ(dlg.Number->GetWindowText(), "3");
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(dlg.Number->GetWindowText(), "1");
    dlg.Destroy(IDCANCEL);
}

TEST_F(ControlsTest, ValidatedEditRefusesToCloseOnlyWhileEnabled) {
    SpinDialog dlg;
    ASSERT_TRUE(dlg.Create());
    // The validator acts on the QLineEdit under the TEdit, so the keystrokes are sent to that
    // widget.
    auto* line = qobject_cast<QLineEdit*>(dlg.Edit->GetWidget());
    ASSERT_NE(line, nullptr);
    // Typing: the picture refuses letters and fills in the colon.
    QTest::keyClicks(line, "0a7");
    EXPECT_EQ(line->text().toStdString(), "07:");
    QTest::keyClicks(line, "3012");
    EXPECT_EQ(line->text().toStdString(), "07:30") << "the limit counts the terminating zero";
    // Three backspaces remove "30" and then the colon, with no fill while deleting.
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClick(line, Qt::Key_Backspace);
    EXPECT_EQ(line->text().toStdString(), "07");

    // SetWindowText skips the checking done for each key, so the incomplete "7" reaches CanClose,
    // which refuses it and names the picture in a single message box.
    dlg.Edit->SetWindowText("7");
    MessageBoxRecorder boxes;
    EXPECT_FALSE(dlg.CanClose());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Calls()[0].text.find("##:[##]"), std::string::npos);
    // While the edit is disabled its picture is not checked, so CanClose passes with the same
    // text.
    dlg.Edit->EnableWindow(false);
    EXPECT_TRUE(dlg.CanClose());
    dlg.Edit->EnableWindow(true);
    dlg.Edit->SetWindowText("");
    EXPECT_TRUE(dlg.CanClose()) << "an emptied field passes the picture";
    EXPECT_EQ(boxes.Count(), 1u);
    dlg.Destroy(IDCANCEL);
}

TEST_F(ControlsTest, KillFocusComesBeforeTheClickOfTheButtonThatTookTheFocus) {
    SpinDialog dlg;
    ASSERT_TRUE(dlg.Create());
    QWidget* window = dlg.GetWidget();
    // The window has to be shown and active for the mouse click to move the focus from 302 to
    // Cancel.
    window->show();
    window->activateWindow();
    dlg.Number->GetWidget()->setFocus();
    QCoreApplication::processEvents();
    QWidget* cancel = nullptr;
    for (auto* b : window->findChildren<QAbstractButton*>())
        if (b->text() == "Cancel")
            cancel = b;
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Exactly two events must arrive: the kill focus of 302 first, then the click that closes the
    // dialog.
    ASSERT_EQ(dlg.Events.size(), 2u);
    EXPECT_EQ(dlg.Events[0], "killfocus 302");
    EXPECT_EQ(dlg.Events[1], "click 2");
}

}  // namespace
