/*
 * Round-trip tests for every job-action kind through the registry-backed test fixture: each
 * TKindCase says how to change a kind's stored fields, how to list them as text, and what
 * description to expect. Each test builds actions with CreateJobAction, changes them, then saves,
 * loads, clones or deletes them. It compares the field lists, the status values and the stored
 * registry values. SetUp fixes the clock and time zone so descriptions that print times come out
 * the same on every run. Child actions of groups, password enciphering, text storage, older record
 * layouts and the Run External Program key binding each get their own test.
 */
#include "actions/ftp/delete_file.h"
#include "actions/ftp/download_file.h"
#include "actions/ftp/dropbox.h"
#include "actions/ftp/group.h"
#include "actions/ftp/make_directory.h"
#include "actions/ftp/remove_directory.h"
#include "actions/ftp/rename_file.h"
#include "actions/ftp/sync.h"
#include "actions/ftp/upload_file.h"
#include "actions/local/antivirus.h"
#include "actions/local/close_program.h"
#include "actions/local/comic_wallpaper.h"
#include "actions/local/compress_file.h"
#include "actions/local/decompress_file.h"
#include "actions/local/email.h"
#include "actions/local/linkbot.h"
#include "actions/local/log_entry.h"
#include "actions/local/popup_message.h"
#include "actions/local/run_job.h"
#include "actions/local/run_program.h"
#include "actions/local/user_variable.h"
#include "actions/local/weather_map.h"
#include "actions/net/connect.h"
#include "actions/net/cserve_check.h"
#include "actions/net/disconnect.h"
#include "actions/net/pop3_check.h"
#include "actions/net/telnet_command.h"
#include "actions/net/telnet_group.h"
#include "actions/net/time_sync.h"
#include "engine/action_type.h"
#include "engine/crypt.h"
#include "engine/report.h"
#include "platform/bcl/time.h"
#include "tests/engine/action_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TFields = std::vector<std::string>;

// One kind: how to change every stored field, how to list them, and the
// description after the change.
struct TKindCase {
    // The type code that CreateJobAction takes; KindCases lists it in ascending order because
    // TheCasesCoverEveryKind compares the whole sequence.
    short Type;
    // Sets every field that Fields lists to a value that differs from the factory default;
    // SaveAndLoadKeepEveryField fails for any field it leaves unchanged.
    std::function<void(TJobAction&)> Change;
    // Returns the fields as text, in a fixed order and count, so the lists taken before and after
    // a change can be compared index by index.
    std::function<TFields(TJobAction&)> Fields;
    // The exact GetDescription text after Change, as read back from a loaded copy.
    std::string Description;
};

// A reference dynamic_cast throws std::bad_cast when the action is of another kind, so a case
// paired with the wrong type fails instead of reading the wrong object.
template <class Kind>
Kind& As(TJobAction& action) {
    return dynamic_cast<Kind&>(action);
}

// Turns numeric fields into decimal text so they fit in the same TFields list as the string
// fields.
std::string N(long long value) {
    return std::to_string(value);
}

// A 1000-character password; in PasswordsAreStoredEnciphered it is stored as 1008 bytes.
const std::string LongPassword(1000, 'p');
constexpr std::time_t Moment = 1772874303;  // 7 March 2026, 09:05:03 UTC

