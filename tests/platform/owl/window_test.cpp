/*
 * Exercises the window layer over Qt: creating and destroying a window's handle and widget, parent
 * and child ownership, the response table of messages, commands, notifications and enablers, a
 * frame routing to its client, closing, timers, state set before creation, and the application's
 * message pump. TTestWindow registers its handlers in its constructor and appends to Log from each
 * handler and hook, so most tests compare Log with the sequence they expect. Each test builds its
 * own window, calls Create before sending it messages, and leaves the rest to destructors.
 */
#include "platform/owl/window.h"

#include "platform/owl/applicat.h"
#include "platform/owl/framewin.h"
#include "tests/support/ui_pump.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace owl;
using namespace win32;

class TTestWindow : public TWindow {
public:
    // Entries are added here, before any handle exists, and answer the messages sent after Create.
    explicit TTestWindow(TWindow* parent = nullptr, const char* title = nullptr)
        : TWindow(parent, title) {
        // Logs the wParam and answers 1, so a test can tell this entry from the derived one.
        OnMessage(WM_USER + 1, [this](WPARAM w, LPARAM) {
            Log.push_back("base " + std::to_string(w));
            return LRESULT(1);
        });
        OnCommand(100, [this] { Log.push_back("cmd 100"); });
        // Enabled or not by Enabled100 and always checked, so a test can flip the flag between
        // queries.
        OnCommandEnable(100, [this](TCommandEnabler& ce) {
            ce.Enable(Enabled100);
            ce.SetCheck(TCommandEnabler::Checked);
        });
        // Answers only the pair of id 200 and EN_CHANGE; other notification codes for 200 fall
        // through.
        OnNotify(200, EN_CHANGE, [this] { Log.push_back("notify 200"); });
    }

    void EvTimer(UINT id) override { Log.push_back("timer " + std::to_string(id)); }
    // AllowClose false refuses the close whatever the base says; with it true the base class
    // decides.
    bool CanClose() override { return AllowClose && TWindow::CanClose(); }
    // The base runs first, so "setup" is logged after it; Create logs it once, as the first Log
    // entry.
    void SetupWindow() override {
        TWindow::SetupWindow();
        Log.push_back("setup");
    }
    // Logs without calling the base; the first test expects it as the last entry after Destroy.
    void CleanupWindow() override { Log.push_back("cleanup"); }

    std::vector<std::string> Log;
    bool Enabled100 = true;
    bool AllowClose = true;
};

// A later entry for the same message wins, as a derived class's table does.
class TDerivedWindow : public TTestWindow {
public:
    TDerivedWindow() {
        OnMessage(WM_USER + 1, [this](WPARAM w, LPARAM l) {
            Log.push_back("derived " + std::to_string(w));
            // With lParam 1 it hands over to DefaultProcessing; the tests send 0, so the answer is
            // 2 and "derived" is logged instead of "base".
            return l == 1 ? DefaultProcessing() : LRESULT(2);
        });
    }
};

TEST(TWindow, CreateGivesAHandleAndSetsUpDestroyTakesItAway) {
    TTestWindow window(nullptr, "Title");
    // A new object has no handle until Create.
    EXPECT_FALSE(window.IsWindow());
    ASSERT_TRUE(window.Create());
    HWND hwnd = window.GetHandle();
    EXPECT_TRUE(IsWindow(hwnd));
    // FromHandle maps the handle back to this very object.
    EXPECT_EQ(TWindow::FromHandle(hwnd), &window);
    EXPECT_EQ(window.GetWindowText(), "Title");
    EXPECT_EQ(window.Log, std::vector<std::string>{"setup"});
    window.Destroy();
    EXPECT_FALSE(window.IsWindow());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(window.Log.back(), "cleanup");
    // The object outlives its element and can make a new one.
    ASSERT_TRUE(window.Create());
    EXPECT_NE(window.GetHandle(), hwnd);
}

TEST(TWindow, ChildrenAreCreatedWithTheParentAndOwnedByIt) {
    auto parent = std::make_unique<TTestWindow>();
    // Made with new and never deleted here: the parent's destruction is expected to delete it.
    auto* child = new TTestWindow(parent.get());
    {
        TTestWindow onStack(parent.get());
        // Both children join the parent's list on construction, before any handle exists.
        EXPECT_EQ(parent->GetChildren().size(), 2u);
    }
    // A child that goes first leaves its parent's list.
    ASSERT_EQ(parent->GetChildren().size(), 1u);
    ASSERT_TRUE(parent->Create());
    // Creating the parent created the child too.
    EXPECT_TRUE(child->IsWindow());
    EXPECT_EQ(GetParent(child->GetHandle()), parent->GetHandle());
    // The handle relation and the Qt widget relation agree.
    EXPECT_EQ(child->GetWidget()->parentWidget(), parent->GetWidget());
    HWND childHandle = child->GetHandle();
    parent->Destroy();
    // Destroying the parent took the child's handle with it.
    EXPECT_FALSE(IsWindow(childHandle));
    parent.reset();  // deletes the child object too (ASan would see a leak)
}

