/*
 * Tests the dialog that picks an action kind, TJASelectDlg. They cover which kind names its list
 * (control 401) shows for a category and a run mask, and the rule IsActionTypeOffered applies to
 * choose them. They also check that OK stores the chosen kind's code in the caller's int while
 * Cancel leaves it alone, and which help requests the dialog sends. Each test registers the job
 * dialog resources first, creates a dialog, drives it through its transfer array or through
 * messages, and then destroys it.
 */
#include "dialogs/select_action_dialog.h"

#include "engine/action_type.h"
#include "platform/owl/listbox.h"
#include "platform/win32/winhelp.h"
#include "resources/job_dialogs.h"
#include "tests/support/dialog_help.h"

#include <QListWidget>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace win32;

// Reads the names straight from the Qt list widget behind transfer element 401, in display order,
// so the dialog's own sort order can be checked.
std::vector<std::string> Shown(TJASelectDlg& d) {
    auto* list =
        qobject_cast<QListWidget*>(d.GetTransferArray().Element(401).GetControl()->GetWidget());
    std::vector<std::string> names;
    for (int i = 0; i < list->count(); ++i)
        names.push_back(list->item(i)->text().toStdString());
    return names;
}

class SelectTest : public ::testing::Test {
protected:
    void SetUp() override { resources::RegisterJobDialogResources(); }
};

TEST_F(SelectTest, ListsTheOfferedKindsOfThePlaceSortedByName) {
    int chosen = 0;
    // The first argument is compared with the table's Category and the second with its RunMask, as
    // the expected list built below shows. Category 2 with mask 4 gives exactly these ten names,
    // already in alphabetical order.
    TJASelectDlg none(2, 4, chosen, nullptr);
    ASSERT_TRUE(none.Create());
    EXPECT_EQ(Shown(none),
              (std::vector<std::string>{"Close Program", "Close Quillan Program", "Compress File",
                                        "Decompress File", "Log File Entry", "Popup Message",
                                        "Run Existing Job", "Run External Program",
                                        "Send/Receive Email (POP3)", "Set User Variable"}));
    none.Destroy(IDCANCEL);

    TJASelectDlg direct(2, 1, chosen, nullptr);
    ASSERT_TRUE(direct.Create());
    std::vector<std::string> names = Shown(direct);
    // Checks that the shown order ascends when case is ignored. Both lists are then sorted with
    // plain std::sort only so they can be compared as sets.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](auto& a, auto& b) {
        return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) <
               0;
    }));
    std::vector<std::string> expected;
    // The table ends at the first entry with a negative Category. A name is expected when its
    // Category is 2, bit 1 of its RunMask is set, and its type is not 32.
    for (short t = 0; ActionTypeTable[t].Category >= 0; ++t)
        if (ActionTypeTable[t].Category == 2 && (ActionTypeTable[t].RunMask & 1) && t != 32)
            expected.push_back(ActionTypeTable[t].Name);
    std::sort(expected.begin(), expected.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    // Neither of these two names may be offered for category 2 with mask 1.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Anti-Virus Updater"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "FTP Download File"), 0);
    direct.Destroy(IDCANCEL);

    TJASelectDlg ftp(4, 1, chosen, nullptr);
    ASSERT_TRUE(ftp.Create());
    // rfind with position 0 is a prefix test, so every name in category 4 must begin with "FTP ".
    for (const std::string& name : Shown(ftp))
        EXPECT_EQ(name.rfind("FTP ", 0), 0u) << name;
    EXPECT_EQ(Shown(ftp).size(), 7u);
    ftp.Destroy(IDCANCEL);
}

TEST_F(SelectTest, OfferRuleNeverOffersReservedOrUnofferedKinds) {
    // For every mask from 0 to 7 and every category from 0 to 4, none of these types, including
    // -1, is ever offered.
    for (unsigned short mask = 0; mask < 8; ++mask)
        for (short category = 0; category <= 4; ++category)
            for (short type : {0, 1, 2, 8, 29, 32, 33, -1})
                EXPECT_FALSE(IsActionTypeOffered(type, category, mask)) << type;
    // Type 4 is offered in category 3 with mask 1, but not with mask 4 and not in category 2.
    EXPECT_TRUE(IsActionTypeOffered(4, 3, 1));
    EXPECT_FALSE(IsActionTypeOffered(4, 3, 4));
    EXPECT_FALSE(IsActionTypeOffered(4, 2, 1));
}

TEST_F(SelectTest, OkNeedsASelectionAndYieldsTheCodeOfTheChosenName) {
    // -5 is a marker that shows whether the dialog wrote the result.
    int chosen = -5;
    TJASelectDlg d(2, 4, chosen, nullptr);
    ASSERT_TRUE(d.Create());
    // OK with nothing selected neither closes the dialog nor writes the result.
    d.CloseWindow(IDOK);
    EXPECT_TRUE(d.IsWindow()) << "stays open without a selection";
    EXPECT_EQ(chosen, -5);
    auto* list = dynamic_cast<owl::TListBox*>(d.GetTransferArray().Element(401).GetControl());
    int row = list->FindExactString("Popup Message");
    ASSERT_GE(row, 0);
    list->SetSelIndex(row);
    d.CloseWindow(IDOK);
    EXPECT_FALSE(d.IsWindow());
    EXPECT_EQ(d.GetResult(), IDOK);
    // The selected name is turned back into its kind's code: "Popup Message" gives 25.
    EXPECT_EQ(chosen, 25);

    int untouched = -5;
    TJASelectDlg c(2, 4, untouched, nullptr);
    ASSERT_TRUE(c.Create());
    dynamic_cast<owl::TListBox*>(c.GetTransferArray().Element(401).GetControl())->SetSelIndex(0);
    // Cancel writes nothing, even with a row selected.
    c.CmCancel();
    EXPECT_EQ(c.GetResult(), IDCANCEL);
    EXPECT_EQ(untouched, -5);
}

TEST_F(SelectTest, HelpTopicsDependOnThePlace) {
    WinHelpRecorder help;
    int chosen = 0;
    // Category 4 has its own help topic, while categories 2 and 3 share one.
    for (auto [category, topic] : {std::pair{4, 1121u}, {2, 1002u}, {3, 1002u}}) {
        TJASelectDlg d(short(category), 1, chosen, nullptr);
        ASSERT_TRUE(d.Create());
        // Simulates a click on command 9, which must send a HELP_CONTEXT request for the
        // category's topic.
        d.SendMessage(WM_COMMAND, MAKEWPARAM(9, BN_CLICKED), 0);
        ASSERT_FALSE(help.Calls().empty());
        EXPECT_EQ(help.Calls().back().command, HELP_CONTEXT);
        EXPECT_EQ(help.Calls().back().data, topic);
        // F1 on the list asks for a context popup whose data is the control's id.
        testsupport::PressF1(d, 401);
        EXPECT_EQ(help.Calls().back().command, HELP_CONTEXTPOPUP);
        EXPECT_EQ(help.Calls().back().data, 401u);
        d.Destroy(IDCANCEL);
    }
}

}  // namespace
