/*
 * Tests of the main window's mail features: the menus that list e-mail programs and mailbox
 * counts, the command that opens a program and clears its new-mail mark, the tray mail icon with
 * its animation, and the new-mail notice. StoreJobs writes jobs to the registry before Start
 * builds the program, which loads them into JobList, and EmailAction then reaches the live actions
 * there. Message boxes are recorded and answered with IDOK, and TearDown clears the hooks and
 * pending notices the tests set.
 */
#include "actions/local/email.h"
#include "actions/net/cserve_check.h"
#include "actions/net/pop3_check.h"
#include "app/application.h"
#include "app/job_commands.h"
#include "app/main_client.h"
#include "app/main_frame.h"
#include "app/messages.h"
#include "app/program_commands.h"
#include "app/program_state.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/owl/mciwave.h"
#include "platform/owl/popupmenu.h"
#include "platform/owl/tray.h"
#include "platform/owl/treewind.h"
#include "platform/win32/msgbox.h"
#include "tests/engine/job_fakes.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace jobfakes;

// Each test starts with the three mail kinds registered and a mail program that can be launched.
class MailCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The ids 5, 22 and 7 must match the types StoreJobs gives its actions, so that loading
        // the stored jobs recreates these classes.
        RegisterFakeKinds();
        RegisterActionKind<TJobAction_POP3CheckMail>(5);
        RegisterActionKind<TJobAction_CServeCheckMail>(22);
        RegisterActionKind<TJobAction_SndRcvEmail>(7);
        // A script that only exits 0 is the program the e-mail actions launch, so opening one
        // succeeds; chmod makes it executable.
        std::ofstream(Program) << "#!/bin/sh\nexit 0\n";
        chmod(Program.c_str(), 0755);
    }
    void TearDown() override {
        // The program goes first. AnimateMailIcon may still hold a lambda that captures a finished
        // test's local vector, so it is cleared before another test can trigger it, and the
        // pending notices are zeroed so that no test starts with one.
        App.reset();
        AnimateMailIcon = nullptr;
        PendingReleaseNotice = PendingBetaNotice = PendingMessageNotice = 0;
    }

    // Job 0x100 "A": e-mail at 0x40 (new mail), a POP3 check at 0x80, e-mail
    // at 0xC0; job 0x200 "B": a CompuServe check at 0x40, e-mail at 0x80.
    void StoreJobs(bool newMail) {
        {
            TJob job(0x100);
            job.Description.Set("A");
            Email(job, 0x40, "mail1", newMail);
            auto* pop = AddAction<TJobAction_POP3CheckMail>(job, 5, 0x80);
            pop->Username = "ann";
            pop->Hostname = "pop.example";
            pop->Messages = 3;
            Email(job, 0xC0, "mail2", false);
            job.SaveToRegistry();
        }
        {
            TJob job(0x200);
            job.Description.Set("B");
            auto* cs = AddAction<TJobAction_CServeCheckMail>(job, 22, 0x40);
            cs->Hostname = "cs.example";
            Email(job, 0x80, "mail3", newMail);
            job.SaveToRegistry();
        }
    }
    void Email(TJob& job, short id, const std::string& parameters, bool newMail) {
        auto* email = AddAction<TJobAction_SndRcvEmail>(job, 7, id);
        email->Path = Program;
        email->Parameters = parameters;
        email->NewMail = newMail ? 1 : 0;
    }
    void Start() {
        App = std::make_unique<TQuillanApp>();
        App->InitInstance();
        Client = App->GetClient();
        Frame = App->GetFrame();
        ASSERT_NE(Client, nullptr);
    }
    // Looks in the loaded JobList, not the store. Returns null when the job or the action is
    // missing, or when the action is not an e-mail action.
    TJobAction_SndRcvEmail* EmailAction(short jobId, short actionId) {
        for (TJob* job : JobList)
            if (job->GetId() == jobId)
                for (auto& action : job->Actions)
                    if (action->GetId() == actionId)
                        return dynamic_cast<TJobAction_SndRcvEmail*>(action.get());
        return nullptr;
    }
    // Renders each item as its id, a space and its text, adding [x] when checked and (grey) when
    // greyed, e.g. 11001 followed by the program path and mail1 [x].
    static std::vector<std::string> Items(owl::TPopupMenu& menu) {
        std::vector<std::string> items;
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
            const int flags = menu.GetMenuState(i, owl::MF_BYPOSITION);
            std::string item = std::to_string(menu.GetMenuItemID(i)) + " " +
                               menu.GetMenuString(i, owl::MF_BYPOSITION);
            if (flags & owl::MF_CHECKED)
                item += " [x]";
            if (flags & owl::MF_GRAYED)
                item += " (grey)";
            items.push_back(item);
        }
        return items;
    }

    std::string Program = testenv::TempPath("mailer");
    std::unique_ptr<TQuillanApp> App;
    TQuillanDlgClient* Client = nullptr;
    TSDIDecFrame* Frame = nullptr;
    // Every message box is recorded and answered with IDOK, so Count and Calls show what the
    // commands put up.
    win32::MessageBoxRecorder Boxes{win32::IDOK};
};

