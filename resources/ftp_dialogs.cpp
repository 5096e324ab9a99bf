/*
 * Builds the properties dialogs of the FTP group and of its delete, rename, make-dir, remove-dir,
 * download, upload and directory-sync kinds, plus the file check's status dialog. Small builders
 * share the layouts: Command stacks label and edit pairs, Transfer puts the chooser beside one of
 * two names, and SyncSide adds one framed half of the sync dialog. Each builder sets the width
 * before calling AddButtonRow, which centres on it. FtpDialogResources builds the list once, and
 * RegisterFtpDialogResources passes it to the window layer once.
 */
#include "resources/ftp_dialogs.h"

#include "platform/owl/updown.h"
#include "platform/win32/messages.h"
#include "resources/dialog_builder.h"

#include <mutex>

namespace resources {

namespace {

using owl::TControlKind;
using owl::TControlResource;
using owl::TDialogResource;

TDialogResource FtpGroup() {
    TDialogResource d;
    d.Id = IDD_FTPGROUP;
    d.Caption = "FTP Group Properties";
    d.W = 224;
    d.H = 172;
    // The edits and check boxes use ids 601 to 610, and their labels 651 to 656. Order matters
    // here: up-down 605 uses UDS_AUTOBUDDY, which takes the control just before it, the port edit
    // 604, as its buddy. It then writes its position there as plain digits.
    d.Controls = {
        Control(651, TControlKind::Static, "Hos&tname:", 6, 8, 70, 10),
        Control(601, TControlKind::Edit, "", 80, 6, 138, 13, EditStyle),
        Control(607, TControlKind::CheckBox, "&Anonymous Login", 6, 24, 120, 10, CheckStyle),
        Control(652, TControlKind::Static, "&Username:", 6, 40, 70, 10),
        Control(602, TControlKind::Edit, "", 80, 38, 138, 13, EditStyle),
        Control(653, TControlKind::Static, "&Password:", 6, 56, 70, 10),
        Control(603, TControlKind::Edit, "", 80, 54, 138, 13, EditStyle | win32::ES_PASSWORD),
        Control(654, TControlKind::Static, "Accou&nt:", 6, 72, 70, 10),
        Control(608, TControlKind::Edit, "", 80, 70, 138, 13, EditStyle | win32::ES_PASSWORD),
        Control(606, TControlKind::CheckBox, "Use &Default Port", 6, 90, 100, 10, CheckStyle),
        Control(655, TControlKind::Static, "Po&rt:", 120, 90, 30, 10),
        Control(604, TControlKind::Edit, "", 152, 88, 40, 13, EditStyle | win32::ES_NUMBER),
        Control(605, TControlKind::UpDown, "", 192, 88, 9, 13,
                win32::UDS_SETBUDDYINT | win32::UDS_ALIGNRIGHT | win32::UDS_AUTOBUDDY |
                    win32::UDS_ARROWKEYS | win32::UDS_NOTHOUSANDS),
        Control(609, TControlKind::CheckBox, "Use Pro&xy Server", 6, 108, 120, 10, CheckStyle),
        Control(656, TControlKind::Static, "Proxy Ser&ver Name:", 6, 124, 72, 10),
        Control(610, TControlKind::Edit, "", 80, 122, 138, 13, EditStyle),
    };
    // A width of 224 centres the row at x 25, and the buttons end at 164, inside the 172 height.
    AddButtonRow(d, 150);
    return d;
}

// Download and upload: two names, the "..." chooser beside the local one,
// the Remove Failed/Aborted Transfers box.
TDialogResource Transfer(int id, const char* caption, int base, bool chooserBesideTo) {
    TDialogResource d;
    d.Id = id;
    d.Caption = caption;
    d.W = 260;
    d.H = 96;
    // Download passes true, so the From edit spans 190 units (to 254) and the To edit 170 (to
    // 234). That leaves room for the button at 238 on the To row. Upload swaps the widths and
    // raises the button to the From row.
    const int fromWidth = chooserBesideTo ? 190 : 170;
    const int toWidth = chooserBesideTo ? 170 : 190;
    // Ids come from base: edits +1 and +2, chooser +3, check box +4, labels +11 and +12. For 3600
    // that is 3601 to 3604, 3611 and 3612.
    d.Controls = {
        Control(base + 11, TControlKind::Static, "&From Filename:", 6, 8, 56, 10),
        Control(base + 1, TControlKind::Edit, "", 64, 6, fromWidth, 13, EditStyle),
        Control(base + 12, TControlKind::Static, "&To Filename:", 6, 26, 56, 10),
        Control(base + 2, TControlKind::Edit, "", 64, 24, toWidth, 13, EditStyle),
        Control(base + 3, TControlKind::PushButton, "...", 238, chooserBesideTo ? 24 : 6, 16, 13,
                win32::WS_TABSTOP),
        Control(base + 4, TControlKind::CheckBox, "Remove Failed/Aborted Transfers", 64, 44, 150,
                10, CheckStyle),
    };
    // A width of 260 gives x 43, and the buttons end at 86, inside the 96 height.
    AddButtonRow(d, 72);
    return d;
}

// The file and directory commands: one or two name fields.
TDialogResource Command(int id, const char* caption,
                        std::initializer_list<std::pair<int, const char*>> fields) {
    TDialogResource d;
    d.Id = id;
    d.Caption = caption;
    d.W = 240;
    int y = 6;
    // Each field puts its label (field id + 50, two units lower) and its edit on one row, with
    // rows 18 units apart.
    for (const auto& [fieldId, label] : fields) {
        d.Controls.push_back(Control(fieldId + 50, TControlKind::Static, label, 6, y + 2, 56, 10));
        d.Controls.push_back(Control(fieldId, TControlKind::Edit, "", 64, y, 170, 13, EditStyle));
        y += 18;
    }
    // The height follows the field count. One field leaves y at 24, so H is 54 and the buttons sit
    // at 32. Two fields give y 42, H 72 and buttons at 50.
    d.H = y + 30;
    AddButtonRow(d, y + 8);
    return d;
}

// One side of the synchronisation: which files, copy or move, and the job
// run for each file.
void SyncSide(TDialogResource& d, int base, int y, const char* caption, const char* missing,
              int missingId, const char* newer, int newerId, const char* runJob) {
    // Ids come from base: frame +0, Copy +1, Move +2, Enable +5, job list +6 and run-job text +30.
    // The two file-choice boxes take the ids passed in. The controls span 72 units below y, so the
    // two sides must be at least that far apart.
    d.Controls.push_back(Control(base, TControlKind::GroupBox, caption, 6, y, 268, 72));
    d.Controls.push_back(
        Control(missingId, TControlKind::CheckBox, missing, 14, y + 12, 124, 10, CheckStyle));
    d.Controls.push_back(Control(newerId, TControlKind::CheckBox, newer, 140, y + 12, 130, 10,
                                 CheckStyle | win32::WS_DISABLED));
    // Copy carries WS_GROUP, which opens a radio group with Move. The Enable box's WS_GROUP closes
    // that group.
    d.Controls.push_back(Control(base + 1, TControlKind::RadioButton, "Copy", 14, y + 26, 40, 10,
                                 win32::BS_AUTORADIOBUTTON | win32::WS_GROUP | win32::WS_TABSTOP));
    d.Controls.push_back(Control(base + 2, TControlKind::RadioButton, "Move", 60, y + 26, 40, 10,
                                 win32::BS_AUTORADIOBUTTON));
    d.Controls.push_back(Control(base + 30, TControlKind::Static, runJob, 14, y + 42, 200, 10));
    d.Controls.push_back(Control(base + 5, TControlKind::CheckBox, "Enable", 14, y + 55, 40, 10,
                                 CheckStyle | win32::WS_GROUP));
    // The height of 80 is the extent of the dropped list, not of the closed box.
    d.Controls.push_back(Control(base + 6, TControlKind::ComboBox, "", 60, y + 53, 206, 80,
                                 win32::CBS_DROPDOWNLIST | win32::CBS_SORT | win32::WS_VSCROLL |
                                     win32::WS_TABSTOP));
}

TDialogResource SyncDir() {
    TDialogResource d;
    d.Id = IDD_FTPSYNCDIR;
    d.Caption = "FTP Synchronize Directory Properties";
    d.W = 280;
    d.H = 258;
    d.Controls = {
        Control(3851, TControlKind::Static, "&Remote Directory:", 6, 8, 70, 10),
        Control(3801, TControlKind::Edit, "", 80, 6, 170, 13, EditStyle),
        Control(3827, TControlKind::CheckBox, "Process Remote Sub-Directories...", 80, 22, 170, 10,
                CheckStyle | win32::WS_DISABLED),
        Control(3852, TControlKind::Static, "&Local Directory:", 6, 40, 70, 10),
        Control(3802, TControlKind::Edit, "", 80, 38, 170, 13, EditStyle),
        Control(3803, TControlKind::PushButton, "...", 254, 38, 18, 13, win32::WS_TABSTOP),
        Control(3837, TControlKind::CheckBox, "Process Local Sub-Directories...", 80, 54, 170, 10,
                CheckStyle | win32::WS_DISABLED),
        Control(3804, TControlKind::CheckBox, "Remove Failed/Aborted Transfers", 6, 70, 150, 10,
                CheckStyle),
    };
    // The download side at y 84 takes ids 3820 to 3826 and 3850. Its frame ends at 156, before the
    // upload side starts at 160.
    SyncSide(d, 3820, 84, "Download files from the remote directory that are",
             "not in the local directory.", 3823, "newer than the local directory.", 3824,
             "Run job for each file downloaded:");
    // The upload side takes 3830 to 3836 and 3860, with its missing box as 3834 and its newer box
    // as 3833. Its frame ends at 232, and the buttons at 238 end at 252, inside the 258 height.
    SyncSide(d, 3830, 160, "Upload files from the local directory that are",
             "not in the remote directory.", 3834, "newer than the remote directory.", 3833,
             "Run job for each file uploaded:");
    AddButtonRow(d, 238);
    return d;
}

// The file check's status: one centred line and Cancel.
TDialogResource FileCheck() {
    TDialogResource d;
    d.Id = IDD_FILECHECK;
    d.Caption = "FTP File/Directory Check";
    d.W = 220;
    d.H = 62;
    // Cancel at x 85 centres its 50 width in the 220 width, and the 20-unit text leaves room for
    // two lines.
    d.Controls = {
        Control(4601, TControlKind::Static, "", 6, 10, 208, 20, win32::SS_CENTER),
        Control(win32::IDCANCEL, TControlKind::PushButton, "&Cancel", 85, 40, 50, 14,
                win32::BS_DEFPUSHBUTTON | win32::WS_TABSTOP),
    };
    return d;
}

}  // namespace

const std::vector<TDialogResource>& FtpDialogResources() {
    // Built once on the first call, in the order listed.
    static const std::vector<TDialogResource> all = {
        FtpGroup(),
        Command(IDD_FTPDELETEFILE, "FTP Delete File Properties", {{3001, "&Filename:"}}),
        Command(IDD_FTPRENAMEFILE, "FTP Rename File Properties",
                {{3101, "O&ld Filename:"}, {3102, "&New Filename:"}}),
        Command(IDD_FTPMAKEDIR, "FTP Make Dir Properties", {{3201, "&Dirname:"}}),
        Command(IDD_FTPREMOVEDIR, "FTP Remove Dir Properties", {{3301, "&Dirname:"}}),
        Transfer(IDD_FTPDOWNLOADFILE, "FTP Download File Properties", 3600, true),
        Transfer(IDD_FTPUPLOADFILE, "FTP Upload File Properties", 3700, false),
        SyncDir(),
        FileCheck(),
    };
    return all;
}

void RegisterFtpDialogResources() {
    // call_once runs the registration once across all threads. A throw leaves the flag unset, so a
    // later call retries.
    static std::once_flag once;
    std::call_once(once, [] { owl::RegisterDialogResources(FtpDialogResources()); });
}

}  // namespace resources
