/*
 * Drives the job properties dialog against a TJob filled in by the fixture. It checks how values
 * load into controls, how OK writes them back, which controls each schedule kind shows, the
 * clamping of times, dates and minutes, the checks made on OK, the help lookups and the edit
 * lengths. Controls are reached by id through the dialog's transfer array. Programmatic changes
 * are followed by a WM_COMMAND from Notify, because setting a selection or a text raises no
 * CBN_SELCHANGE or EN_KILLFOCUS. CloseWindow(IDOK) validates and stores into the job, while
 * CmCancel, Destroy and EndDialog are shown to leave the job as it was. MessageBoxRecorder and
 * WinHelpRecorder capture the message boxes and help calls the dialog makes.
 */
#include "dialogs/job_dialog.h"

#include "engine/job.h"
#include "engine/settings.h"
#include "platform/owl/listbox.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/winhelp.h"
#include "resources/job_dialogs.h"
#include "tests/support/dialog_help.h"
#include "tests/support/edit_limit.h"
#include "tests/support/test_env.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

namespace {

using namespace win32;

// Every control that depends on the schedule kind. The visibility tests walk this list and compare
// each control with the set for the kind.
const int kScheduleControls[] = {155, 106, 107, 154, 108, 109, 141, 110, 142, 111, 143,
                                 153, 156, 152, 112, 151, 113, 144, 150, 157, 115, 116,
                                 158, 117, 118, 159, 119, 120, 121, 122, 123, 124, 125};

class JobDlgTest : public ::testing::Test {
protected:
    // The resources are registered first because Open creates the dialog from IDD_JOBPROPERTIES.
    // The defaults give kind 4 at 09:30 on 15 April 2000, DOW 3, a filter window from 8:00 to
    // 17:00 and every weekday enabled.
    void SetUp() override {
        resources::RegisterJobDialogResources();
        Job = std::make_unique<TJob>(short(0x1234));
        Set(Job->Period, short(4));
        Set(Job->Hour, short(9));
        Set(Job->Minute, short(30));
        Set(Job->Month, short(4));
        Set(Job->Date, short(15));
        Set(Job->Year, short(2000));
        Set(Job->DOW, short(3));
        Set(Job->FltStartHour, short(8));
        Set(Job->FltStartMinute, short(0));
        Set(Job->FltStopHour, short(17));
        Set(Job->FltStopMinute, short(0));
        for (TRegValBool* day : Days())
            day->Set(true);
        Job->Description.Set("Mail run");
    }
    // The execute hook is global, so clearing it here keeps ExecuteReturnsOkOnlyWhenConfirmed from
    // affecting later tests.
    void TearDown() override { owl::SetExecuteHook(nullptr); }

    template <class M, class V>
    void Set(M& member, V value) {
        member.Set(value);
    }
    // Sunday comes first. In the tests, checkbox 119 maps to FltSun, 121 to FltTues and 122 to
    // FltWed.
    std::vector<TRegValBool*> Days() {
        return {&Job->FltSun,  &Job->FltMon, &Job->FltTues, &Job->FltWed,
                &Job->FltThur, &Job->FltFri, &Job->FltSat};
    }

    // Opens the dialog modelessly.
    std::unique_ptr<TJobDlg> Open() {
        // Because Create opens the dialog modelessly, a test can change controls and then close
        // with CloseWindow or Destroy. Several dialogs may be open on the same job at once.
        auto dlg = std::make_unique<TJobDlg>(Job.get(), nullptr, resources::IDD_JOBPROPERTIES);
        EXPECT_TRUE(dlg->Create());
        return dlg;
    }
    // The transfer array maps each control id to its control, and every helper below finds its
    // widget this way.
    static owl::TWindow* Ctl(TJobDlg& d, int id) {
        return d.GetTransferArray().Element(id).GetControl();
    }
    static void SetText(TJobDlg& d, int id, const std::string& text) {
        Ctl(d, id)->SetWindowText(text);
    }
    static std::string Text(TJobDlg& d, int id) { return Ctl(d, id)->GetWindowText(); }
    static void Select(TJobDlg& d, int id, int index) {
        dynamic_cast<owl::TComboBox*>(Ctl(d, id))->SetSelIndex(index);
    }
    static int Sel(TJobDlg& d, int id) {
        return dynamic_cast<owl::TComboBox*>(Ctl(d, id))->GetSelIndex();
    }
    static void Check(TJobDlg& d, int id, bool on) {
        dynamic_cast<owl::TCheckBox*>(Ctl(d, id))->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
    }
    // Sends the WM_COMMAND the control itself would send, including its handle, so the dialog's
    // handler runs after a programmatic change.
    static void Notify(TJobDlg& d, int id, WORD code) {
        d.SendMessage(WM_COMMAND, MAKEWPARAM(WORD(id), code), LPARAM(Ctl(d, id)->GetHandle()));
    }
    static void ChooseKind(TJobDlg& d, int kind) {
        Select(d, 103, kind);
        Notify(d, 103, CBN_SELCHANGE);
    }
    // Also checks that each control's enabled state follows its visibility, so a hidden control is
    // expected to be disabled.
    static bool Shown(TJobDlg& d, int id) {
        owl::TWindow* c = Ctl(d, id);
        bool visible = !c->GetWidget()->isHidden();
        EXPECT_EQ(visible, c->IsWindowEnabled()) << "control " << id;
        return visible;
    }
    // The bool from Step comes back as 0 or 1.
    static int Spin(TJobDlg& d, int spinId, int delta) {
        return dynamic_cast<owl::TUpDown*>(Ctl(d, spinId))->Step(delta);
    }

