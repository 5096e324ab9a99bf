/*
 * Tests how TJobAction records are written to, read from and removed from the registry. Actions
 * come from CreateJobAction by type and id under a parent key. A group (type 15) keeps its
 * children in Children, and their keys lie under the group's own key. The tests cover the base
 * values, key names built from ids, the version that gates reading the status, child order and
 * skipping of unknown children, nested groups, deletion, matching a child by pointer, copying,
 * status text and the base operations.
 */
#include "engine/action.h"

#include "actions/ftp/delete_file.h"
#include "actions/ftp/group.h"
#include "actions/local/log_entry.h"
#include "engine/action_type.h"
#include "engine/report.h"
#include "engine/settings.h"
#include "platform/win32/msgbox.h"
#include "tests/engine/action_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class ActionRecordTest : public ActionRegistryTest {
protected:
    // Records a test failure when the type has no registered kind, in which case the returned
    // pointer is null.
    std::unique_ptr<TJobAction> Make(short type, short id, const std::string& parent) {
        std::unique_ptr<TJobAction> action = CreateJobAction(type, parent, id);
        EXPECT_TRUE(action) << type;
        return action;
    }

    // A group (type 15) under the job with children of the given types and ids.
    std::unique_ptr<TJobAction> MakeGroup(short id,
                                          const std::vector<std::pair<short, short>>& children) {
        std::unique_ptr<TJobAction> group = Make(15, id, JobPath);
        for (const auto& [type, childId] : children) {
            // A child's parent path is the group's own key, so its record becomes a subkey of the
            // group's record.
            group->AddChild(Make(type, childId, FormatKeyPath(JobPath, id)));
        }
        return group;
    }

    static std::vector<std::pair<short, short>> ChildKinds(const TJobAction& group) {
        std::vector<std::pair<short, short>> kinds;
        for (const auto& child : group.Children) {
            kinds.emplace_back(child->GetType(), child->GetId());
        }
        return kinds;
    }
};

TEST_F(ActionRecordTest, SaveWritesTheBaseValues) {
    std::unique_ptr<TJobAction> action = Make(24, 0x40, JobPath);
    action->Status = "Successful...";
    action->LastRunStatus = -1;
    action->SaveToRegistry(JobPath);

    // The record's key is the id in hexadecimal: 0x40 is stored under "40".
    const std::string key = JobPath + "\\40";
    EXPECT_EQ(Value(key, "Type").Type, win32::REG_DWORD);
    EXPECT_EQ(Value(key, "Type").Number(), 24u);
    const TStored status = Value(key, "Status");
    EXPECT_EQ(status.Type, win32::REG_SZ);
    // Thirteen characters give exactly thirteen bytes.
    EXPECT_EQ(status.Data.size(), 13u);  // no terminating zero
    EXPECT_EQ(status.Text(), "Successful...");
    // -1 is stored as the DWORD 0xFFFFFFFF.
    EXPECT_EQ(Value(key, "LastRunStatus").Number(), 0xFFFFFFFFu);
    // Saving stamps the record with version 1.16.
    EXPECT_EQ(Value(key, "MajorVersion").Number(), 1u);
    EXPECT_EQ(Value(key, "MinorVersion").Number(), 16u);
}

TEST_F(ActionRecordTest, ConnectionSlotsHaveSignExtendedKeyNames) {
    Make(1, -64, JobPath)->SaveToRegistry(JobPath);
    Make(2, -128, JobPath)->SaveToRegistry(JobPath);
    // A negative short id is sign-extended to 32 bits before it is written in hex: -64 becomes
    // FFFFFFC0. Enumeration follows creation order here.
    EXPECT_EQ(SubkeyNames(JobPath), (std::vector<std::string>{"FFFFFFC0", "FFFFFF80"}));
}

