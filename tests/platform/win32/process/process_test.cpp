/*
 * Exercises the process layer: splitting a command line into words, and CreateProcess with its
 * handles, waits, exit codes and error codes. CreateProcess takes one command line and splits it
 * with CommandLineToArgv. A name without a slash is searched in PATH, and the child runs in the
 * given directory or, when that is empty, in ours. ProcessTest writes small shell scripts to
 * temporary paths, starts them through Start, and reads their exit codes with ExitCode. The
 * scripts report what they saw in files that the tests read back. The last test checks that
 * OpenUrl finds xdg-open through PATH and passes the URL as a single argument.
 */
#include "platform/win32/process/process.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Words = std::vector<std::string>;

// Spaces and tabs separate words, and quotes group text and may open or close mid-word.
// Backslashes are literal except before a quote: 2n backslashes give n and the quote toggles; 2n+1
// give n and a literal quote. So p \\"a b" yields \a b. Inside quotes, "" yields one quote, and an
// unclosed quote runs to the end.
TEST(CommandLineToArgv, SplitsAsThePlatformsProgramsDo) {
    const struct {
        const char* line;
        Words words;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"prog", {"prog"}},
        {"prog ", {"prog"}},
        {"  prog  a\tb  ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" -q", {"C:\\Program Files\\x.exe", "-q"}},
        {"C:\\dir\\x.exe a\\b", {"C:\\dir\\x.exe", "a\\b"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p \\\"a", {"p", "\"a"}},
        {"p \\\\\"a b\"", {"p", "\\a b"}},
        {"p \\\\\\\"a", {"p", "\\\"a"}},
        {"p \"\"", {"p", ""}},
        {"p \"a\"\"b\"", {"p", "a\"b"}},
        {"p \"unterminated arg", {"p", "unterminated arg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(win32::CommandLineToArgv(c.line), c.words);
    }
}

class ProcessTest : public ::testing::Test {
protected:
    // A small shell script of the test's own, made executable.
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = testenv::TempPath(name);
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A failed start is only recorded, together with GetLastError, and info is returned either
    // way.
    win32::PROCESS_INFORMATION Start(const std::string& commandLine, const char* dir = nullptr) {
        win32::STARTUPINFO startup;
        win32::GetStartupInfo(&startup);
        win32::PROCESS_INFORMATION info;
        EXPECT_EQ(win32::CreateProcess(nullptr, commandLine.c_str(), true, 0, dir, &startup, &info),
                  win32::TRUE)
            << win32::GetLastError();
        return info;
    }

    // The wait is bounded at 10 s so a stuck child fails the test instead of hanging it.
    static win32::DWORD ExitCode(win32::HANDLE process) {
        EXPECT_EQ(win32::WaitForSingleObject(process, 10000), win32::WAIT_OBJECT_0);
        win32::DWORD code = 0;
        EXPECT_EQ(win32::GetExitCodeProcess(process, &code), win32::TRUE);
        return code;
    }
};

TEST_F(ProcessTest, RunsWithWordsAndDirectoryAndReportsExitCode) {
    const std::string out = testenv::TempPath("args.txt");
    const std::string dir = testenv::TempPath("start here");
    std::filesystem::create_directories(dir);
    // The script writes each argument in brackets, then its working directory, and exits with 7.
    const std::string script = Script("args.sh", "for a in \"$@\"; do echo \"[$a]\"; done > '" +
                                                     out + "'; pwd >> '" + out + "'; exit 7");
    // The unquoted script path, then "two words" as one word, and a\"q, which becomes a"q by the
    // backslash rule.
    auto info = Start(script + " one \"two words\" a\\\"q", dir.c_str());
    EXPECT_NE(info.dwProcessId, 0u);
    EXPECT_EQ(ExitCode(info.hProcess), 7u);
    EXPECT_EQ(Read(out), "[one]\n[two words]\n[a\"q]\n" + dir + "\n");
    EXPECT_EQ(win32::CloseHandle(info.hThread), win32::TRUE);
    EXPECT_EQ(win32::CloseHandle(info.hProcess), win32::TRUE);
    win32::DWORD code = 0;
    // Once closed, the handle no longer names the process, so the query fails.
    EXPECT_EQ(win32::GetExitCodeProcess(info.hProcess, &code), win32::FALSE);
}

TEST_F(ProcessTest, NameWithoutSlashIsSearchedInPathAndEmptyDirectoryKeepsOurs) {
    const std::string out = testenv::TempPath("pwd.txt");
    // "sh" has no slash, so it is searched in PATH; the empty directory leaves the child in our
    // current directory.
    auto info = Start("sh -c \"pwd > '" + out + "'\"", "");
    EXPECT_EQ(ExitCode(info.hProcess), 0u);
    EXPECT_EQ(Read(out), std::filesystem::current_path().string() + "\n");
    win32::CloseHandle(info.hProcess);
}

TEST_F(ProcessTest, StillActiveUntilItEndsAndWaitsAreBounded) {
    const std::string gate = testenv::TempPath("gate");
    const std::string script =
        Script("gate.sh", "while [ ! -e '" + gate + "' ]; do sleep 0.01; done; exit 3");
    auto info = Start(script);
    win32::DWORD code = 0;
    ASSERT_EQ(win32::GetExitCodeProcess(info.hProcess, &code), win32::TRUE);
    // The script waits for the gate file, so the child is still running: STILL_ACTIVE is reported
    // and a 50 ms wait times out.
    EXPECT_EQ(code, win32::STILL_ACTIVE);
    EXPECT_EQ(win32::WaitForSingleObject(info.hProcess, 50), win32::WAIT_TIMEOUT);
    std::ofstream(gate) << "go";
    EXPECT_EQ(ExitCode(info.hProcess), 3u);
    win32::CloseHandle(info.hProcess);
}

TEST_F(ProcessTest, FailuresGiveThePlatformsErrorCodes) {
    const std::string plain = testenv::TempPath("plain.txt");
    std::ofstream(plain) << "not a program";
    chmod(plain.c_str(), 0644);
    const std::string noMagic = testenv::TempPath("nomagic");
    std::ofstream(noMagic) << "echo hi";
    chmod(noMagic.c_str(), 0755);
    const std::string program = Script("ok.sh", "exit 0");
    const struct {
        std::string line;
        const char* dir;
        win32::LONG error;
    } cases[] = {
        {"", nullptr, win32::ERROR_FILE_NOT_FOUND},
        {"   ", nullptr, win32::ERROR_FILE_NOT_FOUND},
        {"no-such-program-quillan-test", nullptr, win32::ERROR_FILE_NOT_FOUND},
        {testenv::TempPath("missing"), nullptr, win32::ERROR_FILE_NOT_FOUND},
        {testenv::TempPath("nodir") + "/x", nullptr, win32::ERROR_PATH_NOT_FOUND},
        {plain, nullptr, win32::ERROR_ACCESS_DENIED},
        {noMagic, nullptr, win32::ERROR_BAD_EXE_FORMAT},
        {program, "/no/such/dir", win32::ERROR_DIRECTORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        win32::STARTUPINFO startup;
        win32::PROCESS_INFORMATION info;
        // Clearing the code first makes sure the check sees what this call set.
        win32::SetLastError(0);
        EXPECT_EQ(win32::CreateProcess(nullptr, c.line.c_str(), true, 0, c.dir, &startup, &info),
                  win32::FALSE);
        EXPECT_EQ(win32::LONG(win32::GetLastError()), c.error);
    }
}

TEST_F(ProcessTest, ProgramLeftRunningIsReapedAfterClose) {
    const std::string script = Script("brief.sh", "sleep 0.2");
    auto info = Start(script);
    const pid_t pid = pid_t(info.dwProcessId);
    EXPECT_EQ(win32::CloseHandle(info.hProcess), win32::TRUE);
    EXPECT_EQ(win32::CloseHandle(info.hThread), win32::TRUE);
    // Once it has ended no zombie is left behind.
    for (int i = 0; i < 1000 && kill(pid, 0) == 0; ++i)
        usleep(10000);
    EXPECT_NE(kill(pid, 0), 0);
}

TEST_F(ProcessTest, ProgramGetsNoneOfOurBlockedOrIgnoredSignals) {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    // The parent blocks and ignores SIGTERM only while Start runs. The child must begin with the
    // default state, so SIGTERM ends it with 128 + SIGTERM, which is 143 on Linux.
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &old);
    const std::string gate = testenv::TempPath("never");
    auto info = Start(Script("waits.sh", "while [ ! -e '" + gate + "' ]; do sleep 0.01; done"));
    sigaction(SIGTERM, &old, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    kill(pid_t(info.dwProcessId), SIGTERM);
    EXPECT_EQ(ExitCode(info.hProcess), win32::DWORD(128 + SIGTERM));
    win32::CloseHandle(info.hProcess);
}

TEST_F(ProcessTest, OpenUrlHandsTheUrlToTheHandlerAsOneArgument) {
    const std::string bin = testenv::TempPath("urlbin");
    std::filesystem::create_directories(bin);
    const std::string out = testenv::TempPath("url.txt");
    const std::string handler = bin + "/xdg-open";
    // The handler writes to a .part file and renames it, so the polling loop never reads
    // half-written output.
    std::ofstream(handler) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" << out
                           << ".part'; /bin/mv '" << out << ".part' '" << out << "'\n";
    chmod(handler.c_str(), 0755);
    const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);
    // The URL contains ;, $( ), and &, so getting back exactly one bracketed word shows no shell
    // split or expanded it.
    const std::string url = "http://example.test/a;b$(c)&d";
    const win32::UINT started = win32::OpenUrl(url);
    setenv("PATH", (bin + "-missing").c_str(), 1);
    const win32::UINT missing = win32::OpenUrl(url);
    setenv("PATH", savedPath.c_str(), 1);
    // Success gives a value above 31; when no handler is found in PATH, the result is
    // ERROR_FILE_NOT_FOUND.
    EXPECT_GT(started, 31u);
    EXPECT_EQ(missing, win32::UINT(win32::ERROR_FILE_NOT_FOUND));
    // The handler runs on its own; wait for what it wrote.
    for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i)
        usleep(10000);
    EXPECT_EQ(Read(out), "[" + url + "]\n");
}

}  // namespace
