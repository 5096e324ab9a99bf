#include "actions/local/email.h"
#include "actions/local/email_window.h"
#include "engine/settings.h"
#include "tests/actions/frame/frame_fakes.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using framefakes::TActionEnvironment;
using framefakes::TRecordingLink;

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The driver against a program of the tests' own on a real display: it
// finds the program's window and its controls by class, title and id,
// reads the count and sends the program's commands as client messages.
TEST(EmailDriverOnX11, DrivesAProgramThatFollowsTheConvention) {
    testenv::Xvfb display;
    TActionEnvironment env;
    TRecordingLink link;
    const std::string log = testenv::TempPath("standin.log");
    // Steps every 10 ms rather than every second.
    SetActionTimerHook([](win32::UINT_PTR, win32::UINT) { return 1u; });

    TJobAction_SndRcvEmail action(4);
    action.Type = 7;
    action.Path = MAIL_STANDIN_PROGRAM;
    action.Parameters = "\"" + log + "\" 2";
    action.Version = 3;
    EXPECT_EQ(action.Execute(nullptr), 1);
    SetActionTimerHook(nullptr);

    EXPECT_EQ(action.GetStatusText(), "Successful...");
    EXPECT_EQ(action.NewMail, 1);
    EXPECT_EQ(Lines(log), (std::vector<std::string>{"started", "command 189", "command 111"}));
    EXPECT_FALSE(win32::FindWindow("FRAME", "Pegasus Mail"));
}

}  // namespace