TEST_F(MailCommandsTest, MenusListTheProgramsAndTheMailboxes) {
    StoreJobs(true);
    Start();
    // Built twice: the second build must give the same items, so a build replaces the menus'
    // contents rather than adding to them.
    for (int build = 0; build < 2; ++build) {
        EXPECT_EQ(Frame->BuildMailMenus(), 1);
        // Programs are numbered from 11001 in job order and then action order, and are checked
        // when flagged. The mail icon menu lists only the flagged ones, then an item 13000 with no
        // text, then one greyed 13001 line per mailbox.
        EXPECT_EQ(Items(Frame->EmailProgramsMenu),
                  (std::vector<std::string>{"11001 " + Program + " mail1 [x]",
                                            "11002 " + Program + " mail2",
                                            "11003 " + Program + " mail3 [x]"}));
        EXPECT_EQ(Items(Frame->MailIconMenu),
                  (std::vector<std::string>{
                      "11001 " + Program + " mail1 [x]", "11003 " + Program + " mail3 [x]",
                      "13000 ", "13001 ann@pop.example\t3 Messages (grey)",
                      "13001 cs.example\t0 Messages (grey)"}));
        // Each table entry packs the job id into the high 16 bits and the action id into the low
        // ones: job 0x100 with action 0x40 gives 0x01000040.
        EXPECT_EQ(EmailProgramTable,
                  (std::vector<std::uint32_t>{0x01000040, 0x010000C0, 0x02000080}));
    }
}

