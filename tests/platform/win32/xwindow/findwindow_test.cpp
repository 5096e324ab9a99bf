/*
 * Runs FindWindow and FindWindowEx against a virtual X display held by the fixture, with
 * TestWindow helper windows that live for their scope. The tests cover how class and title match,
 * where a title is read from, windows without WM_CLASS, clients inside a frame, stacking order and
 * continuing a search, the top-level-only rule, windows vanishing mid-search, and displays that
 * cannot be reached.
 */
#include "platform/win32/xwindow/xwindow.h"
#include "tests/platform/win32/xwindow/print_xhwnd.h"
#include "tests/support/test_window.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace {

using testenv::TestWindow;
using win32::FindWindow;
using win32::FindWindowEx;
using win32::XHWND;

class FindWindowTest : public ::testing::Test {
protected:
    // The display is up before each test body runs and stays up until after its windows close.
    testenv::Xvfb xvfb_;
};

// A window's X id serves directly as its XHWND.
XHWND Handle(const TestWindow& window) {
    return XHWND{window.Id()};
}

TEST_F(FindWindowTest, MatchesWholeClassPartAndTitleIgnoringCase) {
    TestWindow window(
        {"--class", "Merrowind Quillan", "--instance", "quillan", "--title", "Jobs - Quillan"});
    struct Case {
        const char* ClassName;
        const char* Title;
        bool Found;
    };
    // A class matches the whole class part of WM_CLASS without case, never the instance part;
    // nullptr means any, but an empty string matches nothing; a title must match whole.
    const Case cases[] = {
        {"Merrowind Quillan", nullptr, true},
        {"mERROWIND quillan", nullptr, true},
        {nullptr, "JOBS - quillan", true},
        {"Merrowind Quillan", "Jobs - Quillan", true},
        {nullptr, nullptr, true},
        {"quillan", nullptr, false},  // the instance part of WM_CLASS
        {"Merrowind", nullptr, false},
        {"Merrowind Quillan ", nullptr, false},
        {"\"Merrowind Quillan\"", nullptr, false},
        {"", nullptr, false},
        {"", "Jobs - Quillan", false},
        {"Merrowind Quillan", "Jobs", false},
        {"Merrowind Quillan", "", false},
        {nullptr, "Jobs - Quillan - more", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ClassName ? c.ClassName : "(any class)") + " / " +
                     (c.Title ? c.Title : "(any title)"));
        // Each case expects either this window's handle or the empty XHWND.
        EXPECT_EQ(FindWindow(c.ClassName, c.Title), c.Found ? Handle(window) : XHWND{});
    }
}