    std::unique_ptr<TJob> Job;
};

// Hours 0 to 11 load as AM (index 0) and 12 to 23 as PM. Hour 12 stays 12, hour 18 shows as 06,
// and midnight shows as 00 rather than 12.
TEST_F(JobDlgTest, LoadsTimesOnTheTwelveHourClock) {
    struct Case {
        short hour, minute;
        const char* text;
        int amPm;
    } cases[] = {
        {0, 5, "00:05", 0}, {12, 5, "12:05", 1}, {18, 5, "06:05", 1}, {11, 59, "11:59", 0}};
    for (const Case& c : cases) {
        Job->Hour.Set(c.hour);
        Job->Minute.Set(c.minute);
        Job->FltStartHour.Set(c.hour);
        Job->FltStartMinute.Set(c.minute);
        auto d = Open();
        EXPECT_EQ(Text(*d, 106), c.text);
        EXPECT_EQ(Sel(*d, 107), c.amPm);
        EXPECT_EQ(Text(*d, 115), c.text);
        EXPECT_EQ(Sel(*d, 116), c.amPm);
        // OK without changes gives the same values back.
        d->CloseWindow(IDOK);
        EXPECT_EQ(d->GetResult(), IDOK);
        EXPECT_EQ(Job->Hour.Get(), c.hour) << c.text;
        EXPECT_EQ(Job->Minute.Get(), c.minute) << c.text;
        EXPECT_EQ(Job->FltStartHour.Get(), c.hour) << c.text;
        EXPECT_EQ(Job->FltStartMinute.Get(), c.minute) << c.text;
    }
}

TEST_F(JobDlgTest, LoadsListsDescriptionAndFlags) {
    // DOW 7 appears as index 0 of the weekday list, and Month 1 as index 0 of the month list.
    Job->DOW.Set(7);
    Job->Month.Set(1);
    Job->HotList.Set(true);
    Job->StopOnFailure.Set(false);
    Job->FltWed.Set(false);
    auto d = Open();
    EXPECT_EQ(Text(*d, 101), "Mail run");
    EXPECT_EQ(Sel(*d, 103), 4);
    EXPECT_EQ(dynamic_cast<owl::TComboBox*>(Ctl(*d, 103))->GetString(7), "Every");
    EXPECT_EQ(Sel(*d, 112), 0) << "DOW 7 is Sunday";
    EXPECT_EQ(Sel(*d, 108), 0);
    EXPECT_EQ(Text(*d, 109), "15");
    EXPECT_EQ(Text(*d, 113), "15");
    EXPECT_EQ(Text(*d, 110), "2000");
    // tdGetData copies the controls into the transfer buffers before GetBool reads them. Here 126
    // reflects HotList, 129 StopOnFailure, and 122 and 121 the Wednesday and Tuesday filters.
    d->TransferData(owl::tdGetData);
    auto& e = d->GetTransferArray();
    EXPECT_TRUE(e.Element(126).GetBool());
    EXPECT_FALSE(e.Element(129).GetBool());
    EXPECT_FALSE(e.Element(122).GetBool());
    EXPECT_TRUE(e.Element(121).GetBool());
    d->Destroy(IDCANCEL);
}

TEST_F(JobDlgTest, StoresTimesListsAndFlags) {
    // This first dialog is renamed but only destroyed at the end, which shows that the later OKs
    // of other dialogs do not pick up its edit.
    auto d = Open();
    SetText(*d, 101, "Renamed");
    // An entered 12:15 AM stores hour 0 and 12:15 PM stores hour 12, while 01:05 PM stores 13.
    struct Case {
        const char* text;
        int amPm;
        short hour, minute;
    } cases[] = {
        {"12:15", 0, 0, 15}, {"12:15", 1, 12, 15}, {"01:05", 1, 13, 5}, {"11:00", 0, 11, 0}};
    for (const Case& c : cases) {
        auto dlg = Open();
        SetText(*dlg, 106, c.text);
        Select(*dlg, 107, c.amPm);
        // The stop time gets the same text, so FltStop must end up equal to the hour and minute.
        SetText(*dlg, 117, c.text);
        Select(*dlg, 118, c.amPm);
        SetText(*dlg, 115, "12:00");
        Select(*dlg, 116, 0);
        // Weekday index 0 stores DOW 7 (Sunday), and month index 11 stores 12.
        Select(*dlg, 112, 0);
        Select(*dlg, 108, 11);
        // Checkbox 128 sets Randomizer, and unchecking 119 clears FltSun.
        Check(*dlg, 128, true);
        Check(*dlg, 119, false);
        dlg->CloseWindow(IDOK);
        ASSERT_EQ(dlg->GetResult(), IDOK) << c.text;
        EXPECT_EQ(Job->Hour.Get(), c.hour) << c.text;
        EXPECT_EQ(Job->Minute.Get(), c.minute) << c.text;
        EXPECT_EQ(Job->FltStopHour.Get(), c.hour) << c.text;
        EXPECT_EQ(Job->FltStopMinute.Get(), c.minute) << c.text;
        EXPECT_EQ(Job->DOW.Get(), 7) << "Sunday";
        EXPECT_EQ(Job->Month.Get(), 12);
        EXPECT_TRUE(Job->Randomizer.Get());
        EXPECT_FALSE(Job->FltSun.Get());
        EXPECT_TRUE(Job->FltMon.Get());
    }
    auto dlg = Open();
    // Index 6 stores DOW 6, so Sunday is the only day whose number differs from its index.
    Select(*dlg, 112, 6);
    dlg->CloseWindow(IDOK);
    EXPECT_EQ(Job->DOW.Get(), 6) << "Saturday";
    d->Destroy(IDCANCEL);
    EXPECT_EQ(Job->GetDescription(), "Mail run") << "the first dialog was cancelled";
}

// Kinds 3 and 7 take the minute from 111, and the other kinds take it from the start time 106.
// Only kind 6 takes the date from 113, and the rest take it from 109.
TEST_F(JobDlgTest, MinuteAndDateComeFromTheFieldsOfTheKind) {
    struct Case {
        int kind;
        short minute, date;
    } cases[] = {{0, 30, 20}, {3, 45, 20}, {4, 30, 20}, {5, 30, 20}, {6, 30, 9}, {7, 45, 20}};
    for (const Case& c : cases) {
        auto d = Open();
        ChooseKind(*d, c.kind);
        SetText(*d, 106, "09:30");
        SetText(*d, 111, "45");
        SetText(*d, 109, "20");
        SetText(*d, 113, "9");
        d->CloseWindow(IDOK);
        ASSERT_EQ(d->GetResult(), IDOK) << c.kind;
        EXPECT_EQ(Job->Period.Get(), c.kind);
        EXPECT_EQ(Job->Minute.Get(), c.minute) << c.kind;
        EXPECT_EQ(Job->Date.Get(), c.date) << c.kind;
        EXPECT_EQ(Job->Hour.Get(), 9) << "the hour always comes from the start time";
    }
}

TEST_F(JobDlgTest, EachKindShowsItsControlsAtSetUpAndOnAChange) {
    // Kinds 1 and 2 show none of these controls. Kinds 3 and 7 show the minute 111 instead of the
    // start time 106 and its AM/PM 107.
    const std::set<int> shown[8] = {
        {155, 106, 107, 154, 108, 109, 141, 110, 142},
        {},
        {},
        {155, 111, 143, 153, 157, 115, 116, 158, 117, 118, 159, 119, 120, 121, 122, 123, 124, 125},
        {155, 106, 107, 159, 119, 120, 121, 122, 123, 124, 125},
        {155, 106, 107, 152, 112},
        {155, 106, 107, 151, 113, 144, 150},
        {111, 143, 156, 157, 115, 116, 158, 117, 118, 159, 119, 120, 121, 122, 123, 124, 125},
    };
    for (int kind = 0; kind < 8; ++kind) {
        Job->Period.Set(short(kind));
        auto d = Open();
        for (int id : kScheduleControls)
            EXPECT_EQ(Shown(*d, id), shown[kind].count(id) == 1) << "kind " << kind << " id " << id;
        // The same table applies when the user picks the kind.
        ChooseKind(*d, (kind + 3) % 8);
        ChooseKind(*d, kind);
        for (int id : kScheduleControls)
            EXPECT_EQ(Shown(*d, id), shown[kind].count(id) == 1) << "kind " << kind << " id " << id;
        EXPECT_TRUE(Shown(*d, 101));
        EXPECT_TRUE(Shown(*d, 103));
        d->Destroy(IDCANCEL);
    }
}

TEST_F(JobDlgTest, HiddenFieldsKeepTheirTexts) {
    Job->Period.Set(0);
    auto d = Open();
    SetText(*d, 109, "21");
    // Switching kind hides 109 but keeps its text, so returning to kind 0 shows "21" again.
    ChooseKind(*d, 3);
    EXPECT_FALSE(Shown(*d, 109));
    EXPECT_EQ(Text(*d, 111), "30") << "loaded from Minute";
    ChooseKind(*d, 0);
    EXPECT_EQ(Text(*d, 109), "21");
    d->Destroy(IDCANCEL);
}

TEST_F(JobDlgTest, UnknownKindShowsEverythingAndKeepsPeriod) {
    // Period 9 matches no entry in the kind list, so the combo has no selection and every schedule
    // control is shown.
    Job->Period.Set(9);
    auto d = Open();
    EXPECT_EQ(Sel(*d, 103), -1);
    for (int id : kScheduleControls)
        EXPECT_TRUE(Shown(*d, id)) << id;
    // All weekdays clear and a reversed window: no kind, so neither is checked.
    for (int id = 119; id <= 125; ++id)
        Check(*d, id, false);
    // OK is accepted without a message box, and Period keeps 9.
    d->CloseWindow(IDOK);
    EXPECT_EQ(d->GetResult(), IDOK);
    EXPECT_EQ(Job->Period.Get(), 9);
}

// Unchecking 104 disables both password edits but keeps their text. OK then clears EnablePW and
// stores an empty password without comparing the differing verify field.
TEST_F(JobDlgTest, PasswordProtection) {
    Job->EnablePW.Set(true);
    Job->SetPassword("Secret");
    auto d = Open();
    EXPECT_TRUE(Ctl(*d, 105)->IsWindowEnabled());
    EXPECT_TRUE(Ctl(*d, 114)->IsWindowEnabled());
    EXPECT_EQ(Text(*d, 105), "Secret");
    EXPECT_EQ(Text(*d, 114), "Secret");
    Check(*d, 104, false);
    Notify(*d, 104, BN_CLICKED);
    EXPECT_FALSE(Ctl(*d, 105)->IsWindowEnabled());
    EXPECT_FALSE(Ctl(*d, 114)->IsWindowEnabled());
    EXPECT_EQ(Text(*d, 105), "Secret") << "not emptied";
    SetText(*d, 114, "other");
    d->CloseWindow(IDOK);
    ASSERT_EQ(d->GetResult(), IDOK);
    EXPECT_FALSE(Job->EnablePW.Get());
    EXPECT_EQ(Job->GetPassword(), "");

    // The reopened dialog starts with protection off, so 105 stays disabled until 104 is checked
    // again.
    auto d2 = Open();
    EXPECT_FALSE(Ctl(*d2, 105)->IsWindowEnabled());
    Check(*d2, 104, true);
    Notify(*d2, 104, BN_CLICKED);
    EXPECT_TRUE(Ctl(*d2, 105)->IsWindowEnabled());
    SetText(*d2, 105, "NewOne");
    SetText(*d2, 114, "NewOne");
    d2->CloseWindow(IDOK);
    EXPECT_TRUE(Job->EnablePW.Get());
    EXPECT_EQ(Job->GetPassword(), "NewOne");
}

TEST_F(JobDlgTest, ValidationOnOk) {
    const std::string mismatch = "Password Verification Error";
    // An empty caption means OK is accepted with no box, and a null text means only the caption is
    // checked. When anyDay is set, checkbox 123 is the only weekday left checked. Kind 4 refuses a
    // job with no weekday, but kind 5 does not. Kind 3 refuses equal start and stop times, yet a
    // reversed window passes for kind 4. When both checks fail, the weekday message is the one
    // shown.
    struct Case {
        const char* name;
        int kind;
        bool protect;
        const char* password;
        const char* verify;
        bool anyDay;
        const char* start;
        int startAmPm;
        const char* stop;
        int stopAmPm;
        const char* caption;  // empty: accepted
        const char* text;
    } cases[] = {
        {"empty password", 4, true, "", "", true, "09:00", 0, "05:00", 1,
         "Password Verification Error",
         "You must either enter a password or disable the password option to continue."},
        {"case differs", 4, true, "abc", "ABC", true, "09:00", 0, "05:00", 1,
         "Password Verification Error",
         "The password field does NOT match the verify-password field.  These fields must match "
         "to continue."},
        {"protection off", 4, false, "abc", "xyz", true, "09:00", 0, "05:00", 1, "", ""},
        {"daily no day", 4, false, "", "", false, "09:00", 0, "05:00", 1,
         "Day-Of-Week Filter Error",
         "You must enable at least one day-of-the-week for this job to run."},
        {"weekly no day", 5, false, "", "", false, "09:00", 0, "05:00", 1, "", ""},
        {"hourly same times", 3, false, "", "", true, "12:00", 0, "12:00", 0,
         "Start/Stop Time Filter Error", nullptr},
        {"hourly 9 to 5", 3, false, "", "", true, "09:00", 0, "05:00", 1, "", ""},
        {"every 12:30 to 1 PM", 7, false, "", "", true, "12:30", 1, "01:00", 1, "", ""},
        {"daily reversed", 4, false, "", "", true, "05:00", 1, "09:00", 0, "", ""},
        {"hourly both wrong", 3, false, "", "", false, "05:00", 1, "09:00", 0,
         "Day-Of-Week Filter Error", nullptr},
    };
    for (const Case& c : cases) {
        auto d = Open();
        ChooseKind(*d, c.kind);
        Check(*d, 104, c.protect);
        Notify(*d, 104, BN_CLICKED);
        SetText(*d, 105, c.password);
        SetText(*d, 114, c.verify);
        for (int id = 119; id <= 125; ++id)
            Check(*d, id, c.anyDay && id == 123);
        SetText(*d, 115, c.start);
        Select(*d, 116, c.startAmPm);
        SetText(*d, 117, c.stop);
        Select(*d, 118, c.stopAmPm);
        // The recorder answers each box with IDOK, so after a refusal CloseWindow returns with the
        // dialog still open.
        MessageBoxRecorder boxes(IDOK);
        d->CloseWindow(IDOK);
        if (*c.caption == 0) {
            EXPECT_EQ(boxes.Count(), 0u) << c.name;
            EXPECT_EQ(d->GetResult(), IDOK) << c.name;
            continue;
        }
        ASSERT_EQ(boxes.Count(), 1u) << c.name;
        MessageBoxCall box = boxes.Calls()[0];
        EXPECT_EQ(box.caption, c.caption) << c.name;
        if (c.text) {
            EXPECT_EQ(box.text, c.text) << c.name;
        }
        EXPECT_EQ(box.type, MB_ICONHAND | MB_HELP) << c.name;
        EXPECT_EQ(box.owner, d->GetHandle()) << c.name;
        EXPECT_TRUE(d->IsWindow()) << c.name << ": stays open";
        EXPECT_EQ(Text(*d, 105), c.password) << "entries unchanged";
        d->Destroy(IDCANCEL);
    }
}

// The weekday check runs first. The first OK reports it, and only once a day is checked does the
// second OK report the reversed 5 PM to 9 AM window of kind 3.
TEST_F(JobDlgTest, AFixedWeekdayThenShowsTheTimeFilterMessage) {
    auto d = Open();
    ChooseKind(*d, 3);
    for (int id = 119; id <= 125; ++id)
        Check(*d, id, false);
    SetText(*d, 115, "05:00");
    Select(*d, 116, 1);
    SetText(*d, 117, "09:00");
    Select(*d, 118, 0);
    MessageBoxRecorder boxes(IDOK);
    d->CloseWindow(IDOK);
    Check(*d, 120, true);
    d->CloseWindow(IDOK);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Calls()[0].caption, "Day-Of-Week Filter Error");
    EXPECT_EQ(boxes.Calls()[1].caption, "Start/Stop Time Filter Error");
    d->Destroy(IDCANCEL);
}

