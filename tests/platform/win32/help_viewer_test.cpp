// The help file reader and the help viewer that stands in for the system's
// help engine: topics in a window, fields in a pop-up at their control.
#include "platform/win32/help_viewer.h"

#include "platform/win32/help_file.h"
#include "platform/win32/messages.h"
#include "platform/win32/winhelp.h"
#include "tests/support/test_env.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace win32;

// Sample touches each marker: a # comment line, @contents and @using with text that belongs to
// them, two @topic pages, and a @field that belongs to the topic before it. It also has a blank
// line, "- " list items with a continuation line, a backslash-escaped leading @, and CRLF endings
// on the last topic.
const char* const Sample =
    "# a comment\n"
    "@contents All Topics\n"
    "Pick one.\n"
    "@using How To Read Help\n"
    "Click a title.\n"
    "@topic 1001 Job Properties\n"
    "A job runs <actions> & more.\n"
    "\n"
    "- first item\n"
    "  goes on\n"
    "- second item\n"
    "@field 1036 Description\n"
    "The job's name.\n"
    "\\@ starts this line\n"
    "@topic 10001 Add Job\r\n"
    "Makes a job.\r\n";

// The file is written in binary mode so the \r\n endings reach the disk unchanged; the returned
// path feeds LoadHelpBook, WinHelp or ShowHelpPopup.
std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = testenv::TempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(HelpFile, ReadsTopicsFieldsAndTheirTexts) {
    std::string error;
    // On failure the result is empty and error holds the reason, which the assertion prints.
    const auto book = ParseHelpBook(Sample, &error);
    ASSERT_TRUE(book) << error;
    EXPECT_EQ(book->ContentsTitle, "All Topics");
    EXPECT_EQ(book->UsingText, "Click a title.");
    // The three entries are topics 1001 and 10001 plus field 1036, since fields live among Topics
    // with Field set; @contents and @using are not counted.
    ASSERT_EQ(book->Topics.size(), 3u);
    const HelpTopic* field = book->Find(1036);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->Field);
    // A field belongs to the most recent @topic above it.
    EXPECT_EQ(field->Parent, 1001u);
    // Text lines join with \n, the trailing newline is dropped, and the escaping backslash before
    // @ is removed.
    EXPECT_EQ(field->Text, "The job's name.\n@ starts this line");
    // The \r of a CRLF line does not reach the text.
    EXPECT_EQ(book->Find(10001)->Text, "Makes a job.");
    EXPECT_EQ(book->Find(4), nullptr);

    // Written back, it reads the same, also a line that looks like a marker.
    const std::string written = WriteHelpBook(*book);
    const auto again = ParseHelpBook(written, &error);
    ASSERT_TRUE(again) << error << "\n" << written;
    EXPECT_EQ(*again, *book);

    // Every text is escaped; a topic shows its fields, the contents its pages.
    const std::string html = TopicHtml(*book, *book->Find(1001));
    EXPECT_NE(html.find("&lt;actions&gt; &amp; more"), std::string::npos) << html;
    EXPECT_EQ(html.find("<actions>"), std::string::npos);
    EXPECT_NE(html.find("<li>first item goes on</li>"), std::string::npos) << html;
    EXPECT_NE(html.find("<h3><a name=\"field1036\"></a>Description</h3>"), std::string::npos);
    const std::string contents = ContentsHtml(*book);
    // Contents links are "topic:" plus the context number, and they list only pages.
    EXPECT_NE(contents.find("href=\"topic:10001\">Add Job<"), std::string::npos) << contents;
    EXPECT_EQ(contents.find("topic:1036"), std::string::npos) << "fields are not pages";
}

