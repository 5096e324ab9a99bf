#include "resources/ftp_dialogs.h"

#include "resources/dialog_builder.h"
#include "platform/owl/updown.h"
#include "platform/win32/messages.h"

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
    const int fromWidth = chooserBesideTo ? 190 : 170;
    const int toWidth = chooserBesideTo ? 170 : 190;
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
    for (const auto& [fieldId, label] : fields) {
        d.Controls.push_back(Control(fieldId + 50, TControlKind::Static, label, 6, y + 2, 56, 10));
        d.Controls.push_back(Control(fieldId, TControlKind::Edit, "", 64, y, 170, 13, EditStyle));
        y += 18;
    }
    d.H = y + 30;
    AddButtonRow(d, y + 8);
    return d;
}

}  // namespace

const std::vector<TDialogResource>& FtpDialogResources() {
    static const std::vector<TDialogResource> all = {
        FtpGroup(),
        Command(IDD_FTPDELETEFILE, "FTP Delete File Properties", {{3001, "&Filename:"}}),
        Command(IDD_FTPRENAMEFILE, "FTP Rename File Properties",
                {{3101, "O&ld Filename:"}, {3102, "&New Filename:"}}),
        Command(IDD_FTPMAKEDIR, "FTP Make Dir Properties", {{3201, "&Dirname:"}}),
        Command(IDD_FTPREMOVEDIR, "FTP Remove Dir Properties", {{3301, "&Dirname:"}}),
        Transfer(IDD_FTPDOWNLOADFILE, "FTP Download File Properties", 3600, true),
        Transfer(IDD_FTPUPLOADFILE, "FTP Upload File Properties", 3700, false),
    };
    return all;
}

void RegisterFtpDialogResources() {
    static std::once_flag once;
    std::call_once(once, [] { owl::RegisterDialogResources(FtpDialogResources()); });
}

}  // namespace resources