TEST_F(ActionRecordTest, StatusIsReadFromVersionOnePointThreeOn) {
    // Versions below 1.3, such as 1.2 and 0.99, leave the defaults "No errors..." and 1 in place.
    // A record with no version values is read as though it were new enough.
    const struct {
        int Major, Minor;  // -1: value missing
        bool StatusRead;
    } cases[] = {
        {1, 2, false}, {1, 3, true}, {1, 16, true}, {2, 0, true}, {0, 99, false}, {-1, -1, true},
    };
    // Each case uses its own id, so its key starts empty.
    short id = 1;
    for (const auto& c : cases) {
        const std::string path = FormatKeyPath(JobPath, id);
        {
            owl::TRegKey key = Create(path);
            key.SetValue("Type", 24);
            key.SetValue("Status", std::string("Stored status"));
            key.SetValue("LastRunStatus", 2);
            if (c.Major >= 0) {
                key.SetValue("MajorVersion", static_cast<win32::DWORD>(c.Major));
                key.SetValue("MinorVersion", static_cast<win32::DWORD>(c.Minor));
            }
        }
        std::unique_ptr<TJobAction> action = Make(24, id, JobPath);
        action->LoadFromRegistry(JobPath);
        EXPECT_EQ(action->GetStatusText(), c.StatusRead ? "Stored status" : "No errors...")
            << c.Major << "." << c.Minor;
        EXPECT_EQ(action->GetLastRunStatus(), c.StatusRead ? 2 : 1) << c.Major << "." << c.Minor;

        // Whatever version was read, saving rewrites it as 1.16.
        action->SaveToRegistry(JobPath);
        EXPECT_EQ(Value(path, "MajorVersion").Number(), 1u);
        EXPECT_EQ(Value(path, "MinorVersion").Number(), 16u);
        ++id;
    }
}

TEST_F(ActionRecordTest, GroupKeepsItsChildrenInOrder) {
    std::unique_ptr<TJobAction> group = MakeGroup(0x40, {{17, 3}, {19, 1}, {20, 2}});
    // Index 1 is the type 19 child. Its filename must come back after loading and appear in its
    // description.
    static_cast<TJobAction_FTPDeleteFile&>(*group->Children[1]).Filename = "old.txt";
    group->SaveToRegistry(JobPath);
    // Child keys enumerate in the order they were saved, not sorted by name.
    EXPECT_EQ(SubkeyNames(JobPath + "\\40"), (std::vector<std::string>{"3", "1", "2"}));

    std::unique_ptr<TJobAction> loaded = Make(15, 0x40, JobPath);
    loaded->LoadFromRegistry(JobPath);
    EXPECT_EQ(ChildKinds(*loaded),
              (std::vector<std::pair<short, short>>{{17, 3}, {19, 1}, {20, 2}}));
    EXPECT_EQ(loaded->Children[1]->GetDescription(), "FTP Delete File [old.txt]");
}

TEST_F(ActionRecordTest, ChildrenWithoutAKindAreSkipped) {
    const std::string group = JobPath + "\\40";
    Make(15, 0x40, JobPath)->SaveToRegistry(JobPath);
    // Only the type 19 key is loaded, with id 8 taken from its key name. Type 99 has no kind, key
    // 6 has no Type, and types 8 and 0 are not loaded either.
    Create(group + "\\5").SetValue("Type", 99);
    Create(group + "\\6").SetValue("Other", 1);  // no Type at all
    Create(group + "\\7").SetValue("Type", 8);
    Create(group + "\\9").SetValue("Type", 0);
    Create(group + "\\8").SetValue("Type", 19);

    std::unique_ptr<TJobAction> loaded = Make(15, 0x40, JobPath);
    loaded->LoadFromRegistry(JobPath);
    EXPECT_EQ(ChildKinds(*loaded), (std::vector<std::pair<short, short>>{{19, 8}}));
}