// Errors start with "line N:"; rfind(..., 0) == 0 checks only that prefix, so a message may add
// detail after it.
TEST(HelpFile, RefusesWhatItCannotReadWithTheLine) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"stray text\n", "line 1: text before the first marker"},
        {"@topic 12 A\n@chapter 3 B\n", "line 2: unknown marker @chapter"},
        {"@topic 0 Zero\n", "line 1: no context number"},
        {"@topic 012 Lead\n", "line 1: no context number"},
        {"@topic 4294967296 Big\n", "line 1: no context number"},
        {"@topic 12x Mixed\n", "line 1: no context number"},
        {"@topic 12\n", "line 1: no title"},
        {"@contents\n", "line 1: no title"},
        {"@contents A\n@contents B\n", "line 2: @contents comes twice"},
        {"@topic 12 A\n@field 12 B\n", "line 2: context 12 comes twice"},
        {"@field 13 Orphan\n", "line 1: a field before any topic"},
    };
    // Context numbers must be nonzero decimal digits with no leading zero that fit 32 bits:
    // 4294967296 (2^32) is refused, and 4294967295 passes (next line).
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseHelpBook(c.text, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave " << error;
    }
    EXPECT_TRUE(ParseHelpBook("@topic 4294967295 Largest\n"));

    std::string error;
    EXPECT_FALSE(LoadHelpBook(testenv::TempPath("none.help"), &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    // A file made only of '#' would parse as all comments, so the refusal of MaxHelpFileBytes + 1
    // bytes can come only from the size check.
    const std::string big = WriteFile("big.help", std::string(MaxHelpFileBytes + 1, '#'));
    EXPECT_FALSE(LoadHelpBook(big, &error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

class HelpViewerTest : public ::testing::Test {
protected:
    void TearDown() override { WinHelp(0, File, HELP_QUIT, 0); }
    std::string File = WriteFile("quillan.help", Sample);
};

TEST_F(HelpViewerTest, ATopicTheContentsAndUsingHelpOpenInTheWindowAndQuitClosesIt) {
    EXPECT_EQ(HelpWindow(), nullptr);
    EXPECT_TRUE(WinHelp(0, File, HELP_CONTEXT, 1001));
    QWidget* window = HelpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The window title is "Help - " followed by the topic's title.
    EXPECT_EQ(window->windowTitle().toStdString(), "Help - Job Properties");
    const std::string page = HelpWindowPageText();
    // The page text is what is shown, so the escaped entities read back as <, > and &.
    EXPECT_NE(page.find("A job runs <actions> & more."), std::string::npos) << page;
    // A topic page also shows the texts of its fields.
    EXPECT_NE(page.find("The job's name."), std::string::npos) << page;

    // A context the file lacks shows nothing and says so.
    EXPECT_FALSE(WinHelp(0, File, HELP_CONTEXT, 4242));
    EXPECT_EQ(window->windowTitle().toStdString(), "Help - Job Properties");

    EXPECT_TRUE(WinHelp(0, File, HELP_INDEX, 0));
    // HELP_INDEX reuses the open window and shows the contents; HELP_HELPONHELP shows the @using
    // text.
    EXPECT_EQ(HelpWindow(), window) << "one help window";
    EXPECT_EQ(window->windowTitle().toStdString(), "Help - All Topics");
    EXPECT_NE(HelpWindowPageText().find("Add Job"), std::string::npos);
    EXPECT_TRUE(WinHelp(0, File, HELP_HELPONHELP, 0));
    EXPECT_NE(HelpWindowPageText().find("Click a title."), std::string::npos);

    EXPECT_TRUE(WinHelp(0, File, HELP_QUIT, 0));
    EXPECT_EQ(HelpWindow(), nullptr);
    // After quitting, a request for a missing file fails without opening a window.
    EXPECT_FALSE(WinHelp(0, testenv::TempPath("missing.help"), HELP_INDEX, 0));
    EXPECT_EQ(HelpWindow(), nullptr);
}

TEST_F(HelpViewerTest, AFieldsPopupShowsBelowItsControl) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(new QLineEdit(&form));
    auto* field = new QLineEdit(&form);
    layout->addWidget(field);
    // The form is placed and shown so the field has a real screen position for mapToGlobal.
    form.move(200, 150);
    form.resize(300, 120);
    form.show();
    ASSERT_TRUE(ShowHelpPopup(File, 1036, field));
    QWidget* popup = HelpPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(HelpPopupText().find("The job's name."), std::string::npos) << HelpPopupText();
    // Just below the field's lower left corner (give or take a frame).
    const QPoint below = field->mapToGlobal(QPoint(0, field->height()));
    EXPECT_NEAR(popup->geometry().left(), below.x(), 4);
    EXPECT_NEAR(popup->geometry().top(), below.y(), 6);
    // Context 77 is not in the file, so the call returns false.
    EXPECT_FALSE(ShowHelpPopup(File, 77, field));
    // HELP_QUIT closes the pop-up with the window.
    WinHelp(0, File, HELP_QUIT, 0);
    EXPECT_EQ(HelpPopup(), nullptr);
}

}  // namespace
