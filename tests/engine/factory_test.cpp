/*
 * Checks the action-type table and the factory that builds job actions from a type code. The table
 * is indexed from 0 to ActionTypeCount and has blank rows for codes without a kind. Its closing
 * row has Category -1. CreateJobAction picks a concrete class by code. CloneJobAction copies an
 * action only when its Type matches the class it really is. FactoryTest fixes the clock and hands
 * out typed actions through MakeKind.
 */
#include "actions/ftp/download_file.h"
#include "actions/ftp/group.h"
#include "actions/ftp/sync.h"
#include "actions/local/antivirus.h"
#include "actions/local/email.h"
#include "actions/local/linkbot.h"
#include "actions/local/log_entry.h"
#include "actions/local/run_program.h"
#include "actions/local/weather_map.h"
#include "actions/net/connect.h"
#include "actions/net/cserve_check.h"
#include "actions/net/pop3_check.h"
#include "actions/net/telnet_group.h"
#include "actions/net/time_sync.h"
#include "engine/action_type.h"
#include "platform/bcl/time.h"
#include "tests/engine/action_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Each row holds a name, category, child category and run mask. Codes 8 and 29 are blank rows that
// keep later codes at their index. Groups 3 and 15 have child categories 3 and 4, the categories
// of Telnet Command and of the FTP file actions.
TEST(ActionTypeTable, RowsAsTheProgramKnowsThem) {
    const TActionType expected[] = {
        {"None", 0, 0, 0},
        {"Connect to Internet", 1, 0, 0},
        {"Disconnect from Internet", 1, 0, 0},
        {"Telnet Group", 2, 3, 1},
        {"Telnet Command", 3, 0, 1},
        {"Check Mailbox for Mail (POP3)", 2, 0, 1},
        {"Time Synchronization", 2, 0, 1},
        {"Send/Receive Email (POP3)", 2, 0, 7},
        {"", 0, 0, 0},
        {"Run Existing Job", 2, 0, 7},
        {"Run External Program", 2, 0, 7},
        {"Linkbot URL Analysis", 2, 0, 1},
        {"Download FTP Drop-Box", 2, 0, 1},
        {"Compress File", 2, 0, 7},
        {"Decompress File", 2, 0, 7},
        {"FTP Group", 2, 4, 1},
        {"FTP Rename File", 4, 0, 1},
        {"FTP Download File", 4, 0, 1},
        {"FTP Upload File", 4, 0, 1},
        {"FTP Delete File", 4, 0, 1},
        {"FTP Make Directory", 4, 0, 1},
        {"FTP Remove Directory", 4, 0, 1},
        {"Check CServe For Mail (Winsock)", 2, 0, 1},
        {"FTP Synchronize Directory", 4, 0, 1},
        {"Log File Entry", 2, 0, 7},
        {"Popup Message", 2, 0, 7},
        {"The Weather Channel Wallpaper", 2, 0, 1},
        {"Comic-Strip Wallpaper", 2, 0, 1},
        {"Set User Variable", 2, 0, 7},
        {"", 0, 0, 0},
        {"Close Quillan Program", 2, 0, 7},
        {"Close Program", 2, 0, 7},
        {"Anti-Virus Updater", 2, 0, 0},
        {"", -1, -1, 0},
    };
    // The loop includes ActionTypeCount, so the closing row is compared too; expected must
    // therefore have ActionTypeCount + 1 rows.
    for (short code = 0; code <= ActionTypeCount; ++code) {
        const TActionType& row = ActionTypeTable[code];
        EXPECT_STREQ(row.Name, expected[code].Name) << code;
        EXPECT_EQ(row.Category, expected[code].Category) << code;
        EXPECT_EQ(row.ChildCategory, expected[code].ChildCategory) << code;
        EXPECT_EQ(row.RunMask, expected[code].RunMask) << code;
    }
}

