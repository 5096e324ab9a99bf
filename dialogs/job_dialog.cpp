/*
 * Edits one job's properties. The constructor binds an element per control, installs the time
 * validators and the notification handlers, and LoadJob copies the job's values under its lock
 * into the elements. SetupWindow fits labels, sets spin ranges and shows the controls of the
 * stored schedule kind, as ShownByKind lists them. Field handlers re-read the controls, correct
 * the value and write it back. On OK, CloseWindow normalises the visible fields, CanClose checks
 * passwords, weekdays and time filters, and StoreJob writes everything back under the lock.
 */
#include "dialogs/job_dialog.h"

#include "dialogs/help_tables.h"
#include "engine/job.h"
#include "platform/bcl/date.h"
#include "platform/owl/contexthelp.h"
#include "platform/owl/control.h"
#include "platform/owl/fitlabel.h"
#include "platform/owl/listbox.h"
#include "platform/owl/validate.h"
#include "resources/job_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

using namespace win32;

namespace {

enum : int {
    IdDescription = 101,
    IdPasswordProtection = 104,
    IdPassword = 105,
    IdVerifyPassword = 114,
    IdHotList = 126,
    IdConnection = 127,
    IdRandomizer = 128,
    IdStopOnFailure = 129,
    IdScheduleKind = 103,
    IdStartTime = 106,
    IdStartAmPm = 107,
    IdMonth = 108,
    IdDay = 109,
    IdYear = 110,
    IdMinutes = 111,
    IdWeekday = 112,
    IdDayOfMonth = 113,
    IdFilterStart = 115,
    IdFilterStartAmPm = 116,
    IdFilterStop = 117,
    IdFilterStopAmPm = 118,
    IdSunday = 119,
    IdSaturday = 125,
    IdDaySpin = 141,
    IdYearSpin = 142,
    IdMinutesSpin = 143,
    IdDayOfMonthSpin = 144,
    IdHelp = 9,
};

// The list index is the stored Period, so the order must match the job's values: Hourly is 3,
// Monthly 6 and Every 7.
const char* const ScheduleKinds[] = {"Once",  "On Demand", "At Startup", "Hourly",
                                     "Daily", "Weekly",    "Monthly",    "Every"};
const char* const Months[] = {"January",   "February", "March",    "April",
                              "May",       "June",     "July",     "August",
                              "September", "October",  "November", "December"};
const char* const Weekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                "Thursday", "Friday", "Saturday"};

// Every control a schedule kind may show or hide, in the order they change.
const int ScheduleControls[] = {155, 106, 107, 154, 108, 109, 141, 110, 142, 111, 143,
                                153, 156, 152, 112, 151, 113, 144, 150, 157, 115, 116,
                                158, 117, 118, 159, 119, 120, 121, 122, 123, 124, 125};

// The time filter's labels and edits, which the Hourly and Every kinds share.
#define TIME_FILTER 157, 115, 116, 158, 117, 118
#define WEEKDAY_FILTER 159, 119, 120, 121, 122, 123, 124, 125
// One row per schedule kind, indexed like ScheduleKinds. Ids missing from a row are hidden and
// disabled, so On Demand and At Startup show none of the schedule fields.
const std::vector<int> ShownByKind[8] = {
    {155, 106, 107, 154, 108, 109, 141, 110, 142},
    {},
    {},
    {155, 111, 143, 153, TIME_FILTER, WEEKDAY_FILTER},
    {155, 106, 107, WEEKDAY_FILTER},
    {155, 106, 107, 152, 112},
    {155, 106, 107, 151, 113, 144, 150},
    {111, 143, 156, TIME_FILTER, WEEKDAY_FILTER},
};
#undef TIME_FILTER
#undef WEEKDAY_FILTER

// Rows for F1 help. Several controls share a context: the day, month and year edits and their
// spins all open one pop-up.
const THelpTable HelpTable = {
    {101, 1036}, {126, 1037}, {128, 1038}, {104, 1039}, {105, 1040}, {114, 1041},
    {106, 1042}, {107, 1042}, {108, 1043}, {109, 1043}, {141, 1043}, {110, 1043},
    {142, 1043}, {111, 1044}, {143, 1044}, {112, 1050}, {113, 1052}, {144, 1052},
    {115, 1045}, {116, 1045}, {117, 1046}, {118, 1046}, {119, 1047}, {120, 1047},
    {121, 1047}, {122, 1047}, {123, 1047}, {124, 1047}, {125, 1047}, {127, 1031},
};

