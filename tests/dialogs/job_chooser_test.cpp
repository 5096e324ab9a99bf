/*
 * Tests how the job chooser fills a combo box from the global job list and maps a selected
 * description back to a job id. The fixture owns the jobs and puts raw pointers into JobList,
 * including an empty entry and two jobs described "Backup".
 */
#include "dialogs/job_chooser.h"

#include "engine/job.h"
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Two jobs share a description and the list has a hole, as a list being
// edited may.
class JobChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        struct Row {
            // A row with id 0 adds a null entry to JobList and creates no job.
            short Id;  // 0: a hole
            const char* Description;
        };
        for (const Row& row : {Row{0x10, "Backup"}, Row{0x20, "Mail"}, Row{0, ""},
                               Row{0x30, "Backup"}, Row{0x40, "Zip"}}) {
            if (row.Id == 0) {
                JobList.push_back(nullptr);
                continue;
            }
            Jobs.push_back(std::make_unique<TJob>(row.Id));
            Jobs.back()->Description.Set(row.Description);
            JobList.push_back(Jobs.back().get());
        }
    }
    // JobList is emptied before Jobs frees the jobs, so the global list never keeps pointers to
    // freed jobs.
    void TearDown() override { JobList.clear(); }

    std::vector<std::unique_ptr<TJob>> Jobs;
};

TEST_F(JobChooserTest, ListsEveryDescriptionInOrderAndSelectsTheJobWithTheId) {
    struct Case {
        short SelectedId;
        int SelIndex;
    };
    // Filling replaces "left over", and the empty entry is not listed, so the job with id 0x30
    // lands at index 2; an id of 0, or one no job has, selects nothing (-1).
    for (const Case& c :
         {Case{0x30, 2}, Case{0x10, 0}, Case{0x40, 3}, Case{0, -1}, Case{0x77, -1}}) {
        SCOPED_TRACE(c.SelectedId);
        owl::TComboBoxData list;
        list.AddString("left over", true);
        FillJobChooser(list, c.SelectedId);
        EXPECT_EQ(list.GetStrings(), (Strings{"Backup", "Mail", "Backup", "Zip"}));
        EXPECT_EQ(list.GetSelIndex(), c.SelIndex);
    }
}

TEST_F(JobChooserTest, ChosenIsTheFirstJobWithTheSelectedDescription) {
    struct Case {
        const char* Selection;  // null: nothing selected
        std::optional<short> Id;
    };
    // Chosen maps a description to the first job that has it, so "Backup" gives 0x10 even though
    // the list was filled with 0x30 selected.
    for (const Case& c : {Case{"Backup", 0x10}, Case{"Mail", 0x20}, Case{"Zip", 0x40},
                          Case{nullptr, std::nullopt}}) {
        SCOPED_TRACE(c.Selection ? c.Selection : "(none)");
        owl::TComboBoxData list;
        FillJobChooser(list, 0x30);
        if (c.Selection)
            list.SelectString(c.Selection);
        else
            list.Select(-1);
        EXPECT_EQ(ChosenJobId(list), c.Id);
    }
    // A description no job has any more.
    owl::TComboBoxData list;
    // A description that matches no job gives no id.
    list.AddString("Gone", true);
    EXPECT_EQ(ChosenJobId(list), std::nullopt);
}

}  // namespace