// Built fresh on each call, so a test that changes actions never changes the table other tests
// see. Types 8 and 29 have no entry because CreateJobAction makes no action for them.
std::vector<TKindCase> KindCases() {
    return {
        {1,
         [](TJobAction& a) {
             // DefUsername and DefPassword are set to 0 because their factory value is 1, as
             // MissingValuesReadAsEachKindSays shows for DefUsername.
             auto& k = As<TJobAction_NetConnect>(a);
             k.Method = 2;
             k.Entry = "Provider";
             k.Username = "dialer";
             k.Password = "s3cret";
             k.DefUsername = 0;
             k.DefPassword = 0;
             k.UseExisting = 1;
             k.OnlyExisting = 1;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_NetConnect>(a);
             return TFields{N(k.Method),      k.Entry,          k.Username,
                            k.Password,       N(k.DefUsername), N(k.DefPassword),
                            N(k.UseExisting), N(k.OnlyExisting)};
         },
         "Connect to Internet"},
        {2, [](TJobAction&) {}, [](TJobAction&) { return TFields{}; }, "Disconnect from Internet"},
        {3,
         [](TJobAction& a) {
             auto& k = As<TJobAction_TelnetSuper>(a);
             k.Hostname = "shell.example";
             k.CommandPrompt = "$ ";
             k.UsernamePrompt = "user:";
             k.Username = "me";
             k.UsernameFlag = 0;
             k.PasswordPrompt = "pass:";
             // The long password makes sure texts far longer than the other test values survive
             // the enciphered save and load.
             k.Password = LongPassword;
             k.PasswordFlag = 0;
             k.ThirdPrompt = "term?";
             k.Third = "vt52";
             k.ThirdFlag = 1;
             k.ExitString = "logout";
             k.ExitFlag = 0;
             k.Port = 2323;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_TelnetSuper>(a);
             return TFields{k.Hostname,    k.CommandPrompt,   k.UsernamePrompt,
                            k.Username,    N(k.UsernameFlag), k.PasswordPrompt,
                            k.Password,    N(k.PasswordFlag), k.ThirdPrompt,
                            k.Third,       N(k.ThirdFlag),    k.ExitString,
                            N(k.ExitFlag), N(k.Port)};
         },
         "Telnet Group [shell.example]"},
        {4, [](TJobAction& a) { As<TJobAction_TelnetCommand>(a).Command = "ls -l $1 "; },
         [](TJobAction& a) { return TFields{As<TJobAction_TelnetCommand>(a).Command}; },
         "Telnet Command [ls -l $1 ]"},
        {5,
         [](TJobAction& a) {
             auto& k = As<TJobAction_POP3CheckMail>(a);
             k.Hostname = "pop.example";
             k.Username = "reader";
             k.Password = "7chars!";
             k.Port = 995;
             k.Messages = 12;
             k.WaveFile = "/sounds/mail.wav";
             k.Notify = 1;
             // RunJobId is one of the fields a clone resets to 0; see the case 5 adjustment in
             // CopiesTakeTheFieldsTheirKindCopies.
             k.RunJobId = 0x1234;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_POP3CheckMail>(a);
             return TFields{k.Hostname,    k.Username, k.Password,  N(k.Port),
                            N(k.Messages), k.WaveFile, N(k.Notify), N(k.RunJobId)};
         },
         "Check Mailbox for Mail (POP3) [reader@pop.example] = 12 Messages"},
        {6,
         [](TJobAction& a) {
             auto& k = As<TJobAction_TimeSync>(a);
             k.Randomize = 1;
             k.Hostname = "time.example";
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_TimeSync>(a);
             // The description below has equal old and new times because the fixture clock returns
             // Moment and neither time is set here; with UTC that prints 09:05:03 twice and a 0
             // second adjustment.
             return TFields{N(k.Randomize), k.Hostname};
         },
         "Time Synchronization [New:09:05:03 - Old:09:05:03 = 0 Seconds Adjustment]"},
        {7,
         [](TJobAction& a) {
             auto& k = As<TJobAction_SndRcvEmail>(a);
             k.Path = "/usr/bin/mailer";
             k.Parameters = "--check";
             k.Version = 3;
             k.NewMail = 1;
             k.LeaveOpen = 1;
             k.RunIfOpen = 1;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_SndRcvEmail>(a);
             return TFields{k.Path,       k.Parameters,   N(k.Version),
                            N(k.NewMail), N(k.LeaveOpen), N(k.RunIfOpen)};
         },
         "Send/Receive Email (POP3) *** NEW MAIL *** [/usr/bin/mailer --check]"},
        {9, [](TJobAction& a) { As<TJobAction_RunJob>(a).RunJobId = -2; },
         [](TJobAction& a) { return TFields{N(As<TJobAction_RunJob>(a).RunJobId)}; },
         "Run Existing Job [Job Not Found]"},
        {10,
         [](TJobAction& a) {
             auto& k = As<TJobAction_RunProgram>(a);
             // RunProgram is reached only through setters and getters, unlike the kinds with
             // public fields; SetWait and SetMode go into the stored Flags and Mode values.
             k.SetCmdLine("-q");
             k.SetProgram("/usr/bin/pack");
             k.SetStartupDir("$P");
             k.SetWait(true);
             k.SetMode(4);
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_RunProgram>(a);
             return TFields{k.GetCmdLine(), k.GetProgram(), k.GetStartupDir(), N(k.GetWait()),
                            N(k.GetMode())};
         },
         "Run External Program [/usr/bin/pack -q($P)]"},
        {11,
         [](TJobAction& a) {
             auto& k = As<TJobAction_Linkbot>(a);
             k.ExeFile = "/opt/checker";
             k.ConfigFile = "/data/site.bot";
             k.ProgramOpt = 2;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_Linkbot>(a);
             return TFields{k.ExeFile, k.ConfigFile, N(k.ProgramOpt)};
         },
         "Linkbot URL Analysis [/opt/checker -2 /data/site.bot]"},
        {12, [](TJobAction&) {}, [](TJobAction&) { return TFields{}; }, "Download FTP Drop-Box"},
        {13,
         [](TJobAction& a) {
             auto& k = As<TJobAction_CompressFile>(a);
             k.Source = "/data/*.txt";
             k.Destination = "/backup/notes.zip";
             k.Mode = 2;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_CompressFile>(a);
             return TFields{k.Source, k.Destination, N(k.Mode)};
         },
         "Compress File [/data/*.txt --> /backup/notes.zip]"},
        {14,
         [](TJobAction& a) {
             auto& k = As<TJobAction_DecompressFile>(a);
             k.Source = "/backup/notes.zip";
             k.Destination = "/restore/*.*";
             k.Mode = 2;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_DecompressFile>(a);
             return TFields{k.Source, k.Destination, N(k.Mode)};
         },
         "Decompress File [/backup/notes.zip --> /restore/*.*]"},
        {15,
         [](TJobAction& a) {
             auto& k = As<TJobAction_FTPSuper>(a);
             k.Hostname = "ftp.example";
             k.Username = "anonymous";
             k.Password = "12345678";
             // A negative port checks that signed numbers survive the save and load.
             k.Port = -1;
             k.Account = "acct";
             k.ProxyHost = "proxy.example";
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_FTPSuper>(a);
             return TFields{k.Hostname, k.Username, k.Password, N(k.Port), k.Account, k.ProxyHost};
         },
         "FTP Group [anonymous@ftp.example]"},
        {16,
         [](TJobAction& a) {
             auto& k = As<TJobAction_FTPRenameFile>(a);
             k.OldFilename = "a.txt";
             k.NewFilename = "b.txt";
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_FTPRenameFile>(a);
             return TFields{k.OldFilename, k.NewFilename};
         },
         "FTP Rename File [a.txt-->b.txt]"},
        {17,
         [](TJobAction& a) {
             auto& k = As<TJobAction_FTPDownloadFile>(a);
             k.FromFilename = "/pub/file.tgz";
             k.ToFilename = "file.tgz";
             k.RemoveFails = 0;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_FTPDownloadFile>(a);
             return TFields{k.FromFilename, k.ToFilename, N(k.RemoveFails)};
         },
         "FTP Download File [/pub/file.tgz-->file.tgz]"},
        {18,
         [](TJobAction& a) {
             auto& k = As<TJobAction_FTPUploadFile>(a);
             k.FromFilename = "local.txt";
             k.ToFilename = "incoming/remote.txt";
             k.RemoveFails = 0;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_FTPUploadFile>(a);
             return TFields{k.FromFilename, k.ToFilename, N(k.RemoveFails)};
         },
         "FTP Upload File [local.txt-->incoming/remote.txt]"},
        {19, [](TJobAction& a) { As<TJobAction_FTPDeleteFile>(a).Filename = "old.log"; },
         [](TJobAction& a) { return TFields{As<TJobAction_FTPDeleteFile>(a).Filename}; },
         "FTP Delete File [old.log]"},
        {20, [](TJobAction& a) { As<TJobAction_FTPMakeDir>(a).Dirname = "new"; },
         [](TJobAction& a) { return TFields{As<TJobAction_FTPMakeDir>(a).Dirname}; },
         "FTP Make Directory [new]"},
        {21, [](TJobAction& a) { As<TJobAction_FTPRemoveDir>(a).Dirname = "gone"; },
         [](TJobAction& a) { return TFields{As<TJobAction_FTPRemoveDir>(a).Dirname}; },
         "FTP Remove Directory [gone]"},
        {22,
         [](TJobAction& a) {
             auto& k = As<TJobAction_CServeCheckMail>(a);
             k.Hostname = "gateway.example";
             k.Username = "70000,1";
             k.Password = "pw";
             k.Port = 2300;
             // A negative message count is stored and shown in the description as it is: "= -3
             // Messages".
             k.Messages = -3;
             k.WaveFile = "ding.wav";
             k.Notify = 1;
             k.RunJobId = 77;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_CServeCheckMail>(a);
             return TFields{k.Hostname,    k.Username, k.Password,  N(k.Port),
                            N(k.Messages), k.WaveFile, N(k.Notify), N(k.RunJobId)};
         },
         "Check CServe For Mail (Winsock) [gateway.example] = -3 Messages"},
        {23,
         [](TJobAction& a) {
             auto& k = As<TJobAction_FTPSyncDir>(a);
             k.RemoteDirname = "/pub";
             k.LocalDirname = "/mirror";
             // 0x3C sets bits 0x04 and 0x08, which SyncDirDescriptionShowsItsDirections shows give
             // "U" and "D", hence "UD" in the description below.
             k.SyncType = 0x3C;
             k.RunDownJobId = 5;
             k.RunUpJobId = 6;
             k.RemoveFails = 0;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_FTPSyncDir>(a);
             return TFields{k.RemoteDirname,   k.LocalDirname,  N(k.SyncType),
                            N(k.RunDownJobId), N(k.RunUpJobId), N(k.RemoveFails)};
         },
         "FTP Synchronize Directory UD [/pub-->/mirror]"},
        {24, [](TJobAction& a) { As<TJobAction_LogEntry>(a).Message = "Backup done $D"; },
         [](TJobAction& a) { return TFields{As<TJobAction_LogEntry>(a).Message}; },
         "Log File Entry [Backup done $D]"},
        {25, [](TJobAction& a) { As<TJobAction_PopupMessage>(a).Message = "Hello"; },
         [](TJobAction& a) { return TFields{As<TJobAction_PopupMessage>(a).Message}; },
         "Popup Message [Hello]"},
        {26,
         [](TJobAction& a) {
             auto& k = As<TJobAction_WeatherMap>(a);
             k.URL = "/images/sat/ussat_756x484.gif";
             // A negative value checks that the signed LastUpdate survives the save and load; the
             // description of this kind does not depend on it.
             k.LastUpdate = -7;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_WeatherMap>(a);
             return TFields{k.URL, N(k.LastUpdate)};
         },
         "The Weather Channel Wallpaper"},
        {27,
         [](TJobAction& a) {
             auto& k = As<TJobAction_ComicWallpaper>(a);
             k.URL = "/comics/strip/index.html";
             k.Host = "comics.example";
             k.Tag = "<!-- Daily Strip";
             k.Random = 1;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_ComicWallpaper>(a);
             return TFields{k.URL, k.Host, k.Tag, N(k.Random)};
         },
         "Comic-Strip Wallpaper"},
        {28,
         [](TJobAction& a) {
             auto& k = As<TJobAction_SetUserVariable>(a);
             k.Value = "$D-$T";
             k.Num = 7;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_SetUserVariable>(a);
             return TFields{k.Value, N(k.Num)};
         },
         "Set User Variable [User Variable #7 = '$D-$T']"},
        {30, [](TJobAction&) {}, [](TJobAction&) { return TFields{}; }, "Close Quillan Program"},
        {31,
         [](TJobAction& a) {
             auto& k = As<TJobAction_CloseProgram>(a);
             k.Window = "Untitled - Editor";
             k.Class = "Editor";
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_CloseProgram>(a);
             return TFields{k.Window, k.Class};
         },
         "Close Program [Untitled - Editor]-[Editor]"},
        {32,
         [](TJobAction& a) {
             auto& k = As<TJobAction_AntiVirusUpdate>(a);
             k.LastVersion = 310;
             k.Name = "Scanner";
             k.URL = "/updates/latest.zip";
             k.CommandLine = "install.sh";
             // LastUpdate is compared through Seconds(), so the listed field is the plain second
             // count.
             k.LastUpdate = bcl::TTime(123456789u);
             k.Download = 1;
             k.Install = 1;
         },
         [](TJobAction& a) {
             auto& k = As<TJobAction_AntiVirusUpdate>(a);
             return TFields{N(k.LastVersion),          k.Name,        k.URL,       k.CommandLine,
                            N(k.LastUpdate.Seconds()), N(k.Download), N(k.Install)};
         },
         "Anti-Virus Updater"},
    };
}

