/*
 * Checks how a command line becomes a run request and how that request then changes the
 * registration stored under HKEY_CLASSES_ROOT, using one parameterised table. It also checks the
 * tokenizer underneath and how JoinCommandLine rebuilds a line from argv. Each table case first
 * creates a job key and a document icon key, then reads the line and applies registration. It then
 * checks either that those keys are gone or that the icon value was written and the job key kept.
 */
#include "app/command_line.h"

#include "platform/bcl/cmdline.h"
#include "platform/win32/registry/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* AppKey = "Software\\Merrowind\\Quillan.Application";

// Gives "<missing>" when the DefaultIcon key cannot be opened and "<no value>" when its default
// value cannot be read, so a test can tell these two cases apart. One byte of the buffer is held
// back from the size passed in, so the zeroed buffer keeps a terminator after the data.
std::string DefaultIcon() {
    win32::HKEY key = 0;
    std::string path = std::string(AppKey) + "\\DefaultIcon";
    if (win32::RegOpenKey(win32::HKEY_CLASSES_ROOT, path.c_str(), &key) != win32::ERROR_SUCCESS)
        return "<missing>";
    char buf[1024] = {};
    win32::DWORD size = sizeof buf - 1, type = 0;
    win32::LONG r = win32::RegQueryValueEx(key, "", nullptr, &type, (win32::BYTE*)buf, &size);
    win32::RegCloseKey(key);
    return r == win32::ERROR_SUCCESS ? std::string(buf, size) : "<no value>";
}

bool KeyExists(const char* path) {
    win32::HKEY key = 0;
    if (win32::RegOpenKey(win32::HKEY_CLASSES_ROOT, path, &key) != win32::ERROR_SUCCESS)
        return false;
    win32::RegCloseKey(key);
    return true;
}

// The job key shows that an ordinary registration leaves existing jobs alone, and the document
// icon key shows that unregistering removes more than the application key.
void PutJobKey() {
    win32::HKEY key = 0;
    std::string path = std::string(AppKey) + "\\Jobs\\1A2B";
    ASSERT_EQ(win32::RegCreateKey(win32::HKEY_CLASSES_ROOT, path.c_str(), &key),
              win32::ERROR_SUCCESS);
    win32::RegCloseKey(key);
    ASSERT_EQ(
        win32::RegCreateKey(win32::HKEY_CLASSES_ROOT, "Quillan.Document.1\\DefaultIcon", &key),
        win32::ERROR_SUCCESS);
    win32::RegCloseKey(key);
}

// Pending expects a Run request and Name the job name read. Unregistered expects all three
// registry checks to find nothing.
struct Case {
    const char* Line;
    bool Pending;
    const char* Name;
    bool Unregistered;
};

