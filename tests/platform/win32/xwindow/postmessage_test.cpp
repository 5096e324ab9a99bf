/*
 * Sends messages to helper windows on a virtual display and compares the lines each window
 * printed, as Received returns them. WM_CLOSE becomes a close request that the window may obey or
 * ignore; other messages arrive with their numbers; posting to an empty handle or to a window that
 * has ended fails.
 */
#include "platform/win32/xwindow/xwindow.h"
#include "tests/platform/win32/xwindow/print_xhwnd.h"
#include "tests/support/test_window.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testenv::TestWindow;
using win32::PostMessage;
using win32::XHWND;
using Lines = std::vector<std::string>;

class PostMessageTest : public ::testing::Test {
protected:
    testenv::Xvfb xvfb_;
};

TEST_F(PostMessageTest, CloseRequestReachesWindowOnce) {
    TestWindow window({"--class", "Closable"});
    ASSERT_EQ(PostMessage(XHWND{window.Id()}, win32::WM_CLOSE, 0, 0), win32::TRUE);
    EXPECT_EQ(window.WaitExit(), 0);
    // Exactly one "closing" line, and once the window has ended FindWindow no longer finds it.
    EXPECT_EQ(window.Received(), Lines{"closing"});
    EXPECT_EQ(win32::FindWindow("Closable", nullptr), XHWND{});
}

TEST_F(PostMessageTest, WindowMayIgnoreCloseRequest) {
    TestWindow window({"--class", "Stubborn", "--ignore-close"});
    ASSERT_EQ(PostMessage(XHWND{window.Id()}, win32::WM_CLOSE, 0, 0), win32::TRUE);
    ASSERT_EQ(PostMessage(XHWND{window.Id()}, win32::WM_CLOSE, 0, 0), win32::TRUE);
    // Both requests reach the window and it stays findable.
    EXPECT_EQ(window.Received(), (Lines{"close-ignored", "close-ignored"}));
    EXPECT_EQ(win32::FindWindow("Stubborn", nullptr), XHWND{window.Id()});
}

TEST_F(PostMessageTest, OtherRequestsArriveAsTheirNumbersAndGoneWindowFails) {
    TestWindow window({"--class", "Closable"});
    const XHWND handle{window.Id()};
    EXPECT_EQ(PostMessage(handle, win32::WM_COMMAND, 32772, 7), win32::TRUE);
    // SendMessage returns 0 here; the window's lines show WM_COMMAND as 273 and BM_CLICK as 245,
    // each followed by its two parameters, in the order sent.
    EXPECT_EQ(win32::SendMessage(handle, win32::BM_CLICK, 0, 0), 0);
    // An empty handle fails and adds no line.
    EXPECT_EQ(PostMessage(XHWND{}, win32::WM_CLOSE, 0, 0), win32::FALSE);
    EXPECT_EQ(window.Received(), (Lines{"message 273 32772 7", "message 245 0 0"}));

    ASSERT_EQ(PostMessage(handle, win32::WM_CLOSE, 0, 0), win32::TRUE);
    ASSERT_EQ(window.WaitExit(), 0);
    // The same handle fails once its window has ended.
    EXPECT_EQ(PostMessage(handle, win32::WM_CLOSE, 0, 0), win32::FALSE);
}

}  // namespace