// Clamped to plus or minus 100000, so a long run of digits still fits when ParseTimeText narrows
// it to int.
long LeadingNumber(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    return std::clamp(value, -100000L, 100000L);
}

std::string TimeText(int hour, int minutes) {
    char text[16];
    // Two zero-padded digits each: hour 7 and minutes 5 give "07:05". Values above 99 make the
    // text wider.
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minutes);
    return text;
}

}  // namespace

// The hour is the leading number and the minutes start at index 3, past "hh:". "07:30" gives 7 and
// 30. "7:30" gives 7 and 0, because from index 3 only "0" is left. Any text of three characters or
// fewer gives minutes 0.
void ParseTimeText(const std::string& text, int& hour, int& minutes) {
    hour = int(LeadingNumber(text));
    minutes = text.size() > 3 ? int(LeadingNumber(text.substr(3))) : 0;
}

TJobDlg::TJobDlg(TJob* job, owl::TWindow* parent, int resId, owl::TModule* module)
    : TTDialog(parent, resId, module), Job(job) {
    resources::RegisterJobDialogResources();
    using namespace owl;
    Elements.Bind(new TEdit(this, IdDescription, 81));
    Elements.Bind(new TCheckBox(this, IdHotList));
    Elements.Bind(new TCheckBox(this, IdRandomizer));
    Elements.Bind(new TCheckBox(this, IdStopOnFailure));
    Elements.Bind(new TCheckBox(this, IdPasswordProtection));
    Elements.Bind(new TEdit(this, IdPassword, 11));
    Elements.Bind(new TEdit(this, IdVerifyPassword, 11));
    Elements.Bind(new TComboBox(this, IdScheduleKind, 1));
    auto* startTime = new TEdit(this, IdStartTime, 6);
    Elements.Bind(startTime);
    Elements.Bind(new TComboBox(this, IdStartAmPm, 1));
    Elements.Bind(new TComboBox(this, IdMonth, 1));
    Elements.Bind(new TEdit(this, IdDay, 3));
    Elements.Bind(new TUpDown(this, IdDaySpin));
    Elements.Bind(new TEdit(this, IdYear, 5));
    Elements.Bind(new TUpDown(this, IdYearSpin));
    Elements.Bind(new TEdit(this, IdMinutes, 5));
    Elements.Bind(new TUpDown(this, IdMinutesSpin));
    Elements.Bind(new TComboBox(this, IdWeekday, 1));
    Elements.Bind(new TEdit(this, IdDayOfMonth, 3));
    Elements.Bind(new TUpDown(this, IdDayOfMonthSpin));
    auto* filterStart = new TEdit(this, IdFilterStart, 6);
    Elements.Bind(filterStart);
    Elements.Bind(new TComboBox(this, IdFilterStartAmPm, 1));
    auto* filterStop = new TEdit(this, IdFilterStop, 6);
    Elements.Bind(filterStop);
    Elements.Bind(new TComboBox(this, IdFilterStopAmPm, 1));
    for (int id = IdSunday; id <= IdSaturday; ++id)
        Elements.Bind(new TCheckBox(this, id));
    Elements.Bind(new TButton(this, IdConnection));
    for (int id : {150, 154, 153, 152, 151, 155, 156, 157, 158, 159})
        Elements.Bind(new TStatic(this, id, 255));

    // All three time edits use the picture "##:[##]": two digits, a colon, then two optional
    // digits.
    for (TEdit* edit : {startTime, filterStart, filterStop})
        edit->SetValidator(new TPXPictureValidator("##:[##]", true));

    OnNotify(IdConnection, BN_CLICKED, [this] { CmConnection(); });
    OnNotify(IdPasswordProtection, BN_CLICKED, [this] { CmPassword(); });
    OnNotify(IdScheduleKind, CBN_SELCHANGE, [this] { CbnSelChangeSchedule(); });
    OnNotify(IdDay, EN_KILLFOCUS, [this] { EnKillFocusDay(); });
    OnNotify(IdDayOfMonth, EN_KILLFOCUS, [this] { EnKillFocusDayOfMonth(); });
    OnNotify(IdMinutes, EN_KILLFOCUS, [this] { EnKillFocusMinutes(); });
    OnNotify(IdStartTime, EN_KILLFOCUS, [this] { EnKillFocusStartTime(); });
    OnNotify(IdYear, EN_KILLFOCUS, [this] { EnKillFocusYear(); });
    OnNotify(IdMonth, CBN_SELCHANGE, [this] { CbnSelChangeMonth(); });
    // Up-down changes arrive as WM_NOTIFY; returning nonzero for UDN_DELTAPOS cancels the change,
    // so the handlers return true to reject a position.
    OnMessage(WM_NOTIFY, [this](WPARAM, LPARAM lParam) -> LRESULT {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header || header->code != UDN_DELTAPOS)
            return 0;
        const auto& notice = *reinterpret_cast<const NMUPDOWN*>(lParam);
        if (header->idFrom == UINT_PTR(IdDaySpin))
            return UdnDeltaPosDay(notice) ? 1 : 0;
        if (header->idFrom == UINT_PTR(IdYearSpin))
            return UdnDeltaPosYear(notice) ? 1 : 0;
        return 0;
    });
    OnNotify(IdFilterStart, EN_KILLFOCUS, [this] { EnKillFocusFilterStart(); });
    OnNotify(IdFilterStop, EN_KILLFOCUS, [this] { EnKillFocusFilterStop(); });
    OnNotify(IdHelp, BN_CLICKED, [this] { CmHelp(); });

    // The elements are filled before the window exists; the controls receive them when the dialog
    // transfers data during setup.
    LoadJob();
}