class CommandLineTable : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTable, ReadsRunRequestAndAppliesRegistration) {
    const Case& c = GetParam();
    PutJobKey();
    const TCommandLineRequest request = ReadCommandLine(c.Line);
    ApplyShellRegistration(request);
    // For "-Ru:x -unregister" the expected outcome is Run with name "x -unregister", because the
    // value runs to the end of the line and swallows the later option.
    EXPECT_EQ(request.Kind == TCommandLineRequest::Run, c.Pending) << c.Line;
    EXPECT_EQ(request.JobName, c.Name) << c.Line;
    if (c.Unregistered) {
        EXPECT_FALSE(KeyExists(AppKey)) << "the whole application key goes";
        EXPECT_FALSE(KeyExists("Quillan.Document.1\\DefaultIcon"));
        EXPECT_EQ(DefaultIcon(), "<missing>");
    } else {
        std::string icon = DefaultIcon();
        ASSERT_GE(icon.size(), 2u);
        // A registered icon is the program's path followed by ",1", so "/…/quillan,1" ends in
        // ",1".
        EXPECT_EQ(icon.substr(icon.size() - 2), ",1");
        EXPECT_EQ(icon[0], '/') << "the program file's full path";
        EXPECT_TRUE(KeyExists((std::string(AppKey) + "\\Jobs\\1A2B").c_str()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTable,
    ::testing::Values(
        Case{"", false, "", false}, Case{"-run:\"Daily Mail\"", true, "Daily Mail", false},
        Case{"/RUN=Daily Mail check", true, "Daily Mail check", false},
        Case{"-r:\"Open quote only", true, "Open quote only", false},
        Case{"-Ru:x -unregister", true, "x -unregister", false},  // rest of line is the name
        Case{"-runs:x", false, "", false},                        // longer than the keyword
        Case{"-run \"Job\"", false, "", false},                   // no value: ignored
        Case{"-run -unreg", false, "", true},                     // next option still counts
        Case{"-UNREG -run:x", false, "", true},                   // unregister wins
        Case{"-u", false, "", true}, Case{"run:x unregister", false, "", false},  // plain words
        Case{"- -run:y", true, "y", false},  // empty option selects nothing
        Case{"-run:", true, "", false}, Case{"-run:\"\"", true, "", false}));

// Options are expected without their '-' or '/', and ':' or '=' only separates the option from its
// value. A quoted value is expected with its quotes still on.
TEST(TCmdLine, TokenKinds) {
    bcl::TCmdLine cmd("  name -opt:val /flag=\"a b\" tail");
    std::vector<std::pair<int, std::string>> seen;
    while (cmd.NextToken() != bcl::TCmdLine::Done)
        seen.emplace_back(cmd.Kind, std::string(cmd.Token, cmd.TokenLen));
    std::vector<std::pair<int, std::string>> want = {
        {bcl::TCmdLine::Name, "name"},     {bcl::TCmdLine::Option, "opt"},
        {bcl::TCmdLine::Value, "val"},     {bcl::TCmdLine::Option, "flag"},
        {bcl::TCmdLine::Value, "\"a b\""}, {bcl::TCmdLine::Name, "tail"}};
    EXPECT_EQ(seen, want);
}

// Each NextToken(true) removes the token read just before it. The "-o" goes first and then the
// ":v", which leaves the two blanks that stood around them.
TEST(TCmdLine, RemovingTokensShortensTheLine) {
    bcl::TCmdLine cmd("a -o:v b");
    cmd.NextToken();                                       // a
    cmd.NextToken();                                       // -o
    EXPECT_EQ(cmd.NextToken(true), bcl::TCmdLine::Value);  // option removed
    EXPECT_EQ(std::string(cmd.Token, cmd.TokenLen), "v");
    EXPECT_EQ(cmd.NextToken(true), bcl::TCmdLine::Name);
    EXPECT_STREQ(cmd.GetLine(), "a  b");
}

// argv[0] is expected to be left out and a value containing a blank to be quoted again. Read back,
// the name then takes the rest of the line, and only the final quote is dropped.
TEST(JoinCommandLine, RequotesAValueWithBlanks) {
    const char* argv[] = {"quillan", "-run:Daily Mail", "plain"};
    EXPECT_EQ(JoinCommandLine(3, const_cast<char**>(argv)), "-run:\"Daily Mail\" plain");
    EXPECT_EQ(ReadCommandLine(JoinCommandLine(3, const_cast<char**>(argv))).JobName,
              "Daily Mail\" plain");  // the rest of the line, last quote gone
}

// What the program receives from a shell (quotes taken off) and from a
// launcher or service manager (quotes left on) asks for the same job.
TEST(JoinCommandLine, QuotesFromTheShellOrALauncherGiveOneName) {
    // Arg is one argv entry and Name the job name it must yield. An unclosed quote still gives its
    // text, and a lone quote gives an empty name.
    struct {
        const char* Arg;
        const char* Name;
    } cases[] = {
        {"-run:Daily Mail", "Daily Mail"},    {"-run:\"Daily Mail\"", "Daily Mail"},
        {"-run:Nightly", "Nightly"},          {"-run:\"Nightly\"", "Nightly"},
        {"-run:\"Daily Mail", "Daily Mail"}, {"-run:\"", ""},
        {"/r:\"a  b \"", "a  b "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arg);
        const char* argv[] = {"quillan", c.Arg};
        const TCommandLineRequest request =
            ReadCommandLine(JoinCommandLine(2, const_cast<char**>(argv)));
        EXPECT_EQ(request.Kind, TCommandLineRequest::Run);
        EXPECT_EQ(request.JobName, c.Name);
    }
}

}  // namespace