// Every test works under JobPath in the fixture's registry and uses id 0x40 unless it passes
// another one, so the action's key is JobPath + "\\40".
class KindsTest : public ActionRegistryTest {
protected:
    // The base SetUp runs first so the registry fixture exists before the clock and zone are
    // fixed.
    void SetUp() override {
        ActionRegistryTest::SetUp();
        // UTC plus a clock that always returns Moment make the Time Synchronization description
        // print the same times on every machine.
        bcl::SetTimeZone("UTC");
        bcl::SetClock([] { return Moment; });
    }
    // Clears the clock override and the zone so later tests see the real clock again.
    void TearDown() override {
        bcl::SetClock(nullptr);
        bcl::SetTimeZone("");
    }

    // The test goes on after a failed EXPECT_TRUE, so a later dereference of a null action would
    // crash that test; the type is printed to show which kind failed.
    std::unique_ptr<TJobAction> Make(short type, short id = 0x40) {
        std::unique_ptr<TJobAction> action = CreateJobAction(type, JobPath, id);
        EXPECT_TRUE(action) << type;
        return action;
    }
};

// Scans every type code from 1 to 32 and keeps those that CreateJobAction accepts. The table must
// match that list in the same order, and there must be 30 kinds, so a new kind or a removed one
// fails here.
TEST_F(KindsTest, TheCasesCoverEveryKind) {
    std::vector<short> types;
    for (const TKindCase& c : KindCases()) {
        types.push_back(c.Type);
    }
    std::vector<short> kinds;
    for (short type = 1; type <= 32; ++type) {
        if (CreateJobAction(type, JobPath, 1)) {
            kinds.push_back(type);
        }
    }
    EXPECT_EQ(types, kinds);
    EXPECT_EQ(kinds.size(), 30u);
}