// A damaged record may nest a group in a group: each level keeps its own
// key path, so nothing is written into another level's key.
TEST_F(ActionRecordTest, NestedGroupsKeepTheirOwnKeys) {
    // The nested record is written by hand: an inner group under key 4 with a leaf of its own, and
    // a sibling type 20 under key 2.
    const std::string outer = JobPath + "\\40";
    const std::string inner = outer + "\\4";
    {
        owl::TRegKey key = Create(outer);
        key.SetValue("Type", 15);
        key.SetValue("Hostname", std::string("outer.example"));
        owl::TRegKey innerKey = Create(inner);
        innerKey.SetValue("Type", 15);
        innerKey.SetValue("Hostname", std::string("inner.example"));
        owl::TRegKey leaf = Create(inner + "\\1");
        leaf.SetValue("Type", 19);
        leaf.SetValue("Filename", std::string("leaf.txt"));
        Create(outer + "\\2").SetValue("Type", 20);
    }
    std::unique_ptr<TJobAction> loaded = Make(15, 0x40, JobPath);
    loaded->LoadFromRegistry(JobPath);
    ASSERT_EQ(ChildKinds(*loaded), (std::vector<std::pair<short, short>>{{15, 4}, {20, 2}}));
    // The group's description uses its own Hostname, not its nested group's.
    EXPECT_EQ(loaded->GetDescription(), "FTP Group [@outer.example]");
    ASSERT_EQ(loaded->Children[0]->Children.size(), 1u);
    EXPECT_EQ(loaded->Children[0]->Children[0]->GetDescription(), "FTP Delete File [leaf.txt]");

    // After saving, each level writes only into its own key. The leaf's Filename stays under
    // inner\1, no key 1 appears under outer, and key 2 gets no subkeys.
    loaded->SaveToRegistry(JobPath);
    EXPECT_EQ(Value(outer, "Hostname").Text(), "outer.example");
    EXPECT_EQ(Value(inner, "Hostname").Text(), "inner.example");
    EXPECT_EQ(Value(inner + "\\1", "Filename").Text(), "leaf.txt");
    EXPECT_FALSE(Value(inner, "Filename").Exists);
    EXPECT_FALSE(KeyExists(outer + "\\1"));
    EXPECT_EQ(SubkeyNames(outer + "\\2"), std::vector<std::string>{});
}

TEST_F(ActionRecordTest, DeleteRemovesTheWholeKey) {
    std::unique_ptr<TJobAction> group = MakeGroup(0x80, {{17, 1}, {18, 2}});
    group->SaveToRegistry(JobPath);
    Make(24, 0x40, JobPath)->SaveToRegistry(JobPath);
    const std::string key = JobPath + "\\80";
    // Values and subkeys that no child wrote, even deep ones, must also disappear when the group
    // is deleted, while the sibling record 40 survives.
    Create(key).SetValue("Stray", 7);
    Create(key + "\\Junk\\Deep").SetValue("Old", 1);
    Create(key + "\\2").SetValue("Left", 1);

    group->DeleteFromRegistry(JobPath);
    EXPECT_FALSE(KeyExists(key));
    EXPECT_EQ(SubkeyNames(JobPath), std::vector<std::string>{"40"});
}

TEST_F(ActionRecordTest, SaveChildAndDeleteChildMatchTheObjectNotTheId) {
    std::unique_ptr<TJobAction> first = MakeGroup(0x40, {{19, 1}});
    std::unique_ptr<TJobAction> second = MakeGroup(0x80, {{19, 1}});
    TJobAction* secondChild = second->Children[0].get();
    std::unique_ptr<TJobAction> plain = Make(24, 0xC0, JobPath);

    // SaveChild writes only when the pointer is one of this action's own children. The same id 1
    // in another group does not match, and an action without children writes nothing.
    first->SaveChild(JobPath, secondChild);
    plain->SaveChild(JobPath, secondChild);
    EXPECT_FALSE(KeyExists(JobPath + "\\40\\1"));
    EXPECT_FALSE(KeyExists(JobPath + "\\C0"));

    second->SaveChild(JobPath, secondChild);
    EXPECT_EQ(Value(JobPath + "\\80\\1", "Type").Number(), 19u);
    // Only the child's key is written, not the group's own values.
    EXPECT_FALSE(Value(JobPath + "\\80", "Type").Exists);  // the group itself was not saved

    first->SaveToRegistry(JobPath);
    // DeleteChild also matches by pointer, so the first group's child 1 survives.
    first->DeleteChild(JobPath, secondChild);
    EXPECT_TRUE(KeyExists(JobPath + "\\40\\1"));
    second->DeleteChild(JobPath, secondChild);
    EXPECT_FALSE(KeyExists(JobPath + "\\80\\1"));
    EXPECT_TRUE(KeyExists(JobPath + "\\40\\1"));
}