TJobDlg::~TJobDlg() = default;

void TJobDlg::LoadJob() {
    auto& e = Elements;
    // Each read takes the job's lock on its own, so the dialog never holds the lock across calls.
    auto member = [this](auto& value) {
        std::lock_guard lock(Job->Lock);
        return value.Get();
    };
    e.Element(IdDescription).SetString(Job->GetDescription());
    e.Element(IdHotList).SetBool(member(Job->HotList));
    e.Element(IdRandomizer).SetBool(member(Job->Randomizer));
    e.Element(IdStopOnFailure).SetBool(member(Job->StopOnFailure));
    e.Element(IdPasswordProtection).SetBool(member(Job->EnablePW));
    std::string password = Job->GetPassword();
    e.Element(IdPassword).SetString(password);
    e.Element(IdVerifyPassword).SetString(password);

    short period = member(Job->Period);
    owl::TComboBoxData& kinds = e.Element(IdScheduleKind).GetComboBoxData();
    kinds.Clear();
    for (int i = 0; i < 8; ++i)
        kinds.AddString(ScheduleKinds[i], i == period);

    auto loadTime = [&e](int editId, int amPmId, short hour, short minutes) {
        owl::TComboBoxData& amPm = e.Element(amPmId).GetComboBoxData();
        amPm.Clear();
        // Hours 0..11 are AM and 12..23 PM. Hour 12 is shown as 12 and hour 0 as 00, so 15:40
        // shows as 03:40 PM.
        amPm.AddString("AM", hour < 12);
        amPm.AddString("PM", hour >= 12);
        e.Element(editId).SetString(TimeText(hour > 12 ? hour - 12 : hour, minutes));
    };
    short hour = member(Job->Hour);
    short minute = member(Job->Minute);
    loadTime(IdStartTime, IdStartAmPm, hour, minute);

    short month = member(Job->Month);
    owl::TComboBoxData& months = e.Element(IdMonth).GetComboBoxData();
    months.Clear();
    // Months are stored 1-based: month 3 selects index 2, March.
    for (int i = 0; i < 12; ++i)
        months.AddString(Months[i], i == month - 1);
    short date = member(Job->Date);
    // The one stored Date feeds both the Day edit and the day-of-month edit; StoreJob picks one of
    // them by kind.
    e.Element(IdDay).SetShort(date);
    e.Element(IdYear).SetShort(member(Job->Year));
    e.Element(IdMinutes).SetShort(minute);
    short dow = member(Job->DOW);
    owl::TComboBoxData& weekdays = e.Element(IdWeekday).GetComboBoxData();
    weekdays.Clear();
    for (int i = 0; i < 7; ++i)
        weekdays.AddString(Weekdays[i], i == 0 ? dow == 7 : dow == i);
    e.Element(IdDayOfMonth).SetShort(date);

    short startHour = member(Job->FltStartHour);
    short startMinute = member(Job->FltStartMinute);
    loadTime(IdFilterStart, IdFilterStartAmPm, startHour, startMinute);
    short stopHour = member(Job->FltStopHour);
    short stopMinute = member(Job->FltStopMinute);
    loadTime(IdFilterStop, IdFilterStopAmPm, stopHour, stopMinute);

    TRegValBool* days[] = {&Job->FltSun,  &Job->FltMon, &Job->FltTues, &Job->FltWed,
                           &Job->FltThur, &Job->FltFri, &Job->FltSat};
    // IdSunday through IdSaturday are consecutive ids in the same order as days[].
    for (int i = 0; i < 7; ++i)
        e.Element(IdSunday + i).SetBool(member(*days[i]));
}