// For each kind, changes every field and the base status values, saves, loads into a fresh action
// of the same kind and compares. It then deletes and checks that no key is left behind, even after
// both objects are destroyed.
TEST_F(KindsTest, SaveAndLoadKeepEveryField) {
    for (const TKindCase& c : KindCases()) {
        SCOPED_TRACE(c.Type);
        std::unique_ptr<TJobAction> original = Make(c.Type);
        // Taken before Change so each changed field can be checked against its factory value.
        const TFields defaults = c.Fields(*original);
        c.Change(*original);
        // Status and LastRunStatus belong to the base action, so every kind must store them along
        // with its own fields.
        original->Status = "Last run: fine...";
        original->LastRunStatus = 2;
        const TFields changed = c.Fields(*original);
        // Kinds with no fields (2, 12 and 30) skip the per-field check; defaults and changed have
        // the same size because Fields lists a fixed set.
        if (!changed.empty()) {
            for (size_t i = 0; i < changed.size(); ++i) {
                EXPECT_NE(changed[i], defaults[i]) << "field " << i << " is not changed";
            }
        }
        // Writes the key JobPath + "\\40", which the fresh action then reads.
        original->SaveToRegistry(JobPath);

        std::unique_ptr<TJobAction> loaded = Make(c.Type);
        loaded->LoadFromRegistry(JobPath);
        EXPECT_EQ(c.Fields(*loaded), changed);
        EXPECT_EQ(loaded->GetStatusText(), "Last run: fine...");
        EXPECT_EQ(loaded->GetLastRunStatus(), 2);
        // The description is taken from the loaded action, so it checks that the fields it is
        // built from were also read back.
        EXPECT_EQ(loaded->GetDescription(), c.Description);

        // Deleting through the original must remove the whole key, whatever was written to it.
        original->DeleteFromRegistry(JobPath);
        EXPECT_FALSE(KeyExists(JobPath + "\\40"));
        // Both objects are destroyed before the last check because an action can write to its key
        // when it is destroyed, as the Run External Program tests show; none may recreate the
        // deleted key.
        original.reset();
        loaded.reset();
        EXPECT_EQ(SubkeyNames(JobPath), std::vector<std::string>{});
    }
}