TEST(TWindow, ResponseTableNewestEntryFirstWithDefaultProcessing) {
    TDerivedWindow window;
    ASSERT_TRUE(window.Create());
    // Sent with lParam 0, so the derived entry answers 2 itself rather than deferring.
    EXPECT_EQ(window.SendMessage(WM_USER + 1, 5, 0), 2);
    EXPECT_EQ(window.Log.back(), "derived 5");
    // Unhandled messages get the default processing.
    EXPECT_EQ(window.SendMessage(WM_USER + 99), 0);
    // The text pointer travels in lParam.
    window.SendMessage(WM_SETTEXT, 0, LPARAM("via message"));
    EXPECT_EQ(window.GetWindowText(), "via message");
    // "via message" has 11 characters.
    EXPECT_EQ(window.SendMessage(WM_GETTEXTLENGTH), 11);
}

TEST(TWindow, CommandsNotificationsAndEnablers) {
    TTestWindow window;
    ASSERT_TRUE(window.Create());
    // A zero notification code with id 100 counts as the command.
    window.SendMessage(WM_COMMAND, MAKEWPARAM(100, 0), 0);
    window.SendMessage(WM_COMMAND, MAKEWPARAM(200, EN_CHANGE), 0);
    window.SendMessage(WM_COMMAND, MAKEWPARAM(200, EN_KILLFOCUS), 0);  // nobody listens
    window.SendMessage(WM_COMMAND, MAKEWPARAM(100, EN_CHANGE), 0);     // a notification, no command
    // "setup" leads because Create logged it; the two sends nobody answers add nothing.
    EXPECT_EQ(window.Log, (std::vector<std::string>{"setup", "cmd 100", "notify 200"}));

    TCommandEnabler on(100);
    // Enablers are asked directly, with no message involved.
    window.EvCommandEnable(on);
    EXPECT_TRUE(on.GetHandled());
    EXPECT_TRUE(on.GetEnabled());
    // Handled means an entry answered; enabled and checked come from the constructor's entry.
    EXPECT_EQ(on.GetCheck(), TCommandEnabler::Checked);
    window.Enabled100 = false;
    TCommandEnabler off(100);
    window.EvCommandEnable(off);
    EXPECT_FALSE(off.GetEnabled());
    TCommandEnabler unknown(999);
    window.EvCommandEnable(unknown);
    // Neither a command nor an enabler exists for 999, so the enabler comes back unhandled.
    EXPECT_FALSE(unknown.GetHandled());
}

// The newest enabler of an id answers, one added after the window was first
// asked too; a command without an enabler is enabled, and an id with only a
// notification is no command.
TEST(TWindow, EnablersAddedLaterAnswerToo) {
    // Lifts the protected registration calls to public so the test can add rows after
    // construction.
    struct TGrowingWindow : TTestWindow {
        using TWindow::OnCommand;
        using TWindow::OnCommandEnable;
    } window;
    // Turns an enabler's outcome into one of three strings: unhandled, on or off.
    auto ask = [&window](int id) {
        TCommandEnabler ce(id);
        window.EvCommandEnable(ce);
        return !ce.GetHandled() ? std::string("unhandled")
                                : ce.GetEnabled() ? std::string("on") : std::string("off");
    };
    EXPECT_EQ(ask(100), "on");
    // 200 has only a notification entry.
    EXPECT_EQ(ask(200), "unhandled");
    window.OnCommand(300, [] {});
    // A command with no enabler reports on.
    EXPECT_EQ(ask(300), "on");
    window.OnCommandEnable(300, [](TCommandEnabler& ce) { ce.Enable(false); });
    EXPECT_EQ(ask(300), "off");
    window.OnCommandEnable(100, [](TCommandEnabler& ce) { ce.Enable(false); });
    // The newer enabler of 100 overrides the constructor's.
    EXPECT_EQ(ask(100), "off");
    // An enabler that adds rows while it answers.
    window.OnCommandEnable(400, [&window](TCommandEnabler& ce) {
        window.OnCommandEnable(500, [](TCommandEnabler& inner) { inner.Enable(true); });
        ce.Enable(false);
    });
    EXPECT_EQ(ask(400), "off");
    // The row for 500, added inside the 400 enabler's call, answers afterwards.
    EXPECT_EQ(ask(500), "on");
    // Earlier rows still answer as before after the table grew during a call.
    EXPECT_EQ(ask(300), "off");
}

TEST(TFrameWindow, RoutesCommandsToTheClientFirst) {
    // Made with new and handed to the frame; the test never deletes it.
    auto* client = new TTestWindow();
    TFrameWindow frame(nullptr, "Frame", client);
    // The class name set before Create is what GetClassName reports afterwards.
    frame.SetClassName("Merrowind Quillan");
    ASSERT_TRUE(frame.Create());
    EXPECT_TRUE(client->IsWindow());
    // The client becomes the central widget of the frame's QMainWindow.
    EXPECT_EQ(frame.GetMainWindowWidget()->centralWidget(), client->GetWidget());
    EXPECT_EQ(GetClassName(frame.GetHandle()), "Merrowind Quillan");
    // The frame has no entry for 100, so the logged command comes from the client.
    frame.SendMessage(WM_COMMAND, MAKEWPARAM(100, 0), 0);
    EXPECT_EQ(client->Log.back(), "cmd 100");
    TCommandEnabler enabler(100);
    frame.EvCommandEnable(enabler);
    // The enabler query reaches the client's entry as well.
    EXPECT_TRUE(enabler.GetHandled());
    // The frame closes only when its client can.
    client->AllowClose = false;
    frame.SendMessage(WM_CLOSE);
    EXPECT_TRUE(frame.IsWindow());
    client->AllowClose = true;
    frame.SendMessage(WM_CLOSE);
    EXPECT_FALSE(frame.IsWindow());
}

