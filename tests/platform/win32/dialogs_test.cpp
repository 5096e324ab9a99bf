/*
 * Exercises the message box and help request entry points as the program's own dialogs call them.
 * A MessageBoxRecorder takes over the message box hook for its lifetime. It records each call's
 * text, caption and type, and it answers from a queue of answers before falling back to the answer
 * it was built with. An inner recorder hands the hook back to the outer one when it ends. With no
 * hook, a box answers its default button. WinHelp is checked for failing on a missing file or
 * topic, for answering at once from a worker thread, and for reporting to a WinHelpRecorder.
 */
#include "platform/win32/help_viewer.h"
#include "platform/win32/messages.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/winhelp.h"
#include "tests/support/test_env.h"
#include "tests/support/ui_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

using namespace win32;

TEST(MessageBox, TheHookRecordsAndAnswersFromAnyThread) {
    // IDYES is the fallback answer; the queued IDNO is used up by the first call, so the worker's
    // call gets IDYES.
    MessageBoxRecorder boxes(IDYES);
    boxes.QueueAnswer(IDNO);
    EXPECT_EQ(MessageBox(0, "Delete it?", "Quillan for Win95", MB_YESNO), IDNO);
    int fromWorker = 0;
    // The worker's call reaches the same recorder, and join() makes fromWorker readable without a
    // race.
    std::thread worker([&] { fromWorker = MessageBox(0, "Again?", "Caption", MB_YESNO); });
    worker.join();
    EXPECT_EQ(fromWorker, IDYES);
    auto calls = boxes.Calls();
    // Calls from both threads land in one list, in the order they were made.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "Delete it?");
    EXPECT_EQ(calls[0].caption, "Quillan for Win95");
    EXPECT_EQ(calls[0].type, MB_YESNO);
    EXPECT_EQ(calls[1].text, "Again?");
}

TEST(MessageBox, RecordersNestAndRestoreThePreviousHook) {
    MessageBoxRecorder outer(IDOK);
    {
        // Building inner takes the hook away from outer; its destruction at the end of the block
        // gives the hook back, so outer sees only the second call.
        MessageBoxRecorder inner(IDCANCEL);
        EXPECT_EQ(MessageBox(0, "inner", "", MB_OKCANCEL), IDCANCEL);
    }
    EXPECT_EQ(MessageBox(0, "outer", "", MB_OKCANCEL), IDOK);
    EXPECT_EQ(outer.Count(), 1u);
}

// The MB_DEFBUTTONn bits choose the answer, e.g. MB_YESNO|MB_DEFBUTTON2 gives the second button,
// IDNO; when they name a button the type lacks, the first button is used.
TEST(MessageBox, WithoutADisplayAnswersTheDefaultButton) {
    // The test main runs offscreen: no hook, no one to click.
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_OKCANCEL | MB_DEFBUTTON3, IDOK},  // no third button: the first
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageBox(0, "text", "caption", c.type), c.answer) << c.type;
}

// The refusing answer is Cancel where the box has one, otherwise No, and OK for a box that has
// only OK.
TEST(MessageBox, RefusingAnswers) {
    EXPECT_EQ(RefusingMessageBoxAnswer(MB_OK), IDOK);
    EXPECT_EQ(RefusingMessageBoxAnswer(MB_YESNO), IDNO);
    EXPECT_EQ(RefusingMessageBoxAnswer(MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(RefusingMessageBoxAnswer(MB_OKCANCEL), IDCANCEL);
}

TEST(WinHelp, FailsForAMissingFileOrTopicAndNeverBlocks) {
    std::string file = testenv::TempPath("quillan.help");
    EXPECT_FALSE(WinHelp(0, file, HELP_CONTEXT, 10));
    std::ofstream(file) << "help";
    // The text "help" has no marker, so the file does not parse and even the index request fails.
    EXPECT_FALSE(WinHelp(0, file, HELP_INDEX, 0)) << "no help file";
    std::ofstream(file) << "@topic 12 Twelve\n@field 1201 Password\nThe password.\n";
    EXPECT_TRUE(WinHelp(0, file, HELP_CONTEXTPOPUP, 1201));
    // Context 1202 is absent from the file, so the pop-up request fails.
    EXPECT_FALSE(WinHelp(0, file, HELP_CONTEXTPOPUP, 1202));
    // From another thread the answer comes at once; the pop-up follows on
    // the UI thread.
    BOOL fromWorker = FALSE;
    std::thread worker([&] { fromWorker = WinHelp(0, file, HELP_CONTEXT, 12); });
    worker.join();
    EXPECT_TRUE(fromWorker);
    // The worker only got its answer; the window appears once the UI loop runs, which PumpUntil
    // does.
    EXPECT_TRUE(testenv::PumpUntil([] { return HelpWindow() != nullptr; }));
    // HELP_QUIT succeeds even with a path that does not exist, and it closes the window.
    EXPECT_TRUE(WinHelp(0, "/nowhere/x.help", HELP_QUIT, 0));
    EXPECT_EQ(HelpWindow(), nullptr);
}

TEST(WinHelp, TheRecorderSeesEveryRequest) {
    // WinHelp returns the recorder's answer, FALSE here, as the next line checks.
    WinHelpRecorder help(FALSE);
    EXPECT_FALSE(WinHelp(42, "Quillan.hlp", HELP_INDEX, 0));
    std::thread worker([] { WinHelp(0, "Quillan.hlp", HELP_CONTEXTPOPUP, 77); });
    worker.join();
    auto calls = help.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // The window, command and data come back exactly as they were passed.
    EXPECT_EQ(calls[0].window, 42u);
    EXPECT_EQ(calls[0].command, HELP_INDEX);
    EXPECT_EQ(calls[1].data, 77u);
}

}  // namespace
