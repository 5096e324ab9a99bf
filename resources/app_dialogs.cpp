#include "resources/app_dialogs.h"

#include "resources/dialog_builder.h"
#include "platform/win32/messages.h"

namespace resources {

namespace {

using owl::TControlKind;
using owl::TControlResource;
using owl::TDialogResource;

TDialogResource Password() {
    TDialogResource d;
    d.Id = IDD_PASSWORD;
    d.Caption = "Password Entry";
    d.W = 240;
    d.H = 65;
    d.Controls = {
        Control(-1, TControlKind::Static, "&Password:", 8, 10, 50, 10),
        Control(1201, TControlKind::Edit, "", 60, 8, 172, 13,
                win32::ES_AUTOHSCROLL | win32::WS_TABSTOP),
        Control(1, TControlKind::PushButton, "&OK", 48, 40, 50, 14,
                win32::BS_DEFPUSHBUTTON | win32::WS_TABSTOP),
        Control(2, TControlKind::PushButton, "&Cancel", 104, 40, 50, 14, win32::WS_TABSTOP),
        Control(9, TControlKind::PushButton, "&Help", 160, 40, 50, 14, win32::WS_TABSTOP),
    };
    return d;
}

TDialogResource DropBox() {
    TDialogResource d;
    d.Id = IDD_DROPBOX;
    d.Caption = "FTP Drop-Box Properties";
    d.W = 236;
    d.H = 129;
    auto label = [](const char* text, int x, int y, int w) {
        return Control(-1, TControlKind::Static, text, x, y, w, 10);
    };
    auto edit = [](int id, int x, int y, int w, win32::DWORD extra = 0) {
        return Control(id, TControlKind::Edit, "", x, y, w, 12, EditStyle | extra);
    };
    auto check = [](int id, const char* text, int y) {
        return Control(id, TControlKind::CheckBox, text, 8, y, 120, 10, CheckStyle);
    };
    d.Controls = {
        label("Retries:", 8, 9, 40),
        edit(4201, 52, 7, 36, win32::ES_NUMBER),
        label("Default Download Directory:", 8, 25, 150),
        edit(4202, 8, 36, 220),
        check(4203, "Release Auto-Download", 54),
        label("Directory to place file in:", 18, 67, 92),
        edit(4204, 110, 65, 118),
        check(4205, "Beta Auto-Download", 82),
        label("Directory to place file in:", 18, 95, 92),
        edit(4206, 110, 93, 118),
    };
    AddButtonRow(d, 111);
    return d;
}

TDialogResource Survey() {
    TDialogResource d;
    d.Id = IDD_SURVEY;
    d.Caption = "New-User Survey";
    d.W = 291;
    d.H = 196;
    auto check = [](int id, const char* text, int x, int y, int w) {
        return Control(id, TControlKind::CheckBox, text, x, y, w, 10,
                       win32::BS_AUTOCHECKBOX | win32::WS_TABSTOP);
    };
    auto radio = [](int id, const char* text, int x, int y, int w, bool first) {
        return Control(
            id, TControlKind::RadioButton, text, x, y, w, 10,
            win32::BS_AUTORADIOBUTTON | (first ? win32::WS_GROUP | win32::WS_TABSTOP : 0));
    };
    d.Controls = {
        Control(-1, TControlKind::Static,
                "Please take a moment to answer these three questions. Your answers are sent "
                "anonymously to Merrowind and help us decide on future features.",
                7, 5, 277, 18),
        Control(-1, TControlKind::Static,
                "1.  Which of the following internet browsers do you regularly use? (Check all "
                "that apply)",
                7, 27, 277, 18),
        check(4501, "Netscape", 15, 48, 50),
        check(4502, "Microsoft", 70, 48, 50),
        check(4503, "AOL", 125, 48, 35),
        check(4504, "Other", 165, 48, 35),
        Control(4505, TControlKind::Edit, "", 202, 46, 82, 12,
                win32::ES_AUTOHSCROLL | win32::WS_TABSTOP),
        Control(-1, TControlKind::Static,
                "2.  Which of the following e-mail clients do you regularly use? (Check all that "
                "apply)",
                7, 66, 277, 10),
        check(4506, "Compuserve", 15, 79, 55),
        check(4507, "Microsoft", 75, 79, 50),
        check(4508, "Pegasus", 130, 79, 45),
        check(4509, "Netscape", 180, 79, 50),
        check(4510, "AOL", 15, 93, 35),
        check(4511, "Eudora", 55, 93, 40),
        check(4512, "Other", 100, 93, 35),
        Control(4513, TControlKind::Edit, "", 138, 91, 82, 12,
                win32::ES_AUTOHSCROLL | win32::WS_TABSTOP),
        Control(-1, TControlKind::Static,
                "3.  Are you running through an internet firewall or proxy server? (select "
                "'None' if unsure)",
                7, 112, 277, 18),
        Control(4514, TControlKind::GroupBox, "", 10, 130, 270, 24, 0, false),
        radio(4515, "None", 15, 138, 45, true),
        radio(4516, "Firewall", 70, 138, 50, false),
        radio(4517, "Proxy Server", 130, 138, 65, false),
        Control(1, TControlKind::PushButton, "&OK", 80, 174, 60, 14,
                win32::BS_DEFPUSHBUTTON | win32::WS_TABSTOP),
        Control(2, TControlKind::PushButton, "Skip Survey", 150, 174, 60, 14, win32::WS_TABSTOP),
    };
    return d;
}

}  // namespace

const std::vector<owl::TDialogResource>& AppDialogResources() {
    static const std::vector<owl::TDialogResource> all = {Password(), DropBox(), Survey()};
    return all;
}

void RegisterAppDialogResources() {
    owl::RegisterDialogResources(AppDialogResources());
}

}  // namespace resources