void TJobDlg::SetupWindow() {
    TTDialog::SetupWindow();
    owl::EnableContextHelp(*this);
    for (int id : {150, 151, 152, 153, 154, 155, 156, 157, 158, 159})
        if (owl::TWindow* label = Elements.Element(id).GetControl())
            owl::FitLabelToText(*label);
    struct Range {
        int Id, Lower, Upper;
    } ranges[] = {{IdDaySpin, 1, 31},
                  {IdYearSpin, 1996, 2100},
                  {IdMinutesSpin, 0, 59},
                  {IdDayOfMonthSpin, 1, 31}};
    // These spin ranges match the limits the fields enforce when they lose focus, such as years
    // 1996 to 2100.
    for (const Range& r : ranges)
        if (auto* spin = dynamic_cast<owl::TUpDown*>(Elements.Element(r.Id).GetControl()))
            spin->SetRange(r.Lower, r.Upper);
    bool protect = Elements.Element(IdPasswordProtection).GetBool();
    for (int id : {IdPassword, IdVerifyPassword})
        if (owl::TWindow* edit = Elements.Element(id).GetControl())
            edit->EnableWindow(protect);
    // Period is read from the job, not from the list. A stored kind the list does not know still
    // reaches ShowScheduleKind, which ignores values outside 0..7.
    short period;
    {
        std::lock_guard lock(Job->Lock);
        period = Job->Period.Get();
    }
    ShowScheduleKind(period);
}

void TJobDlg::ShowScheduleKind(int kind) {
    // An out-of-range kind, such as a negative index from an empty selection, leaves the controls
    // as they are.
    if (kind < 0 || kind > 7)
        return;
    const std::vector<int>& shown = ShownByKind[kind];
    for (int id : ScheduleControls) {
        owl::TWindow* control = Elements.Element(id).GetControl();
        if (!control)
            continue;
        bool show = std::find(shown.begin(), shown.end(), id) != shown.end();
        // IsShown relies on a hidden field also being disabled to tell which fields are on screen.
        control->EnableWindow(show);
        control->ShowWindow(show ? SW_SHOW : SW_HIDE);
    }
}

int TJobDlg::ScheduleKind() {
    return Elements.Element(IdScheduleKind).GetComboBoxData().GetSelIndex();
}

bool TJobDlg::IsShown(int id) {
    // A kind hides a field and disables it together.
    owl::TWindow* control = Elements.Element(id).GetControl();
    return control && control->IsWindow() && control->IsWindowEnabled();
}