TEST_F(ActionRecordTest, CopyOfAGroupOwnsItsChildren) {
    std::unique_ptr<TJobAction> group = MakeGroup(0x40, {{17, 1}, {21, 2}, {23, 3}});
    group->Status = "Copied status";
    group->LastRunStatus = 2;

    // The copy keeps the id, status text, last run status and child kinds, but each child is a
    // separate object.
    std::unique_ptr<TJobAction> copy = CloneJobAction(*group);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetId(), 0x40);
    EXPECT_EQ(copy->GetStatusText(), "Copied status");
    EXPECT_EQ(copy->GetLastRunStatus(), 2);
    EXPECT_EQ(ChildKinds(*copy), ChildKinds(*group));
    for (size_t i = 0; i < copy->Children.size(); ++i) {
        EXPECT_NE(copy->Children[i].get(), group->Children[i].get());
    }

    // Destroying the copy must leave the original's children in place and usable.
    copy.reset();
    EXPECT_EQ(ChildKinds(*group),
              (std::vector<std::pair<short, short>>{{17, 1}, {21, 2}, {23, 3}}));
    EXPECT_EQ(group->Children[2]->GetDescription(), "FTP Synchronize Directory UD [-->]");
}

TEST_F(ActionRecordTest, SetStatusKeepsThePlainText) {
    win32::MessageBoxRecorder boxes;
    // Errors are not ignored, so a status set from an error code shows a message box.
    AppSettings().IgnoreErrors.Set(false);
    std::unique_ptr<TJobAction> action = Make(24, 0x40, JobPath);
    // A plain status text is stored exactly as given. In this test only the call with code 2
    // raises a box.
    action->SetStatus("jaledlg", 12, "Could not write...", 0);
    EXPECT_EQ(action->GetStatusText(), "Could not write...");
    action->SetStatusCode("jaledlg", 13, 2, 1);
    // Code 2 turns into the system's message text for that error, and the box shows it after the
    // name and number in parentheses.
    EXPECT_EQ(action->GetStatusText(), "The system cannot find the file specified.");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, "jaledlg(13) The system cannot find the file specified.");
}

TEST_F(ActionRecordTest, BaseOperationsOfKindsThatKeepThem) {
    for (short type : {2, 30}) {
        // Types 2 and 30 keep the base behaviour: no properties, EditProperties returns 1, and the
        // description is the kind's table name.
        std::unique_ptr<TJobAction> action = Make(type, 0x40, JobPath);
        EXPECT_FALSE(action->HasProperties()) << type;
        EXPECT_EQ(action->EditProperties(nullptr), 1) << type;
        EXPECT_EQ(action->GetDescription(), ActionTypeTable[type].Name) << type;
    }
    // Telnet Command keeps the base Execute: its group sends the command.
    std::unique_ptr<TJobAction> command = Make(4, 1, JobPath);
    // The base Execute returns 1. AfterJobRun and Cancel must not fail on a kind that does nothing
    // for them.
    EXPECT_EQ(command->Execute(nullptr), 1);
    command->AfterJobRun(nullptr);
    command->Cancel();
}

}  // namespace