TEST(ActionTypeTable, AWalkStopsAtTheClosingRow) {
    int rows = 0;
    // The walk stops at the first negative Category and counts 33 rows, blanks included.
    for (const TActionType* row = ActionTypeTable; row->Category >= 0; ++row) {
        ++rows;
    }
    EXPECT_EQ(rows, 33);
    // Codes outside the table and the closing code 33 both give an empty name.
    EXPECT_EQ(ActionTypeName(-1), "");
    EXPECT_EQ(ActionTypeName(33), "");
    EXPECT_EQ(ActionTypeName(15), "FTP Group");
}

class FactoryTest : public ActionRegistryTest {
protected:
    void SetUp() override {
        ActionRegistryTest::SetUp();
        // A fixed clock makes any time read during the test repeatable; TearDown clears it again
        // with nullptr.
        bcl::SetClock([] { return std::time_t{1772874303}; });
    }
    void TearDown() override { bcl::SetClock(nullptr); }

    template <class Kind>
    std::unique_ptr<Kind> MakeKind(short type) {
        std::unique_ptr<TJobAction> action = CreateJobAction(type, JobPath, 0x40);
        Kind* kind = dynamic_cast<Kind*>(action.get());
        EXPECT_NE(kind, nullptr) << type;
        if (kind == nullptr) {
            return nullptr;
        }
        action.release();
        return std::unique_ptr<Kind>(kind);
    }
};

TEST_F(FactoryTest, CodesWithoutAKindGiveNothing) {
    // Blank rows 8 and 29, the closing code 33, negative codes and codes past the table all yield
    // no action.
    for (short type : {0, 8, 29, 33, -1, 100, 32767}) {
        EXPECT_FALSE(CreateJobAction(type, JobPath, 0x40)) << type;
    }
}

TEST_F(FactoryTest, EveryKindStartsWithTheBaseDefaults) {
    // Every code from 1 to 32 except the two blank ones creates an action with the given type and
    // id, status 1, "No errors..." and a description that starts with its row name. Only types 2
    // and 30 report no properties.
    for (short type = 1; type <= 32; ++type) {
        if (type == 8 || type == 29) {
            continue;
        }
        std::unique_ptr<TJobAction> action = CreateJobAction(type, JobPath, 0x1C0);
        ASSERT_TRUE(action) << type;
        EXPECT_EQ(action->GetType(), type);
        EXPECT_EQ(action->GetId(), 0x1C0);
        EXPECT_EQ(action->GetLastRunStatus(), 1) << type;
        EXPECT_EQ(action->GetStatusText(), "No errors...") << type;
        EXPECT_EQ(action->GetProgressValue(), 0) << type;
        EXPECT_FALSE(action->IsCancelRequested()) << type;
        EXPECT_TRUE(action->Children.empty()) << type;
        EXPECT_EQ(action->GetDescription().rfind(ActionTypeTable[type].Name, 0), 0u) << type;
        EXPECT_EQ(action->HasProperties(), type != 2 && type != 30) << type;
    }
    // Creating an action writes nothing until it is saved.
    EXPECT_FALSE(KeyExists(JobPath));
}

