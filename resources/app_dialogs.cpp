/*
 * Builds the application's dialog templates in code. Each builder fills a TDialogResource with an
 * id, a caption, a size in dialog units and a list of controls made by Control, and labels that
 * nothing addresses get id -1. The version dialog is made of two identical groups added through
 * AddVersionGroup. AppDialogResources collects the builders' results once into a static list.
 * RegisterAppDialogResources hands that list to the window layer, together with a function that
 * draws icons on demand.
 */
#include "resources/app_dialogs.h"

#include "platform/owl/appimage.h"
#include "platform/win32/messages.h"
#include "resources/app_pictures.h"
#include "resources/dialog_builder.h"

namespace resources {

namespace {

using owl::TControlKind;
using owl::TControlResource;
using owl::TDialogResource;

// Edit 1201 is the only input. The three buttons share row 40 and are 50 wide with starts 56 apart
// (48, 104, 160), leaving 6 units between them. Ids 1 and 2 are the Windows IDOK and IDCANCEL
// values.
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
    // Labels are 10 units high. Each sits 2 units below the top of the 12-unit edit on its row (9
    // against 7, 95 against 93).
    auto label = [](const char* text, int x, int y, int w) {
        return Control(-1, TControlKind::Static, text, x, y, w, 10);
    };
    // Every edit gets EditStyle, and extra adds to it, as ES_NUMBER does for the retries field.
    auto edit = [](int id, int x, int y, int w, win32::DWORD extra = 0) {
        return Control(id, TControlKind::Edit, "", x, y, w, 12, EditStyle | extra);
    };
    // Check boxes all start at x 8 and are 120 wide; only the id, the text and the row change.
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
    // The button row goes at 111, below the last edit, which spans 93 to 105.
    AddButtonRow(d, 111);
    return d;
}

TDialogResource Survey() {
    TDialogResource d;
    d.Id = IDD_SURVEY;
    d.Caption = "New-User Survey";
    d.W = 291;
    d.H = 196;
    // Auto check boxes toggle themselves when clicked, so their state needs no click handling to
    // stay current.
    auto check = [](int id, const char* text, int x, int y, int w) {
        return Control(id, TControlKind::CheckBox, text, x, y, w, 10,
                       win32::BS_AUTOCHECKBOX | win32::WS_TABSTOP);
    };
    // Only the first radio button carries WS_GROUP and WS_TABSTOP. The exclusive group therefore
    // starts at None, and tabbing reaches the set at a single stop.
    auto radio = [](int id, const char* text, int x, int y, int w, bool first) {
        return Control(
            id, TControlKind::RadioButton, text, x, y, w, 10,
            win32::BS_AUTORADIOBUTTON | (first ? win32::WS_GROUP | win32::WS_TABSTOP : 0));
    };
    // Ids 4501 to 4517 run in reading order. Each Other check box is followed on its row by an
    // edit for free text (4505 at x 202, 4513 at x 138).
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

// The first static is an SS_ICON, so its text "1001" names an icon instead of being shown. 22001
// to 22004 carry ids, unlike the labels, and all but 22001 start empty. The 2-unit SS_ETCHEDHORZ
// static draws the rule above the OK button.
TDialogResource About() {
    TDialogResource d;
    d.Id = IDD_ABOUT;
    d.Caption = "About Program";
    d.W = 220;
    d.H = 104;
    d.Controls = {
        Control(-1, TControlKind::Static, "1001", 8, 8, 21, 20, win32::SS_ICON),
        Control(22004, TControlKind::Static, "", 36, 8, 176, 10, win32::SS_CENTER),
        Control(22001, TControlKind::Static, "Version", 36, 20, 176, 10, win32::SS_CENTER),
        Control(22002, TControlKind::Static, "", 36, 32, 176, 20, win32::SS_CENTER),
        Control(-1, TControlKind::Static, "", 8, 58, 204, 2, win32::SS_ETCHEDHORZ),
        Control(22003, TControlKind::Static, "", 8, 66, 204, 10, win32::SS_LEFT),
        Control(1, TControlKind::PushButton, "&OK", 85, 84, 50, 14,
                win32::BS_DEFPUSHBUTTON | win32::WS_TABSTOP),
    };
    return d;
}

// One half of the version information: a group box with its fields, ids
// from `first` (the group box) to first + 8.
void AddVersionGroup(TDialogResource& d, int first, const char* caption, int top) {
    // All three helpers add top to y, so one set of offsets places either group. They append to d
    // in call order, which is also the tab order of the controls.
    auto label = [&](const char* text, int x, int y, int w) {
        d.Controls.push_back(Control(-1, TControlKind::Static, text, x, top + y, w, 8));
    };
    // Fields are SS_NOPREFIX statics, so an & in their text shows as itself instead of underlining
    // the next letter.
    auto field = [&](int id, int x, int y, int w, int h, win32::DWORD style = 0) {
        d.Controls.push_back(
            Control(first + id, TControlKind::Static, "", x, top + y, w, h, style | win32::SS_NOPREFIX));
    };
    auto button = [&](int id, const char* text, int y) {
        d.Controls.push_back(Control(first + id, TControlKind::PushButton, text, 12, top + y, 50,
                                     13, win32::WS_TABSTOP));
    };
    // The group box takes id first and is 94 high. With tops 4 and 100 the two groups span 4 to 98
    // and 100 to 194.
    d.Controls.push_back(Control(first, TControlKind::GroupBox, caption, 6, top, 279, 94));
    label("Version:", 12, 11, 30);
    // Offsets 1 to 7 follow. For first 4401 the fields are 4402, 4403, 4404 (the sunken text box),
    // 4406 and 4408, and the buttons are 4405 and 4407.
    field(1, 44, 11, 70, 8);
    label("Date:", 124, 11, 22);
    field(2, 148, 11, 130, 8);
    field(3, 12, 22, 267, 41, win32::SS_SUNKEN);
    button(4, "Download", 66);
    field(5, 66, 68, 213, 8);
    button(6, "Browse", 80);
    field(7, 66, 82, 213, 8);
}

TDialogResource VersionInfo() {
    TDialogResource d;
    d.Id = IDD_VERSIONINFO;
    d.Caption = "Version Information";
    d.W = 291;
    d.H = 213;
    // The beta group's ids start 20 above the release group's, so adding 20 maps each release
    // control to its beta twin.
    AddVersionGroup(d, 4401, "Current Release Information:", 4);
    AddVersionGroup(d, 4421, "Current Beta Information:", 100);
    // OK at y 196 sits just below the second group's bottom edge at 194, inside the dialog's 213
    // units.
    d.Controls.push_back(Control(1, TControlKind::PushButton, "&OK", 120, 196, 50, 14,
                                 win32::BS_DEFPUSHBUTTON | win32::WS_TABSTOP));
    return d;
}

// The message goes to a read-only multiline edit with its own vertical scroll bar, so long text
// scrolls within 336 by 116 units; 4301 holds the date.
TDialogResource CurrentMessage() {
    TDialogResource d;
    d.Id = IDD_CURRENTMESSAGE;
    d.Caption = "Current Message";
    d.W = 352;
    d.H = 167;
    d.Controls = {
        Control(-1, TControlKind::Static, "Date:", 8, 10, 20, 8),
        Control(4301, TControlKind::Edit, "", 30, 8, 90, 12, win32::ES_READONLY | win32::ES_AUTOHSCROLL),
        Control(4302, TControlKind::Edit, "", 8, 25, 336, 116,
                win32::ES_MULTILINE | win32::ES_READONLY | win32::ES_AUTOVSCROLL | win32::WS_VSCROLL),
        Control(1, TControlKind::PushButton, "&OK", 151, 147, 50, 14,
                win32::BS_DEFPUSHBUTTON | win32::WS_TABSTOP),
    };
    return d;
}

}  // namespace

const std::vector<owl::TDialogResource>& AppDialogResources() {
    // Built on the first call only. C++ initialises a function-local static once even with
    // concurrent callers, and later calls return the same list.
    static const std::vector<owl::TDialogResource> all = {Password(), DropBox(),       Survey(),
                                                          About(),    VersionInfo(), CurrentMessage()};
    return all;
}

void RegisterAppDialogResources() {
    owl::RegisterDialogResources(AppDialogResources());
    // The icon source draws an icon by id when asked, moving the pixels out of the local bitmap
    // into the TPicture. Ids that LoadAppIcon does not know give an empty picture.
    owl::SetIconResourceSource([](int id) {
        AppBitmap b = LoadAppIcon(id);
        return owl::TPicture{b.Width, b.Height, std::move(b.Pixels)};
    });
}

}  // namespace resources