bool TJobDlg::CanClose() {
    if (!TTDialog::CanClose())
        return false;
    // Reads the controls, so the checks see what is on screen and not the values first loaded.
    TransferData(owl::tdGetData);
    const UINT boxType = MB_ICONHAND | MB_HELP;
    if (Elements.Element(IdPasswordProtection).GetBool()) {
        const std::string& password = Elements.Element(IdPassword).GetString();
        if (password != Elements.Element(IdVerifyPassword).GetString()) {
            MessageBox(
                "The password field does NOT match the verify-password field.  These "
                "fields must match to continue.",
                "Password Verification Error", boxType);
            return false;
        }
        if (password.empty()) {
            MessageBox(
                "You must either enter a password or disable the password option to "
                "continue.",
                "Password Verification Error", boxType);
            return false;
        }
    }
    int kind = ScheduleKind();
    // Hourly, Daily and Every show the weekday filter, so only they need at least one day checked.
    if (kind == 3 || kind == 4 || kind == 7) {
        TransferData(owl::tdGetData);
        bool anyDay = false;
        for (int id = IdSunday; id <= IdSaturday; ++id)
            anyDay = anyDay || Elements.Element(id).GetBool();
        if (!anyDay) {
            MessageBox("You must enable at least one day-of-the-week for this job to run.",
                       "Day-Of-Week Filter Error", boxType);
            return false;
        }
    }
    if (kind == 3 || kind == 7) {
        TransferData(owl::tdGetData);
        auto timeOf = [this](int editId, int amPmId) {
            int hour, minutes;
            ParseTimeText(Elements.Element(editId).GetString(), hour, minutes);
            // Converts to 24-hour time: 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
            if (hour == 12)
                hour = 0;
            if (Elements.Element(amPmId).GetComboBoxData().GetSelIndex() == 1)
                hour += 12;
            // Packs hour and minutes so that one comparison orders them: 13:05 gives 13*65536+5,
            // which is above any 12:xx.
            return long(hour) * 65536 + minutes;
        };
        // A stop time equal to the start also fails, such as 09:00 AM to 09:00 AM.
        if (timeOf(IdFilterStop, IdFilterStopAmPm) <= timeOf(IdFilterStart, IdFilterStartAmPm)) {
            MessageBox("The stop time of the time filter must be later than its start time.",
                       "Start/Stop Time Filter Error", boxType);
            return false;
        }
    }
    return true;
}

void TJobDlg::CloseWindow(int retVal) {
    // Normalising before the checks means CanClose sees the corrected values, such as a day cut
    // back to the month's end.
    if (retVal == IDOK)
        NormaliseShownFields();
    TransferData(owl::tdGetData);
    // A failing check keeps the dialog open and stores nothing.
    if (!CanClose())
        return;
    TTDialog::CloseWindow(retVal);
    if (retVal == IDOK)
        StoreJob();
}

void TJobDlg::NormaliseShownFields() {
    // What leaving each field would have corrected: OK by Enter takes no
    // focus from the field being typed in.
    // A time already in the form the dialog writes stays as it is: leaving
    // the field would turn a loaded 00:05 (midnight) into 01:05.
    TransferData(owl::tdGetData);
    // Only a text that is not exactly two digits, a colon and two digits, or whose hour is over 12
    // or minutes over 59, goes through the correction; "00:05" passes unchanged.
    auto needsFix = [this](int id) {
        const std::string& t = Elements.Element(id).GetString();
        auto digit = [&t](size_t i) { return std::isdigit(static_cast<unsigned char>(t[i])); };
        if (t.size() != 5 || t[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4))
            return true;
        int hour, minutes;
        ParseTimeText(t, hour, minutes);
        return hour > 12 || minutes > 59;
    };
    if (IsShown(IdStartTime) && needsFix(IdStartTime))
        EnKillFocusStartTime();
    if (IsShown(IdFilterStart) && needsFix(IdFilterStart))
        EnKillFocusFilterStart();
    if (IsShown(IdFilterStop) && needsFix(IdFilterStop))
        EnKillFocusFilterStop();
    // The numeric fields are corrected whenever they are shown, because correcting an in-range
    // value leaves it as it is.
    if (IsShown(IdMinutes))
        EnKillFocusMinutes();
    if (IsShown(IdDayOfMonth))
        EnKillFocusDayOfMonth();
    // Year goes before Day, so the day is limited against the corrected year.
    if (IsShown(IdYear))
        EnKillFocusYear();
    if (IsShown(IdDay))
        EnKillFocusDay();
}