// Telnet Group (3) with Telnet Command children and FTP Group (15) with FTP Download File
// children. Each group gets three children with ids 9, 2 and 5. After a save and load they must
// come back in that order, which is not sorted order, with their kind, status and fields.
TEST_F(KindsTest, GroupsKeepTheirChildrenThroughSaveLoadAndDelete) {
    for (const auto& [groupType, childType] : {std::pair<short, short>{3, 4}, {15, 17}}) {
        SCOPED_TRACE(groupType);
        std::unique_ptr<TJobAction> group = Make(groupType, 0x80);
        const std::string groupPath = JobPath + "\\80";
        const TKindCase* childCase = nullptr;
        // The table is kept in a named vector because childCase points into it, and the pointer
        // must stay valid for the whole loop body.
        const std::vector<TKindCase> cases = KindCases();
        for (const TKindCase& c : cases) {
            if (c.Type == childType) {
                childCase = &c;
            }
        }
        // The children are created under the group's own key path, JobPath + "\\80", and handed
        // over to the group by AddChild.
        for (short id : {9, 2, 5}) {
            std::unique_ptr<TJobAction> child = CreateJobAction(childType, groupPath, id);
            childCase->Change(*child);
            child->Status = "child " + std::to_string(id);
            group->AddChild(std::move(child));
        }
        group->SaveToRegistry(JobPath);

        std::unique_ptr<TJobAction> loaded = Make(groupType, 0x80);
        loaded->LoadFromRegistry(JobPath);
        // ASSERT stops this pass before the loop below would index past a shorter Children list.
        ASSERT_EQ(loaded->Children.size(), 3u);
        const short ids[] = {9, 2, 5};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(loaded->Children[i]->GetId(), ids[i]);
            EXPECT_EQ(loaded->Children[i]->GetType(), childType);
            EXPECT_EQ(loaded->Children[i]->GetStatusText(), "child " + std::to_string(ids[i]));
            // Compares with the group that was saved, whose children still hold the changed
            // values.
            EXPECT_EQ(childCase->Fields(*loaded->Children[i]),
                      childCase->Fields(*group->Children[i]));
        }
        // Deleting the loaded group must take the group key, and the child keys inside it, away.
        loaded->DeleteFromRegistry(JobPath);
        EXPECT_FALSE(KeyExists(groupPath));
    }
}

// A clone keeps the concrete kind and the id 0x40, and most kinds copy every listed field. The
// switch sets out the kinds whose clones differ from the original.
TEST_F(KindsTest, CopiesTakeTheFieldsTheirKindCopies) {
    for (const TKindCase& c : KindCases()) {
        SCOPED_TRACE(c.Type);
        std::unique_ptr<TJobAction> original = Make(c.Type);
        c.Change(*original);
        // The copy is never saved here, so only its in-memory fields are compared.
        std::unique_ptr<TJobAction> copy = CloneJobAction(*original);
        ASSERT_TRUE(copy);
        EXPECT_EQ(typeid(*copy), typeid(*original));
        EXPECT_EQ(copy->GetId(), 0x40);
        TFields expected = c.Fields(*original);
        // Case 5 resets RunJobId, the last listed field, to 0; case 9's only field, RunJobId,
        // becomes 0; and case 32 keeps only the base part, so its fields equal those of a freshly
        // made action.
        switch (c.Type) {
            case 5:
                expected.back() = "0";  // a copied mail check runs no follow-up job
                break;
            case 9:
                expected = {"0"};
                break;
            case 32:
                expected = c.Fields(*Make(32));  // only the base part is copied
                break;
            default:
                break;
        }
        EXPECT_EQ(c.Fields(*copy), expected);
    }
}

// Time Synchronization clones drop OldTime and NewTime, POP3 clones keep PreviousMessages, and FTP
// Synchronize Directory clones start with no LocalNames.
TEST_F(KindsTest, CopiesOfTheTimedKindsTakeTheTimeOfCopying) {
    std::unique_ptr<TJobAction> time = Make(6);
    auto& sync = As<TJobAction_TimeSync>(*time);
    // With UTC, 1000 seconds prints as 00:16:40 and 1090 as 00:18:10; the difference, 1090 - 1000,
    // is the "90 Seconds Adjustment" in the description below.
    sync.OldTime = bcl::TTime(1000u);
    sync.NewTime = bcl::TTime(1090u);
    EXPECT_EQ(time->GetDescription(),
              "Time Synchronization [New:00:18:10 - Old:00:16:40 = 90 Seconds Adjustment]");
    auto copy = CloneJobAction(*time);
    // TTime() is the default value, so the copy holds no times from the source.
    EXPECT_EQ(As<TJobAction_TimeSync>(*copy).OldTime, bcl::TTime());
    EXPECT_EQ(As<TJobAction_TimeSync>(*copy).NewTime, bcl::TTime());

    std::unique_ptr<TJobAction> pop3 = Make(5);
    As<TJobAction_POP3CheckMail>(*pop3).PreviousMessages = 4;
    // PreviousMessages is not one of the fields in KindCases, so it is checked here on its own.
    EXPECT_EQ(As<TJobAction_POP3CheckMail>(*CloneJobAction(*pop3)).PreviousMessages, 4);

    std::unique_ptr<TJobAction> syncDir = Make(23);
    As<TJobAction_FTPSyncDir>(*syncDir).LocalNames = {"a", "b"};
    EXPECT_TRUE(As<TJobAction_FTPSyncDir>(*CloneJobAction(*syncDir)).LocalNames.empty());
}