TEST_F(FindWindowTest, TakesTitleFromNetWmNameElseWmName) {
    // Two titles are set here; the _NET_WM_NAME one is used, so the WM_NAME title "Old Title"
    // finds nothing.
    TestWindow both({"--class", "Both", "--title", "Net Title", "--wm-name", "Old Title"});
    // A WM_NAME in Latin-1 is decoded, so it matches its upper-case form without case.
    TestWindow latin1({"--class", "Latin", "--wm-name", "Grüße", "--latin1"});
    // UTF-8 bytes stored in a WM_NAME are matched as UTF-8.
    TestWindow utf8InString({"--class", "Utf8", "--wm-name", "Ünïcode Ψ"});
    // A window with no title matches the empty title.
    TestWindow untitled({"--class", "Untitled"});
    struct Case {
        const char* Title;
        std::optional<std::uint32_t> Found;
    };
    const Case cases[] = {
        {"net title", both.Id()},         {"Old Title", std::nullopt}, {"GRÜßE", latin1.Id()},
        {"ünïcode ψ", utf8InString.Id()}, {"", untitled.Id()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        // value_or(0) turns "no window expected" into the empty handle.
        EXPECT_EQ(FindWindow(nullptr, c.Title), XHWND{c.Found.value_or(0)});
    }
}

TEST_F(FindWindowTest, CountsOnlyWindowsWithClass) {
    // A window without WM_CLASS is skipped, even when its title matches or nothing is asked.
    TestWindow helper({"--no-class", "--title", "Helper"});
    EXPECT_FALSE(FindWindow(nullptr, "Helper"));
    EXPECT_FALSE(FindWindow(nullptr, nullptr));

    TestWindow real({"--class", "Real", "--title", "Helper"});
    EXPECT_EQ(FindWindow(nullptr, "Helper"), Handle(real));
    // The classed window is the only candidate, so a search that starts after it finds nothing.
    EXPECT_EQ(FindWindowEx({}, Handle(real), nullptr, nullptr), XHWND{});
}

TEST_F(FindWindowTest, FindsClientInsideWindowManagerFrame) {
    // The client sits inside a parent with no WM_CLASS; the search looks inside and returns the
    // client, which then takes a close request directly.
    TestWindow framed({"--frame", "--class", "Framed", "--title", "In A Frame"});
    EXPECT_EQ(FindWindow("Framed", nullptr), Handle(framed));
    EXPECT_EQ(FindWindow(nullptr, "in a frame"), Handle(framed));
    ASSERT_EQ(win32::PostMessage(Handle(framed), win32::WM_CLOSE, 0, 0), win32::TRUE);
    EXPECT_EQ(framed.WaitExit(), 0);
}

// Uses its own connection; the focus round trip makes sure the server has restacked before Raise
// returns.
void Raise(std::uint32_t window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// Windows made later stack higher, so second is above first, and other is then raised to the top.
TEST_F(FindWindowTest, SearchesFromTopOfStackingOrder) {
    TestWindow first({"--class", "Twin", "--title", "First"});
    TestWindow second({"--class", "Twin", "--title", "Second"});
    TestWindow other({"--class", "Other"});
    Raise(other.Id());

    // The topmost match comes first, and FindWindowEx goes on below the window it is given.
    EXPECT_EQ(FindWindow("Twin", nullptr), Handle(second));
    EXPECT_EQ(FindWindowEx({}, Handle(second), "twin", nullptr), Handle(first));
    EXPECT_EQ(FindWindowEx({}, Handle(first), "Twin", nullptr), XHWND{});
    // With no class or title the topmost classed window, other, comes first.
    EXPECT_EQ(FindWindowEx({}, {}, nullptr, nullptr), Handle(other));

    Raise(first.Id());
    EXPECT_EQ(FindWindow("Twin", nullptr), Handle(first));
    EXPECT_EQ(FindWindowEx({}, Handle(first), "Twin", nullptr), Handle(second));
    EXPECT_EQ(FindWindowEx({}, Handle(first), nullptr, "Second"), Handle(second));
}

TEST_F(FindWindowTest, ExSearchesOnlyTopLevelWindows) {
    TestWindow window({"--class", "Twin"});
    // A parent handle yields nothing, since only top-level windows are searched.
    EXPECT_EQ(FindWindowEx(Handle(window), {}, nullptr, nullptr), XHWND{});
    // A starting point that is not a top-level window ends the search.
    EXPECT_EQ(FindWindowEx({}, XHWND{window.Id() + 1000}, nullptr, nullptr), XHWND{});
}

// Windows come and go on another connection while searches run: a window
// gone between two requests of a search must simply not be found.
TEST_F(FindWindowTest, WindowsVanishingDuringSearchAreNoFault) {
    TestWindow steady({"--class", "Steady", "--title", "Steady Title"});
    std::atomic<bool> stop{false};
    // On its own connection, each round makes, maps and destroys twenty classed windows, then
    // round-trips so the server has handled them before the next round.
    std::thread churn([&] {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        // WM_CLASS holds instance and class, each ended by a zero byte.
        const std::string wmClass = std::string("churn") + '\0' + "Churn" + '\0';
        while (!stop && !xcb_connection_has_error(c)) {
            for (int i = 0; i < 20; ++i) {
                xcb_window_t w = xcb_generate_id(c);
                xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 10, 10, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                                    8, wmClass.size(), wmClass.data());
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                                    8, 5, "Churn");
                xcb_map_window(c, w);
                xcb_destroy_window(c, w);
            }
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
        xcb_disconnect(c);
    });
    for (int i = 0; i < 150; ++i) {
        ASSERT_EQ(FindWindow(nullptr, "steady title"), Handle(steady)) << "search " << i;
        ASSERT_EQ(FindWindow("Steady", nullptr), Handle(steady)) << "search " << i;
        // The result is ignored: a churn window may or may not be found; the call only has to
        // return.
        FindWindow("Churn", "Churn");
    }
    stop = true;
    churn.join();
}

// No virtual display here: with DISPLAY unset, empty, an unused number or nonsense, every search
// gives the empty handle and PostMessage gives FALSE.
TEST(NoDisplayTest, FindsNothingAndPostsNothing) {
    const char* const displays[] = {nullptr, "", ":65431", "not a display"};
    for (const char* display : displays) {
        SCOPED_TRACE(display ? display : "(DISPLAY unset)");
        if (display) {
            setenv("DISPLAY", display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        EXPECT_EQ(FindWindow(nullptr, nullptr), XHWND{});
        EXPECT_EQ(FindWindow("Anything", "At all"), XHWND{});
        EXPECT_EQ(FindWindowEx({}, {}, nullptr, nullptr), XHWND{});
        EXPECT_EQ(win32::PostMessage(XHWND{0x200001}, win32::WM_CLOSE, 0, 0), win32::FALSE);
    }
}

}  // namespace