void TJobDlg::StoreJob() {
    auto& e = Elements;
    // Each member is set under the job's lock, taken once per value.
    auto set = [this](auto& member, auto value) {
        std::lock_guard lock(Job->Lock);
        member.Set(value);
    };
    auto timeOf = [&e](int editId, int amPmId, int& hour, int& minutes) {
        ParseTimeText(e.Element(editId).GetString(), hour, minutes);
        // The same 12-hour to 24-hour conversion as in CanClose: 12:30 with PM stores hour 12, and
        // with AM hour 0.
        if (hour == 12)
            hour = 0;
        if (e.Element(amPmId).GetComboBoxData().GetSelIndex() == 1)
            hour += 12;
    };
    set(Job->Description, e.Element(IdDescription).GetString());
    set(Job->HotList, e.Element(IdHotList).GetBool());
    set(Job->Randomizer, e.Element(IdRandomizer).GetBool());
    set(Job->StopOnFailure, e.Element(IdStopOnFailure).GetBool());
    bool protect = e.Element(IdPasswordProtection).GetBool();
    set(Job->EnablePW, protect);
    // With protection off, the stored password is cleared.
    Job->SetPassword(protect ? e.Element(IdPassword).GetString() : std::string());

    int kind = ScheduleKind();
    short period;
    {
        std::lock_guard lock(Job->Lock);
        // No kind chosen (a stored kind the list does not know): keep it.
        if (kind >= 0)
            Job->Period.Set(short(kind));
        // The kind actually stored decides which fields below are used, so a kept unknown kind
        // takes the default branches.
        period = Job->Period.Get();
    }
    int hour, minutes;
    // Hourly and Every take Minute from the minutes edit and the other kinds from the start time;
    // Monthly takes Date from the day-of-month edit and the others from the day edit.
    timeOf(IdStartTime, IdStartAmPm, hour, minutes);
    set(Job->Hour, short(hour));
    set(Job->Minute, short(period == 3 || period == 7 ? e.Element(IdMinutes).GetInt() : minutes));
    set(Job->Month, short(e.Element(IdMonth).GetComboBoxData().GetSelIndex() + 1));
    set(Job->Date,
        short(period == 6 ? e.Element(IdDayOfMonth).GetInt() : e.Element(IdDay).GetInt()));
    set(Job->Year, short(e.Element(IdYear).GetInt()));
    // List index 0, Sunday, is stored as 7, which reverses LoadJob's mapping.
    int weekday = e.Element(IdWeekday).GetComboBoxData().GetSelIndex();
    set(Job->DOW, short(weekday == 0 ? 7 : weekday));
    timeOf(IdFilterStart, IdFilterStartAmPm, hour, minutes);
    set(Job->FltStartHour, short(hour));
    set(Job->FltStartMinute, short(minutes));
    timeOf(IdFilterStop, IdFilterStopAmPm, hour, minutes);
    set(Job->FltStopHour, short(hour));
    set(Job->FltStopMinute, short(minutes));
    TRegValBool* days[] = {&Job->FltSun,  &Job->FltMon, &Job->FltTues, &Job->FltWed,
                           &Job->FltThur, &Job->FltFri, &Job->FltSat};
    for (int i = 0; i < 7; ++i)
        set(*days[i], e.Element(IdSunday + i).GetBool());
}

void TJobDlg::CmConnection() {
    TJobAction* connection = Job->GetConnectAction();
    // A job without a connect action ignores the button.
    if (connection)
        connection->EditProperties(this);
}

void TJobDlg::CmPassword() {
    // Reads the box's new state before it enables or disables both password edits.
    TransferData(owl::tdGetData);
    bool protect = Elements.Element(IdPasswordProtection).GetBool();
    for (int id : {IdPassword, IdVerifyPassword})
        if (owl::TWindow* edit = Elements.Element(id).GetControl())
            edit->EnableWindow(protect);
}

void TJobDlg::CbnSelChangeSchedule() {
    TransferData(owl::tdGetData);
    ShowScheduleKind(ScheduleKind());
}

void TJobDlg::NormaliseTime(int editId, int amPmId) {
    TransferData(owl::tdGetData);
    int hour, minutes;
    ParseTimeText(Elements.Element(editId).GetString(), hour, minutes);
    // An hour of 0 or less becomes 1, so a loaded 00:05 turns into 01:05. Hours 13..23 become
    // 1..11 with PM selected, and anything above 23 is taken as 23, that is 11 PM. An hour of 12
    // stays, with AM or PM left as chosen.
    if (hour < 1) {
        hour = 1;
    } else if (hour > 12) {
        if (hour > 23)
            hour = 23;
        Elements.Element(amPmId).GetComboBoxData().Select(1);
        hour -= 12;
    }
    minutes = std::clamp(minutes, 0, 59);
    Elements.Element(editId).SetString(TimeText(hour, minutes));
    // Writes every element back, so the edit shows the corrected form: "7:5" becomes "07:00".
    TransferData(owl::tdSetData);
}

void TJobDlg::EnKillFocusStartTime() {
    NormaliseTime(IdStartTime, IdStartAmPm);
}

void TJobDlg::EnKillFocusFilterStart() {
    NormaliseTime(IdFilterStart, IdFilterStartAmPm);
}