TEST_F(JobDlgTest, ATimeThatDoesNotFitThePictureIsRefusedWithTheFocusOnIt) {
    auto d = Open();
    ChooseKind(*d, 3);
    // A stop time of "5:" is incomplete, so CanClose refuses it with one box. The focus is
    // expected on 117 unless the dialog window is not active.
    SetText(*d, 117, "5:");
    MessageBoxRecorder boxes(IDOK);
    ASSERT_FALSE(d->CanClose());
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(QApplication::focusWidget() == Ctl(*d, 117)->GetWidget() ||
                  Ctl(*d, 117)->GetWidget()->hasFocus() || !d->GetWidget()->isActiveWindow(),
              true);
    // Hidden (and so disabled) time edits are not checked.
    ChooseKind(*d, 1);
    EXPECT_TRUE(d->CanClose());
    d->Destroy(IDCANCEL);
}

TEST_F(JobDlgTest, CancelWritesNothing) {
    Job->Period.Set(4);
    auto d = Open();
    SetText(*d, 101, "Changed");
    ChooseKind(*d, 7);
    SetText(*d, 106, "03:00");
    Check(*d, 119, false);
    // CmCancel returns IDCANCEL and writes none of the description, kind, time or weekday changes
    // into the job.
    d->CmCancel();
    EXPECT_EQ(d->GetResult(), IDCANCEL);
    EXPECT_EQ(Job->GetDescription(), "Mail run");
    EXPECT_EQ(Job->Period.Get(), 4);
    EXPECT_EQ(Job->Hour.Get(), 9);
    EXPECT_TRUE(Job->FltSun.Get());
}