TEST(TWindow, TheCloseBoxAsksTheWindow) {
    TTestWindow window;
    ASSERT_TRUE(window.Create());
    window.ShowWindow(SW_SHOW);
    window.AllowClose = false;
    // Closing the Qt widget goes through CanClose: refused, the handle stays.
    window.GetWidget()->close();
    EXPECT_TRUE(window.IsWindow());
    window.AllowClose = true;
    window.GetWidget()->close();
    // Allowed, the close destroys the handle.
    EXPECT_FALSE(window.IsWindow());
}

TEST(TWindow, TimersReachEvTimer) {
    TTestWindow window;
    ASSERT_TRUE(window.Create());
    // SetTimer answers with the id it was given.
    EXPECT_EQ(window.SetTimer(4, 1), 4u);
    // Log is never empty here, since Create logged "setup", so back() is valid while pumping.
    ASSERT_TRUE(testenv::PumpUntil([&] { return window.Log.back() == "timer 4"; }));
    EXPECT_TRUE(window.KillTimer(4));
}

TEST(TWindow, TextEnableShowBeforeAndAfterCreation) {
    TTestWindow parent;
    // Disabled and hidden before any handle exists; Create must carry both states onto the new
    // widget.
    auto* child = new TTestWindow(&parent, "child");
    child->EnableWindow(false);
    child->ShowWindow(SW_HIDE);
    ASSERT_TRUE(parent.Create());
    parent.ShowWindow(SW_SHOW);
    EXPECT_FALSE(child->IsWindowEnabled());
    EXPECT_FALSE(child->IsWindowVisible());
    // ShowWindow returns whether the window was visible before, false here.
    EXPECT_FALSE(child->ShowWindow(SW_SHOW));
    EXPECT_TRUE(child->IsWindowVisible());
    EXPECT_TRUE(child->EnableWindow(true));  // was disabled
    EXPECT_TRUE(IsWindowEnabled(child->GetHandle()));
    // SetCaption after creation reaches the handle's text.
    parent.SetCaption("Renamed");
    EXPECT_EQ(GetWindowText(parent.GetHandle()), "Renamed");
}

TEST(TApplication, PumpWaitingMessagesHandlesPostsAndStopsRunawayNesting) {
    TApplication app("Quillan");
    struct TNesting : TWindow {
        using TWindow::OnMessage;
        using TWindow::TWindow;
    } nesting(nullptr);
    ASSERT_TRUE(nesting.Create());
    // depth counts handlers running inside one another; handled counts every call.
    int depth = 0;
    int deepest = 0;
    int handled = 0;
    bool refused = false;
    // Each message posts the next and pumps from inside its handler.
    nesting.OnMessage(WM_USER + 7, [&](WPARAM, LPARAM) {
        ++depth;
        ++handled;
        deepest = std::max(deepest, depth);
        // Posting stops after 100, so the chain ends.
        if (handled < 100)
            nesting.PostMessage(WM_USER + 7);
        // A nested pump can refuse; refused records that at least one did.
        if (!app.PumpWaitingMessages())
            refused = true;
        --depth;
        return LRESULT(0);
    });
    nesting.PostMessage(WM_USER + 7);
    // The outermost pump still returns true, and despite the refusals all 100 posted messages are
    // handled.
    EXPECT_TRUE(app.PumpWaitingMessages());
    EXPECT_EQ(handled, 100);
    EXPECT_TRUE(refused);
    // Nesting went deeper than four levels but never past 40.
    EXPECT_GT(deepest, 4);
    EXPECT_LE(deepest, 40);
}

TEST(WaitForMessages, ReturnsOnceAMessageCameOrTheBoundRanOut) {
    struct TTarget : TWindow {
        using TWindow::OnMessage;
        using TWindow::TWindow;
    } target(nullptr);
    ASSERT_TRUE(target.Create());
    std::atomic<bool> handled{false};
    target.OnMessage(WM_USER + 9, [&](WPARAM, LPARAM) {
        handled = true;
        return LRESULT(0);
    });
    owl::WaitForMessages(20);  // nothing comes: back after the bound
    auto start = std::chrono::steady_clock::now();
    // Posts from another thread; the main thread's wait must wake for it.
    std::thread worker([&] { target.PostMessage(WM_USER + 9); });
    // Each wait is bounded at 60000; the loop ends once the handler has run.
    while (!handled)
        owl::WaitForMessages(60000);
    worker.join();
    // Finishing under 30 seconds shows the post woke the wait rather than the bound running out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