// Each kind with a password stores it as REG_BINARY in the value "Password". The length is rounded
// up past the next multiple of 8, and DecryptText must give back the same text.
TEST_F(KindsTest, PasswordsAreStoredEnciphered) {
    const struct {
        short Type;
        std::function<void(TJobAction&, const std::string&)> Set;
    } cases[] = {
        {1, [](TJobAction& a, const std::string& p) { As<TJobAction_NetConnect>(a).Password = p; }},
        {3,
         [](TJobAction& a, const std::string& p) { As<TJobAction_TelnetSuper>(a).Password = p; }},
        {5,
         [](TJobAction& a, const std::string& p) { As<TJobAction_POP3CheckMail>(a).Password = p; }},
        {15, [](TJobAction& a, const std::string& p) { As<TJobAction_FTPSuper>(a).Password = p; }},
        {22, [](TJobAction& a,
                const std::string& p) { As<TJobAction_CServeCheckMail>(a).Password = p; }},
    };
    // Stored sizes grow in steps of 8 and are always greater than the text length: 0 and 7
    // characters take 8 bytes, 8 take 16, and 1000 take 1008.
    const struct {
        std::string Password;
        size_t Stored;
    } lengths[] = {{"", 8}, {"1234567", 8}, {"12345678", 16}, {LongPassword, 1008}};
    for (const auto& c : cases) {
        for (const auto& l : lengths) {
            // The trace names both the kind and the password length, so a failure shows which of
            // the twenty combinations broke.
            SCOPED_TRACE(std::to_string(c.Type) + "/" + std::to_string(l.Password.size()));
            std::unique_ptr<TJobAction> action = Make(c.Type);
            c.Set(*action, l.Password);
            action->SaveToRegistry(JobPath);
            const TStored stored = Value(JobPath + "\\40", "Password");
            EXPECT_EQ(stored.Type, win32::REG_BINARY);
            // ASSERT because DecryptText below would work on a buffer of the wrong size.
            ASSERT_EQ(stored.Data.size(), l.Stored);
            EXPECT_EQ(DecryptText(stored.Data), l.Password);
            if (!l.Password.empty()) {
                // The first seven characters must not appear in plain text in the stored bytes.
                EXPECT_EQ(stored.Text().find(l.Password.substr(0, 7)), std::string::npos);
            }
        }
    }
}

// A REG_SZ text is written with exactly as many bytes as the text has, so "Title" takes 5 bytes
// and no zero follows.
TEST_F(KindsTest, TextsAreStoredWithoutATerminatingZero) {
    std::unique_ptr<TJobAction> close = Make(31);
    As<TJobAction_CloseProgram>(*close).Window = "Title";
    close->SaveToRegistry(JobPath);
    const TStored window = Value(JobPath + "\\40", "Window");
    EXPECT_EQ(window.Type, win32::REG_SZ);
    // 5 bytes for the 5 letters of "Title".
    EXPECT_EQ(window.Data.size(), 5u);

    // A value stored with another type is replaced, even with the same bytes.
    Create(JobPath + "\\40")
        .SetValue("Window", win32::REG_BINARY, reinterpret_cast<const win32::BYTE*>("Title"), 5);
    // The value already holds the same 5 bytes but as REG_BINARY, so the save must rewrite it to
    // put the type back to REG_SZ.
    close->SaveToRegistry(JobPath);
    EXPECT_EQ(Value(JobPath + "\\40", "Window").Type, win32::REG_SZ);

    // A text stored with its zero by another writer reads up to the zero.
    Create(JobPath + "\\40")
        .SetValue("Class", win32::REG_SZ, reinterpret_cast<const win32::BYTE*>("Cls\0junk"), 8);
    std::unique_ptr<TJobAction> loaded = Make(31);
    loaded->LoadFromRegistry(JobPath);
    // The value holds 8 bytes with a zero after "Cls"; reading stops at the zero, so the bytes
    // after it are dropped.
    EXPECT_EQ(As<TJobAction_CloseProgram>(*loaded).Class, "Cls");
}

TEST_F(KindsTest, MissingValuesReadAsEachKindSays) {
    // Records with nothing but the base values.
    for (short type : {1, 5, 7, 23, 31, 32, 3}) {
        // Only the Type value is written, so each kind loads with all of its own values missing;
        // FormatKeyPath gives the key that an action with id equal to type would use.
        owl::TRegKey key = Create(FormatKeyPath(JobPath, type));
        key.SetValue("Type", static_cast<win32::DWORD>(type));
    }
    auto load = [&](short type) {
        // The id is set to the type so the action reads the key FormatKeyPath made for that type.
        std::unique_ptr<TJobAction> action = Make(type, type);
        action->LoadFromRegistry(JobPath);
        return action;
    };
    // Most kinds keep their factory values.
    EXPECT_EQ(As<TJobAction_POP3CheckMail>(*load(5)).Port, 110);
    EXPECT_EQ(As<TJobAction_TelnetSuper>(*load(3)).ExitString, "exit");
    EXPECT_EQ(As<TJobAction_NetConnect>(*load(1)).DefUsername, 1);
    EXPECT_EQ(As<TJobAction_SndRcvEmail>(*load(7)).Version, 1);
    // The directory synchronisation reads them as "" or 0.
    auto sync = load(23);
    // Unlike most kinds, this one does not keep its factory values when values are missing; it
    // reads them as empty or zero.
    EXPECT_EQ(As<TJobAction_FTPSyncDir>(*sync).SyncType, 0);
    EXPECT_EQ(As<TJobAction_FTPSyncDir>(*sync).RemoveFails, 0);
    // The anti-virus updater as empty, zero and false.
    EXPECT_EQ(As<TJobAction_AntiVirusUpdate>(*load(32)).LastUpdate.Seconds(), 0u);
}