TEST_F(JobDlgTest, ExecuteReturnsOkOnlyWhenConfirmed) {
    // The hook runs in place of the modal loop. CloseWindow(IDOK) transfers the text into the job,
    // while EndDialog(IDCANCEL) ends the dialog without a transfer, so "Dropped" is never stored.
    owl::SetExecuteHook([](owl::TDialog& dlg) {
        dlg.SetDlgItemText(101, "From the hook");
        dlg.CloseWindow(IDOK);
    });
    EXPECT_EQ(TJobDlg(Job.get(), nullptr, resources::IDD_JOBPROPERTIES).Execute(), IDOK);
    EXPECT_EQ(Job->GetDescription(), "From the hook");
    owl::SetExecuteHook([](owl::TDialog& dlg) {
        dlg.SetDlgItemText(101, "Dropped");
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(TJobDlg(Job.get(), nullptr, resources::IDD_JOBPROPERTIES).Execute(), IDCANCEL);
    EXPECT_EQ(Job->GetDescription(), "From the hook");
}

TEST_F(JobDlgTest, TimeFieldsAreNormalisedWhenTheyLoseTheFocus) {
    // Each typed time is brought onto the twelve-hour clock: "13:05" becomes 01:05 PM, and "24:00"
    // is held to 23:00 and shows as 11:00 PM. Minutes above 59 become 59, "00:30" under PM becomes
    // 01:30, and an empty field reads 01:00.
    struct Case {
        const char* typed;
        int amPmBefore;
        const char* shown;
        int amPmAfter;
    } cases[] = {
        {"07:5", 0, "07:05", 0},  {"7", 0, "07:00", 0},     {"13:05", 0, "01:05", 1},
        {"24:00", 0, "11:00", 1}, {"12:75", 0, "12:59", 0}, {"00:30", 1, "01:30", 1},
        {"01:00", 1, "01:00", 1}, {"", 0, "01:00", 0},      {"99999:99999", 0, "11:59", 1},
    };
    Job->Period.Set(3);
    auto d = Open();
    for (const Case& c : cases) {
        // The same rules hold for the start time, the filter start and the filter stop pairs.
        for (auto [edit, amPm] : {std::pair{106, 107}, {115, 116}, {117, 118}}) {
            SetText(*d, edit, c.typed);
            Select(*d, amPm, c.amPmBefore);
            Notify(*d, edit, EN_KILLFOCUS);
            EXPECT_EQ(Text(*d, edit), c.shown) << c.typed << " in " << edit;
            EXPECT_EQ(Sel(*d, amPm), c.amPmAfter) << c.typed << " in " << edit;
        }
    }
    d->Destroy(IDCANCEL);
}

// Days are kept within the selected month and year. 31 February becomes 28 in 1999 and 29 in 2000,
// and choosing April after 31 January gives 30. Years are held between 1996 and 2100.
TEST_F(JobDlgTest, DateFieldsAreKeptToExistingDays) {
    Job->Period.Set(0);
    auto d = Open();
    auto date = [&](int month, const char* day, const char* year) {
        Select(*d, 108, month - 1);
        SetText(*d, 109, day);
        SetText(*d, 110, year);
    };
    date(2, "31", "1999");
    Notify(*d, 109, EN_KILLFOCUS);
    EXPECT_EQ(Text(*d, 109), "28");
    date(2, "31", "2000");
    Notify(*d, 109, EN_KILLFOCUS);
    EXPECT_EQ(Text(*d, 109), "29");
    date(1, "31", "2000");
    Select(*d, 108, 3);
    Notify(*d, 108, CBN_SELCHANGE);
    EXPECT_EQ(Text(*d, 109), "30") << "31 April";
    // Both 0 and an empty day are raised to 1.
    for (const char* low : {"0", ""}) {
        date(5, low, "2000");
        Notify(*d, 109, EN_KILLFOCUS);
        EXPECT_EQ(Text(*d, 109), "1");
    }
    date(5, "10", "1995");
    Notify(*d, 110, EN_KILLFOCUS);
    EXPECT_EQ(Text(*d, 110), "1996");
    date(5, "10", "2101");
    Notify(*d, 110, EN_KILLFOCUS);
    EXPECT_EQ(Text(*d, 110), "2100");
    // Changing the year also rechecks the day, so 29 February 2001 becomes 28.
    date(2, "29", "2001");
    Notify(*d, 110, EN_KILLFOCUS);
    EXPECT_EQ(Text(*d, 109), "28");
    // No month selected: the day is only kept within 1 to 31.
    Select(*d, 108, -1);
    SetText(*d, 109, "45");
    Notify(*d, 108, CBN_SELCHANGE);
    EXPECT_EQ(Text(*d, 109), "31");
    Notify(*d, 109, EN_KILLFOCUS);
    EXPECT_EQ(Text(*d, 109), "31");
    d->Destroy(IDCANCEL);
}

// A spin step is refused, not clamped, when the day would not exist or the year would leave 1996
// to 2100. The day spin 141 does not wrap at either end.
TEST_F(JobDlgTest, SpinsRefuseStepsToDaysThatDoNotExist) {
    Job->Period.Set(0);
    auto d = Open();
    Select(*d, 108, 1);
    SetText(*d, 109, "29");
    SetText(*d, 110, "2000");
    // Stepping the year on from 29 February 2000 moves the day down to 28.
    EXPECT_TRUE(Spin(*d, 142, 1));
    EXPECT_EQ(Text(*d, 110), "2001");
    EXPECT_EQ(Text(*d, 109), "28") << "29 February 2000 plus a year";

    Select(*d, 108, 3);
    SetText(*d, 109, "30");
    EXPECT_FALSE(Spin(*d, 141, 1)) << "no 31 April";
    EXPECT_EQ(Text(*d, 109), "30");
    EXPECT_TRUE(Spin(*d, 141, -1));
    EXPECT_EQ(Text(*d, 109), "29");
    SetText(*d, 109, "1");
    EXPECT_FALSE(Spin(*d, 141, -1));
    EXPECT_EQ(Text(*d, 109), "1");

    SetText(*d, 110, "2100");
    EXPECT_FALSE(Spin(*d, 142, 1));
    EXPECT_EQ(Text(*d, 110), "2100");
    SetText(*d, 110, "1996");
    EXPECT_FALSE(Spin(*d, 142, -1));
    EXPECT_EQ(Text(*d, 110), "1996");
    // A day still below 1 is raised before the year step limits it.
    SetText(*d, 109, "0");
    EXPECT_TRUE(Spin(*d, 142, 1));
    EXPECT_EQ(Text(*d, 109), "1");
    d->Destroy(IDCANCEL);
}

// Kind 7 keeps 111 between 1 and 1439, and kind 3 keeps it between 0 and 59. The day of month 113
// is kept between 1 and 31.
TEST_F(JobDlgTest, MinutesAndDayOfMonthLimits) {
    struct Case {
        int kind;
        const char* typed;
        const char* shown;
    } cases[] = {
        {7, "0", "1"}, {7, "2000", "1439"}, {7, "90", "90"}, {3, "75", "59"}, {3, "0", "0"}};
    for (const Case& c : cases) {
        Job->Period.Set(short(c.kind));
        auto d = Open();
        SetText(*d, 111, c.typed);
        Notify(*d, 111, EN_KILLFOCUS);
        EXPECT_EQ(Text(*d, 111), c.shown) << c.kind << " " << c.typed;
        d->Destroy(IDCANCEL);
    }
    Job->Period.Set(6);
    auto d = Open();
    for (auto [typed, shown] : {std::pair{"0", "1"}, {"32", "31"}, {"31", "31"}}) {
        SetText(*d, 113, typed);
        Notify(*d, 113, EN_KILLFOCUS);
        EXPECT_EQ(Text(*d, 113), shown);
    }
    // The minutes and day-of-month spins wrap at their ends.
    SetText(*d, 113, "31");
    // The result of Spin is ignored here, and 144 wraps 31 around to 1.
    Spin(*d, 144, 1);
    EXPECT_EQ(Text(*d, 113), "1");
    d->Destroy(IDCANCEL);
}

// CloseWindow(IDOK) applies the same clamps as leaving each field. So 24:00 AM stores hour 23, 31
// April stores 30, and 2200 stores 2100.
TEST_F(JobDlgTest, OkByEnterStoresWhatLeavingTheFieldsWouldHave) {
    Job->Period.Set(0);
    auto d = Open();
    SetText(*d, 106, "24:00");
    Select(*d, 107, 0);
    Select(*d, 108, 3);
    SetText(*d, 109, "31");
    SetText(*d, 110, "2200");
    d->CloseWindow(IDOK);
    ASSERT_EQ(d->GetResult(), IDOK);
    EXPECT_EQ(Job->Hour.Get(), 23);
    EXPECT_EQ(Job->Minute.Get(), 0);
    EXPECT_EQ(Job->Month.Get(), 4);
    EXPECT_EQ(Job->Date.Get(), 30);
    EXPECT_EQ(Job->Year.Get(), 2100);

    Job->Period.Set(3);
    auto h = Open();
    // For kind 3, "7" stores 07:00, the emptied stop time under PM stores hour 13, and 75 minutes
    // store 59. OK is accepted despite these raw texts.
    SetText(*h, 115, "7");
    SetText(*h, 117, "");
    Select(*h, 118, 1);
    SetText(*h, 111, "75");
    MessageBoxRecorder boxes(IDOK);
    h->CloseWindow(IDOK);
    ASSERT_EQ(h->GetResult(), IDOK) << boxes.Count();
    EXPECT_EQ(Job->FltStartHour.Get(), 7);
    EXPECT_EQ(Job->FltStartMinute.Get(), 0);
    EXPECT_EQ(Job->FltStopHour.Get(), 13) << "an emptied field reads 01:00 PM";
    EXPECT_EQ(Job->Minute.Get(), 59);
}

// Button 9 asks for the dialog's help context, and F1 over a control asks for a popup of that
// control's topic. A control with no topic gets a message box and a log entry instead.
TEST_F(JobDlgTest, HelpButtonAndContextHelp) {
    std::string log = testenv::TempPath("jobdlg.log");
    // The log file is set before the missing-topic case so its entry can be read back, and it is
    // reset at the end.
    AppSettings().LogFilename.Set(log);
    WinHelpRecorder help;
    MessageBoxRecorder boxes(IDOK);
    auto d = Open();
    d->SendMessage(WM_COMMAND, MAKEWPARAM(9, BN_CLICKED), 0);
    ASSERT_EQ(help.Calls().size(), 1u);
    EXPECT_EQ(help.Calls()[0].command, HELP_CONTEXT);
    EXPECT_EQ(help.Calls()[0].data, 1001u);

    testsupport::PressF1(*d, 142);
    ASSERT_EQ(help.Calls().size(), 2u);
    EXPECT_EQ(help.Calls()[1].command, HELP_CONTEXTPOPUP);
    EXPECT_EQ(help.Calls()[1].data, 1043u);

    testsupport::PressF1(*d, 129);
    ASSERT_EQ(boxes.Count(), 1u);
    MessageBoxCall box = boxes.Calls()[0];
    EXPECT_EQ(box.caption, "Help Topic Error");
    EXPECT_EQ(box.text.rfind("The help topic for control 129 (jobdlg-81h) was not found.", 0), 0u);
    EXPECT_EQ(box.type, MB_ICONHAND | MB_HELP);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("control 129 (jobdlg-81h)"), std::string::npos);
    EXPECT_TRUE(d->IsWindow());

    // The caption's help button, then a click on a control, asks about it.
    QWidget* year = Ctl(*d, 110)->GetWidget();
    QEvent query(QEvent::WhatsThis);
    QApplication::sendEvent(year, &query);
    ASSERT_EQ(help.Calls().size(), 3u);
    EXPECT_EQ(help.Calls()[2].data, 1043u);
    EXPECT_TRUE(d->GetWidget()->windowFlags() & Qt::WindowContextHelpButtonHint);

    // F1 asks about the control that has the focus.
    d->GetWidget()->show();
    d->GetWidget()->activateWindow();
    Ctl(*d, 101)->GetWidget()->setFocus();
    QApplication::processEvents();
    QTest::keyClick(Ctl(*d, 101)->GetWidget(), Qt::Key_F1);
    ASSERT_EQ(help.Calls().size(), 4u);
    EXPECT_EQ(help.Calls()[3].command, HELP_CONTEXTPOPUP);
    EXPECT_EQ(help.Calls()[3].data, 1036u);
    d->Destroy(IDCANCEL);
    AppSettings().LogFilename.Set("");
}

// A connection action that records its dialog and changes a value.
class FakeConnect : public TJobAction {
public:
    FakeConnect() : TJobAction(-64) { Type = 1; }
    // Records the window it was opened over and changes Status, which GetStatusText reports
    // afterwards.
    int EditProperties(owl::TWindow* parent) override {
        Parent = parent;
        Status = "edited";
        return IDOK;
    }
    owl::TWindow* Parent = nullptr;
};

TEST_F(JobDlgTest, ConnectionButtonEditsTheJobsConnectionAtOnce) {
    auto fake = std::make_unique<FakeConnect>();
    FakeConnect* connect = fake.get();
    // The job takes ownership, and the raw pointer stays usable while Job lives.
    Job->SetConnectAction(std::move(fake));
    auto d = Open();
    // Button 127 opens the connection action's properties at once, with the job dialog as parent,
    // before any OK or cancel.
    d->SendMessage(WM_COMMAND, MAKEWPARAM(127, BN_CLICKED), LPARAM(Ctl(*d, 127)->GetHandle()));
    EXPECT_EQ(connect->Parent, d.get());
    d->CmCancel();
    EXPECT_EQ(connect->GetStatusText(), "edited") << "kept although the job dialog was cancelled";
}

// "Text limit N" counts the terminating zero: N - 1 characters. The time
// fields are held by their picture instead.
TEST_F(JobDlgTest, EditFieldsTakeTheirStatedLengths) {
    auto d = Open();
    testsupport::ExpectFieldsTakeTheirLengths(*d, {{101, 80, 'd'},
                                                   {105, 10, 'p'},
                                                   {114, 10, 'v'},
                                                   {109, 2, '1'},
                                                   {110, 4, '2'},
                                                   {111, 4, '3'},
                                                   {113, 2, '4'}});
}

}  // namespace