TEST_F(MailCommandsTest, ProgramCommandOpensTheProgramAndClearsItsMark) {
    StoreJobs(true);
    Start();
    owl::TTrayService& tray = owl::TTrayService::Get();
    EXPECT_TRUE(tray.IsPresent(TrayIdMail));
    Frame->BuildMailMenus();

    // Entry 3 is 0x02000080, job 0x200's action 0x80, so only that mark is cleared.
    Client->CmEmailProgram(3);  // job B's program
    EXPECT_EQ(EmailAction(0x200, 0x80)->NewMail, 0);
    EXPECT_EQ(EmailAction(0x100, 0x40)->NewMail, 1);
    {
        // Stored at once.
        TJob stored(0x200);
        stored.LoadFromRegistry();
        ASSERT_EQ(stored.Actions.size(), 2u);
        EXPECT_EQ(dynamic_cast<TJobAction_SndRcvEmail&>(*stored.Actions[1]).NewMail, 0);
    }
    // Still 1, because job A's action 0x40 keeps its mark.
    EXPECT_EQ(Frame->BuildMailMenus(), 1);

    // Entries, jobs and actions that are not there do nothing.
    for (int n : {0, 4, 30})
        Client->CmEmailProgram(n);
    // The table has entries 1 to 3, so 0, 4 and 30 above fall outside it. Entry 1 now names action
    // 0x55, which job 0x100 lacks, so mail1 keeps its mark.
    EmailProgramTable[0] = 0x01000055;
    Client->CmEmailProgram(1);
    EXPECT_EQ(EmailAction(0x100, 0x40)->NewMail, 1);

    // The tray's double click opens the first flagged program.
    Frame->EvTrayNotify(TrayIdMail, 0x0203);
    App->PumpWaitingMessages();
    EXPECT_EQ(EmailAction(0x100, 0x40)->NewMail, 0);
    // A POP3 count still waits.
    EXPECT_TRUE(tray.IsPresent(TrayIdMail));
    // The icon stays because the POP3 check still reports 3 messages, although no program is
    // flagged any more and the build returns 0.
    EXPECT_EQ(Frame->BuildMailMenus(), 0);
    EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(MailCommandsTest, ProgramThatCannotStartKeepsItsMark) {
    StoreJobs(true);
    Start();
    Frame->BuildMailMenus();
    EmailAction(0x100, 0x40)->Path = "/nonexistent/mailer";
    Client->CmEmailProgram(1);
    EXPECT_EQ(EmailAction(0x100, 0x40)->NewMail, 1);
    ASSERT_EQ(Boxes.Count(), 1u);
    // rfind at position 0 checks that the box text begins with this message.
    EXPECT_EQ(Boxes.Calls()[0].text.rfind("jaedread(87) Unable to execute", 0), 0u);
}

TEST_F(MailCommandsTest, NewMailShowsTheMailIconAndFlashesIt) {
    {
        TJob job(0x100);
        job.Description.Set("A");
        Email(job, 0x40, "mail1", false);
        job.SaveToRegistry();
    }
    Start();
    owl::TTrayService& tray = owl::TTrayService::Get();
    std::vector<bool> animation;
    AnimateMailIcon = [&](bool on) { animation.push_back(on); };
    EXPECT_FALSE(tray.IsPresent(TrayIdMail));
    // Each case gives the flash setting, the action's mark and the animation calls expected after
    // a refresh. With no new mail the icon is absent and AnimateMailIcon is not called; otherwise
    // it is called once with the flash setting.
    const struct {
        bool flash, newMail;
        std::vector<bool> animation;
    } cases[] = {{true, false, {}}, {true, true, {true}}, {false, true, {false}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.flash) + std::to_string(c.newMail));
        AppSettings().FlashMailIcon.Set(c.flash);
        EmailAction(0x100, 0x40)->NewMail = c.newMail;
        animation.clear();
        Client->RefreshJobTree();
        EXPECT_EQ(tray.IsPresent(TrayIdMail), c.newMail);
        EXPECT_EQ(animation, c.animation);
    }
    // The tree line of the action says so.
    owl::TTreeWindow* tree = Client->GetJobTree();
    ASSERT_EQ(tree->GetRootCount(), 1);
    bool marked = false;
    const owl::TTreeNode root = tree->GetRoot(0);
    for (int i = 0; i < root.GetChildCount(); ++i)
        marked |= root.GetChild(i).GetText().find("*** NEW MAIL ***") != std::string::npos;
    EXPECT_TRUE(marked);
}

// What a run's mail checks found new comes to the main window, which plays
// the sound and shows the box.
TEST_F(MailCommandsTest, NewMailNoticePlaysTheSoundAndShowsTheBox) {
    Start();
    std::vector<std::string> sounds;
    // The hook records the file and returns 0 instead of playing it, so a case's sound list is
    // exactly what NotifyNewMail asked for.
    owl::SetWavePlayHook([&](const std::string& file, std::chrono::milliseconds) {
        sounds.push_back(file);
        return 0;
    });
    // An empty wave name plays nothing, yet the box is still shown; a false box flag gives the
    // sound alone.
    const struct {
        std::string wave;
        bool box;
        std::vector<std::string> sounds;
        std::size_t boxes;
    } cases[] = {
        {"/new-mail.wav", true, {"/new-mail.wav"}, 1},
        {"", true, {}, 1},
        {"/ding.wav", false, {"/ding.wav"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wave + (c.box ? " box" : ""));
        sounds.clear();
        const std::size_t before = Boxes.Count();
        Client->NotifyNewMail(c.wave, c.box);
        EXPECT_EQ(sounds, c.sounds);
        ASSERT_EQ(Boxes.Count() - before, c.boxes);
        if (c.boxes == 0)
            continue;
        const auto box = Boxes.Calls().back();
        EXPECT_EQ(box.text, "You have new messages!");
        EXPECT_EQ(box.caption, "Quillan for Win95");
        EXPECT_EQ(box.owner, 0u);
        EXPECT_EQ(box.type, win32::MB_OK | win32::MB_ICONINFORMATION | win32::MB_SETFOREGROUND);
    }
    // Cleared because the hook captures this test's local vector.
    owl::SetWavePlayHook(nullptr);
}

}  // namespace
