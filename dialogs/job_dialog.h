#pragma once

#include "dialogs/framework.h"
#include "platform/owl/updown.h"
#include "platform/win32/types.h"
#include "resources/ids.h"

#include <string>

class TJob;

// The job properties dialog (resource 1001): description, flags, password,
// schedule and filters of one job. It writes the job only on OK, under the
// job's lock member by member; saving and the next run are the caller's.
class TJobDlg : public TTDialog {
public:
    TJobDlg(TJob* job, owl::TWindow* parent, int resId = resources::IDD_JOBPROPERTIES,
            owl::TModule* module = nullptr);
    ~TJobDlg() override;

    void SetupWindow() override;
    void CloseWindow(int retVal = win32::IDOK) override;
    bool CanClose() override;

    void CmConnection();
    void CmPassword();
    void CbnSelChangeSchedule();
    void EnKillFocusDay();
    void EnKillFocusDayOfMonth();
    void EnKillFocusMinutes();
    void EnKillFocusStartTime();
    void EnKillFocusYear();
    void CbnSelChangeMonth();
    // True refuses the proposed step.
    bool UdnDeltaPosDay(const win32::NMUPDOWN& notice);
    bool UdnDeltaPosYear(const win32::NMUPDOWN& notice);
    void EnKillFocusFilterStart();
    void EnKillFocusFilterStop();
    void CmHelp();
    void EvHelp(const win32::HELPINFO& info) override;

    TJob* GetJob() const { return Job; }

private:
    void LoadJob();
    void StoreJob();
    void ShowScheduleKind(int kind);
    int ScheduleKind();
    void NormaliseTime(int editId, int amPmId);
    void LimitDay(int day, int year);
    // The kill-focus corrections of every field the schedule kind shows.
    void NormaliseShownFields();
    bool IsShown(int id);

    TJob* Job;
};

// A time text "hh:mm" of the dialog: the leading number is the hour, the
// number from the fourth character on the minutes; parts the text is too
// short for read as 0.
void ParseTimeText(const std::string& text, int& hour, int& minutes);