// Records written in older layouts are read by rules that depend on how many values they hold or
// on their version values, and a later save writes the current layout.
TEST_F(KindsTest, OlderLayoutsAreUpgradedOnLoad) {
    // Connect: OnlyExisting is read only from records of at least eight values.
    {
        // Id -64 as a 32-bit value prints as FFFFFFC0, the name of the key that Make(1, -64)
        // reads.
        owl::TRegKey key = Create(JobPath + "\\FFFFFFC0");
        key.SetValue("Type", 1);
        key.SetValue("Method", 2);
        key.SetValue("OnlyExisting", 1);
    }
    std::unique_ptr<TJobAction> connect = Make(1, -64);
    connect->LoadFromRegistry(JobPath);
    EXPECT_EQ(As<TJobAction_NetConnect>(*connect).Method, 2);
    // The record holds only three values, fewer than eight, so OnlyExisting is ignored even though
    // it is stored as 1.
    EXPECT_EQ(As<TJobAction_NetConnect>(*connect).OnlyExisting, 0);
    connect->SaveToRegistry(JobPath);
    std::unique_ptr<TJobAction> reloaded = Make(1, -64);
    // Preset to 0 before the load so the check below shows what the full record saved just above
    // holds.
    As<TJobAction_NetConnect>(*reloaded).OnlyExisting = 0;
    reloaded->LoadFromRegistry(JobPath);
    EXPECT_EQ(As<TJobAction_NetConnect>(*reloaded).OnlyExisting, 0);

    // Time synchronisation: Randomize only from records of the current layout.
    for (const auto& [minor, expected] : {std::pair<int, int>{16, 1}, {15, 0}}) {
        // Randomize is stored as 1 in both passes and preset to 1 on the object; with minor
        // version 15 the load still gives 0, so an older record does not keep the preset value.
        owl::TRegKey key = Create(JobPath + "\\80");
        key.SetValue("Type", 6);
        key.SetValue("MajorVersion", 1);
        key.SetValue("MinorVersion", static_cast<win32::DWORD>(minor));
        key.SetValue("Randomize", 1);
        std::unique_ptr<TJobAction> time = Make(6, 0x80);
        As<TJobAction_TimeSync>(*time).Randomize = 1;
        time->LoadFromRegistry(JobPath);
        EXPECT_EQ(As<TJobAction_TimeSync>(*time).Randomize, expected) << minor;
    }

    // Run External Program: the old "Wait" value becomes bit 0 of Flags.
    {
        owl::TRegKey key = Create(JobPath + "\\C0");
        key.SetValue("Type", 10);
        key.SetValue("Program", std::string("/bin/true"));
        // Flags 6 has bit 0 clear; the separate Wait value 1 sets that bit during the load.
        key.SetValue("Flags", 6);
        key.SetValue("Wait", 1);
    }
    std::unique_ptr<TJobAction> program = Make(10, 0xC0);
    program->LoadFromRegistry(JobPath);
    // GetWait reports bit 0 of Flags, which the old Wait value has just set.
    EXPECT_TRUE(As<TJobAction_RunProgram>(*program).GetWait());
    EXPECT_EQ(As<TJobAction_RunProgram>(*program).GetProgram(), "/bin/true");
    // The load itself removes the old Wait value from the key, before any save.
    EXPECT_FALSE(Value(JobPath + "\\C0", "Wait").Exists);
    program->SaveToRegistry(JobPath);
    // 6 with bit 0 set is 7.
    EXPECT_EQ(Value(JobPath + "\\C0", "Flags").Number(), 7u);
}