TEST_F(FactoryTest, KindsStartWithTheirOwnDefaults) {
    // Each MakeKind call also proves that the code maps to that class, e.g. 3 to the telnet group
    // and 15 to the FTP group.
    auto pop3 = MakeKind<TJobAction_POP3CheckMail>(5);
    EXPECT_EQ(pop3->Port, 110);
    EXPECT_EQ(pop3->Messages, 0);
    EXPECT_EQ(pop3->RunJobId, 0);

    auto telnet = MakeKind<TJobAction_TelnetSuper>(3);
    EXPECT_EQ(telnet->Port, 23);
    EXPECT_EQ(telnet->CommandPrompt, "bash$");
    EXPECT_EQ(telnet->UsernamePrompt, "login:");
    EXPECT_EQ(telnet->PasswordPrompt, "Password:");
    EXPECT_EQ(telnet->ThirdPrompt, "TermType:");
    EXPECT_EQ(telnet->ExitString, "exit");
    EXPECT_EQ(telnet->UsernameFlag, 1);
    EXPECT_EQ(telnet->PasswordFlag, 1);
    EXPECT_EQ(telnet->ThirdFlag, 0);
    EXPECT_EQ(telnet->ExitFlag, 1);

    EXPECT_EQ(MakeKind<TJobAction_FTPSuper>(15)->Port, 21);

    auto connect = MakeKind<TJobAction_NetConnect>(1);
    EXPECT_EQ(connect->Method, 5);
    EXPECT_EQ(connect->DefUsername, 1);
    EXPECT_EQ(connect->DefPassword, 1);
    EXPECT_EQ(connect->UseExisting, 0);
    EXPECT_EQ(connect->OnlyExisting, 0);
    EXPECT_EQ(connect->GetConnectionMask(), 0);

    auto cserve = MakeKind<TJobAction_CServeCheckMail>(22);
    EXPECT_EQ(cserve->Port, 23);
    EXPECT_EQ(cserve->Hostname, "cserve-gateway.invalid");

    auto time = MakeKind<TJobAction_TimeSync>(6);
    EXPECT_EQ(time->Randomize, 0);
    EXPECT_EQ(time->OldTime, bcl::TTime());
    EXPECT_EQ(time->NewTime, bcl::TTime());

    EXPECT_EQ(MakeKind<TJobAction_SndRcvEmail>(7)->Version, 1);
    EXPECT_EQ(MakeKind<TJobAction_Linkbot>(11)->ProgramOpt, 1);
    auto sync = MakeKind<TJobAction_FTPSyncDir>(23);
    EXPECT_EQ(sync->SyncType, 3);
    EXPECT_EQ(sync->RemoveFails, 1);
    EXPECT_EQ(MakeKind<TJobAction_FTPDownloadFile>(17)->RemoveFails, 1);

    auto weather = MakeKind<TJobAction_WeatherMap>(26);
    EXPECT_EQ(weather->LastUpdate, 1);
    EXPECT_EQ(weather->URL, "/images/satellite/ussat.gif");

    auto antivirus = MakeKind<TJobAction_AntiVirusUpdate>(32);
    EXPECT_EQ(antivirus->LastVersion, 0);
    EXPECT_EQ(antivirus->Download, 0);
    EXPECT_EQ(antivirus->Install, 0);
    EXPECT_EQ(antivirus->LastUpdate, bcl::TTime());

    auto program = MakeKind<TJobAction_RunProgram>(10);
    EXPECT_EQ(program->GetMode(), 1);
    EXPECT_FALSE(program->GetWait());
    EXPECT_EQ(program->GetProgram(), "");
    // The bound key is the job path plus the id in hex, so id 0x40 gives "\40".
    EXPECT_EQ(program->GetBoundKeyPath(), JobPath + "\\40");
}

// Cloning picks the class from the Type field and copies only when the object really is that
// class. A log entry claiming type 25, or the blank code 8, gives null. Restoring 24 gives a
// log-entry copy with the same id.
TEST_F(FactoryTest, CloneNeedsTheClassOfItsType) {
    std::unique_ptr<TJobAction> log = CreateJobAction(24, JobPath, 0x40);
    log->Type = 25;  // claims to be a Popup Message
    EXPECT_FALSE(CloneJobAction(*log));
    log->Type = 8;
    EXPECT_FALSE(CloneJobAction(*log));
    log->Type = 24;
    std::unique_ptr<TJobAction> copy = CloneJobAction(*log);
    ASSERT_TRUE(copy);
    EXPECT_NE(dynamic_cast<TJobAction_LogEntry*>(copy.get()), nullptr);
    EXPECT_EQ(copy->GetId(), 0x40);
}

}  // namespace