void TJobDlg::EnKillFocusFilterStop() {
    NormaliseTime(IdFilterStop, IdFilterStopAmPm);
}

void TJobDlg::EnKillFocusDayOfMonth() {
    TransferData(owl::tdGetData);
    Elements.Element(IdDayOfMonth)
        .SetShort(short(std::clamp(Elements.Element(IdDayOfMonth).GetInt(), 1, 31)));
    TransferData(owl::tdSetData);
}

void TJobDlg::EnKillFocusMinutes() {
    TransferData(owl::tdGetData);
    int minutes = Elements.Element(IdMinutes).GetInt();
    // With kind Every the minutes edit may hold 1..1439, and otherwise 0..59. So 90 stays 90 for
    // Every and becomes 59 for Hourly.
    minutes = ScheduleKind() == 7 ? std::clamp(minutes, 1, 1439) : std::clamp(minutes, 0, 59);
    Elements.Element(IdMinutes).SetShort(short(minutes));
    TransferData(owl::tdSetData);
}

void TJobDlg::LimitDay(int day, int year) {
    int month = Elements.Element(IdMonth).GetComboBoxData().GetSelIndex() + 1;
    // Past 31 no month has the day; below 1 neither: limiting starts in range.
    day = std::clamp(day, 1, 31);
    // Without a valid month selection the day is only clamped to 1..31.
    if (month >= 1 && month <= 12) {
        // Steps down one day at a time until TDate::DayWithinMonth accepts the day, and never goes
        // below 1.
        while (day > 1 && !bcl::TDate::DayWithinMonth(month, day, year))
            --day;
    }
    Elements.Element(IdDay).SetShort(short(day));
}

void TJobDlg::EnKillFocusDay() {
    TransferData(owl::tdGetData);
    int day = Elements.Element(IdDay).GetInt();
    if (day < 1) {
        day = 1;
        Elements.Element(IdDay).SetShort(1);
    }
    // Only a day above 28 is checked against the month and year; smaller days are left as they
    // are.
    if (day > 28)
        LimitDay(day, Elements.Element(IdYear).GetInt());
    TransferData(owl::tdSetData);
}

void TJobDlg::EnKillFocusYear() {
    TransferData(owl::tdGetData);
    int year = std::clamp(Elements.Element(IdYear).GetInt(), 1996, 2100);
    Elements.Element(IdYear).SetShort(short(year));
    int day = Elements.Element(IdDay).GetInt();
    if (day > 28)
        LimitDay(day, year);
    TransferData(owl::tdSetData);
}

void TJobDlg::CbnSelChangeMonth() {
    TransferData(owl::tdGetData);
    int day = Elements.Element(IdDay).GetInt();
    // A month change can leave the current day out of range, such as 31 after a switch to a
    // shorter month; it is reduced in place.
    if (day > 28)
        LimitDay(std::min(day, 31), Elements.Element(IdYear).GetInt());
    TransferData(owl::tdSetData);
}

bool TJobDlg::UdnDeltaPosDay(const NMUPDOWN& notice) {
    TransferData(owl::tdGetData);
    // The proposed position is the current one plus the delta; returning true rejects it, so the
    // spin never moves to a day the chosen month lacks.
    short day = short(notice.iPos + notice.iDelta);
    int month = Elements.Element(IdMonth).GetComboBoxData().GetSelIndex() + 1;
    if (month < 1 || month > 12)
        return day < 1 || day > 31;
    return !bcl::TDate::DayWithinMonth(month, day, Elements.Element(IdYear).GetInt());
}

bool TJobDlg::UdnDeltaPosYear(const NMUPDOWN& notice) {
    TransferData(owl::tdGetData);
    short year = short(notice.iPos + notice.iDelta);
    // Rejects years outside the spin's range; an accepted year also pulls the day down if that
    // year lacks it.
    if (year < 1996 || year > 2100)
        return true;
    LimitDay(Elements.Element(IdDay).GetInt(), year);
    TransferData(owl::tdSetData);
    return false;
}

void TJobDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), 1001);
}

void TJobDlg::EvHelp(const HELPINFO& info) {
    // "jobdlg" is the module name shown in the error box when HelpTable has no row for the
    // control.
    ShowContextHelp(GetHandle(), HelpTable, info.iCtrlId, "jobdlg");
}