// A copy of a Run External Program action (Copy Job) writes into its own
// key only, and only once it is saved there.
TEST_F(KindsTest, ACopiedRunProgramWritesOnlyItsOwnKey) {
    // The copy is saved under another job path, so any write into the source key would show up as
    // a change to sourceKey.
    const std::string sourceKey = JobPath + "\\40";
    const std::string otherJob = JobPath + "Copy";
    std::unique_ptr<TJobAction> source = Make(10);
    auto& program = As<TJobAction_RunProgram>(*source);
    program.SetProgram("/usr/bin/original");
    program.SetMode(1);
    source->SaveToRegistry(JobPath);

    // A clone has no bound key until it is saved; its setters then change only memory.
    std::unique_ptr<TJobAction> copy = CloneJobAction(*source);
    auto& copied = As<TJobAction_RunProgram>(*copy);
    EXPECT_EQ(copied.GetBoundKeyPath(), "");
    EXPECT_EQ(copied.GetProgram(), "/usr/bin/original");
    copied.SetProgram("/usr/bin/copy");
    copied.SetCmdLine("--copy");
    // The source key still holds the original program after the copy's setters have run.
    EXPECT_EQ(Value(sourceKey, "Program").Text(), "/usr/bin/original");

    copy->SaveToRegistry(otherJob);
    // Saving binds the copy to the key it was saved into, the other job plus "\\40".
    EXPECT_EQ(copied.GetBoundKeyPath(), otherJob + "\\40");
    const std::string copyKey = otherJob + "\\40";
    EXPECT_EQ(Value(copyKey, "Program").Text(), "/usr/bin/copy");
    EXPECT_EQ(Value(copyKey, "CmdLine").Text(), "--copy");
    EXPECT_EQ(Value(copyKey, "Mode").Number(), 1u);  // every value, defaults included
    EXPECT_TRUE(Value(copyKey, "StartupDir").Exists);
    // Flags is 0 because the source never called SetWait, so bit 0 stays clear.
    EXPECT_EQ(Value(copyKey, "Flags").Number(), 0u);

    copied.SetStartupDir("/tmp");
    copy.reset();  // flushes what changed, into its own key
    // Destroying the copy writes the StartupDir it changed after the save into its bound key.
    EXPECT_EQ(Value(copyKey, "StartupDir").Text(), "/tmp");
    EXPECT_EQ(Value(sourceKey, "Program").Text(), "/usr/bin/original");
    // The source was saved with its default empty StartupDir, and the copy's "/tmp" must not reach
    // it.
    EXPECT_EQ(Value(sourceKey, "StartupDir").Text(), "");
    EXPECT_FALSE(Value(sourceKey, "CmdLine").Text() == "--copy");
}

// A change made after the save would be written when the action is destroyed, but the delete
// before that must stop any write, so no key is recreated.
TEST_F(KindsTest, ADeletedRunProgramWritesNothingBack) {
    std::unique_ptr<TJobAction> action = Make(10);
    As<TJobAction_RunProgram>(*action).SetProgram("/bin/ls");
    action->SaveToRegistry(JobPath);
    // Changed after the save so there is something to write back.
    As<TJobAction_RunProgram>(*action).SetCmdLine("-l");
    // Deleting removes the key before the destructor runs.
    action->DeleteFromRegistry(JobPath);
    action.reset();
    EXPECT_FALSE(KeyExists(JobPath + "\\40"));
    EXPECT_EQ(SubkeyNames(JobPath), std::vector<std::string>{});
}

// Bit 0x01 or 0x04 gives "U", bit 0x02 or 0x08 gives "D", and "-" takes the place of a missing
// direction; 0x30 sets neither, so it shows "--". The remote and local names follow in brackets.
TEST_F(KindsTest, SyncDirDescriptionShowsItsDirections) {
    const struct {
        unsigned short SyncType;
        const char* Description;
    } cases[] = {
        {0x00, "FTP Synchronize Directory -- [r-->l]"},
        {0x01, "FTP Synchronize Directory U- [r-->l]"},
        {0x04, "FTP Synchronize Directory U- [r-->l]"},
        {0x02, "FTP Synchronize Directory -D [r-->l]"},
        {0x08, "FTP Synchronize Directory -D [r-->l]"},
        {0x30, "FTP Synchronize Directory -- [r-->l]"},
        {0x0F, "FTP Synchronize Directory UD [r-->l]"},
    };
    std::unique_ptr<TJobAction> action = Make(23);
    auto& sync = As<TJobAction_FTPSyncDir>(*action);
    sync.RemoteDirname = "r";
    sync.LocalDirname = "l";
    for (const auto& c : cases) {
        // The same action is reused for every case; only SyncType changes between descriptions.
        sync.SyncType = c.SyncType;
        EXPECT_EQ(action->GetDescription(), c.Description) << c.SyncType;
    }
}

// Connect also serves as TNetConnectSettings for the job run, and POP3 and CServe mail checks
// serve as TMailCheckResult.
TEST_F(KindsTest, MailKindsAndConnectionServeTheJobRun) {
    std::unique_ptr<TJobAction> connect = Make(1, -64);
    auto* settings = dynamic_cast<TNetConnectSettings*>(connect.get());
    ASSERT_NE(settings, nullptr);
    const struct {
        short Method;
        unsigned short Mask;
    } masks[] = {{1, 1}, {2, 1}, {3, 2}, {4, 4}, {5, 0}, {0, 0}, {9, 0}};
    for (const auto& m : masks) {
        // Methods 1 and 2 give mask 1, 3 gives 2 and 4 gives 4; 5, 0 and the out-of-range 9 give
        // 0.
        As<TJobAction_NetConnect>(*connect).Method = m.Method;
        EXPECT_EQ(settings->GetConnectionMask(), m.Mask) << m.Method;
    }
    As<TJobAction_NetConnect>(*connect).Entry = "Provider";
    // The connection name is the Entry field.
    EXPECT_EQ(settings->GetConnectionName(), "Provider");
    settings->SetUseExisting(true);
    EXPECT_TRUE(settings->GetUseExisting());

    // A new mail-check action reports no messages, no notify and no wave file until a check has
    // run.
    for (short type : {5, 22}) {
        std::unique_ptr<TJobAction> mail = Make(type);
        auto* result = dynamic_cast<TMailCheckResult*>(mail.get());
        ASSERT_NE(result, nullptr) << type;
        EXPECT_EQ(result->GetMessages(), 0);
        EXPECT_FALSE(result->GetNotify());
        EXPECT_EQ(result->GetWaveFile(), "");
    }
}

}  // namespace
