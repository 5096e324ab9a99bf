/*
 * Builds the dialog templates for the link checker and for compressing and decompressing files,
 * each as a TDialogResource whose controls are laid out in dialog units. Two layout helpers stamp
 * out the twin properties and status dialogs from a base id, so each pair differs only in ids,
 * caption and labels. ArchiveDialogResources builds the whole list once and keeps it.
 * RegisterArchiveDialogResources hands that list to the window layer at most once, however many
 * times or threads call it.
 */
#include "resources/archive_dialogs.h"

#include "platform/win32/messages.h"
#include "resources/dialog_builder.h"

#include <mutex>

namespace resources {

namespace {

using owl::TControlKind;
using owl::TDialogResource;

// The twin properties dialogs: two paths with their browse buttons and the
// format list inside a frame, the buttons in a column on the right.
struct TArchivePropertiesLayout {
    int Id;
    const char* Caption;
    int FirstId;  // first edit; its browse button is +2, the second edit +1, ...
    const char* FirstLabel;
    const char* SecondLabel;
};

// All ids derive from FirstId: the edits are +0 and +1, the browse buttons +2 and +3, the format
// list +4, and the frame and labels +50 to +53. For 2501 that gives edits 2501 and 2502, buttons
// 2503 and 2504, list 2505, frame 2551 and labels 2552 to 2554.
TDialogResource ArchiveProperties(const TArchivePropertiesLayout& l) {
    TDialogResource d;
    d.Id = l.Id;
    d.Caption = l.Caption;
    d.W = 259;
    d.H = 87;
    // Each browse button sits on its edit's row just right of it: 10 + 164 + 4 = 178.
    d.Controls = {
        Control(l.FirstId + 50, TControlKind::GroupBox, "", 4, 2, 196, 81),
        Control(l.FirstId + 51, TControlKind::Static, l.FirstLabel, 10, 10, 150, 8),
        Control(l.FirstId, TControlKind::Edit, "", 10, 19, 164, 13, EditStyle),
        Control(l.FirstId + 2, TControlKind::PushButton, "...", 178, 19, 16, 13, win32::WS_TABSTOP),
        Control(l.FirstId + 52, TControlKind::Static, l.SecondLabel, 10, 35, 150, 8),
        Control(l.FirstId + 1, TControlKind::Edit, "", 10, 44, 164, 13, EditStyle),
        Control(l.FirstId + 3, TControlKind::PushButton, "...", 178, 44, 16, 13, win32::WS_TABSTOP),
        Control(l.FirstId + 53, TControlKind::Static, "Compression Format:", 10, 60, 150, 8),
        Control(l.FirstId + 4, TControlKind::ComboBox, "", 10, 69, 120, 40,
                win32::CBS_DROPDOWNLIST | win32::CBS_SORT | win32::WS_TABSTOP),
    };
    // OK, Cancel and Help land at x 205, y 6, 24 and 42. Help ends at 56, inside the 87 height,
    // and the column's right edge of 255 fits the 259 width.
    AddButtonColumn(d, 205, 6);
    return d;
}

// The twin status dialogs: a text, the gauge and Cancel.
TDialogResource ArchiveStatus(int id, const char* caption, int textId) {
    // The text takes textId and the gauge textId + 1, so 2601 yields 2601 and 2602. Cancel uses id
    // 2 and is the default button, so Enter triggers it.
    TDialogResource d;
    d.Id = id;
    d.Caption = caption;
    d.W = 144;
    d.H = 57;
    d.Controls = {
        Control(textId, TControlKind::Static, "", 8, 7, 128, 8, win32::SS_CENTER),
        Control(textId + 1, TControlKind::Gauge, "", 4, 22, 136, 12),
        Control(2, TControlKind::PushButton, "&Cancel", 48, 39, 50, 14,
                win32::BS_DEFPUSHBUTTON | win32::WS_TABSTOP),
    };
    return d;
}

TDialogResource Linkbot() {
    constexpr win32::DWORD radio = win32::BS_AUTORADIOBUTTON;
    TDialogResource d;
    d.Id = IDD_LINKBOT;
    d.Caption = "Linkbot Properties";
    d.W = 240;
    d.H = 122;
    // Only the first radio button carries WS_GROUP and WS_TABSTOP, so all three form one group
    // reached by a single tab stop. The OK button added below has WS_GROUP, which ends that group.
    d.Controls = {
        Control(1951, TControlKind::Static, "&Executable Path:", 6, 8, 60, 10),
        Control(1901, TControlKind::Edit, "", 68, 6, 146, 13, EditStyle),
        Control(1903, TControlKind::PushButton, "...", 218, 6, 16, 13, win32::WS_TABSTOP),
        Control(1952, TControlKind::Static, "&Report File:", 6, 26, 60, 10),
        Control(1902, TControlKind::Edit, "", 68, 24, 146, 13, EditStyle),
        Control(1904, TControlKind::PushButton, "...", 218, 24, 16, 13, win32::WS_TABSTOP),
        Control(1905, TControlKind::GroupBox, "Program Option", 6, 44, 228, 52),
        Control(1906, TControlKind::RadioButton, "Run Program Option #1", 14, 56, 120, 10,
                radio | win32::WS_GROUP | win32::WS_TABSTOP),
        Control(1907, TControlKind::RadioButton, "Run Program Option #2", 14, 68, 120, 10, radio),
        Control(1908, TControlKind::RadioButton, "Run Program Option #3", 14, 80, 120, 10, radio),
    };
    // The row is centred on the 240 width, so OK starts at x 33 and y 102 and ends at 116, inside
    // the 122 height.
    AddButtonRow(d, 102);
    return d;
}

TDialogResource LinkbotStatus() {
    TDialogResource d;
    d.Id = IDD_LINKBOTSTATUS;
    d.Caption = "Linkbot Report Status";
    d.W = 220;
    d.H = 52;
    // Cancel's x of 85 centres its 50 width in the 220 width: (220 - 50) / 2 = 85.
    d.Controls = {
        Control(2001, TControlKind::Static, "", 6, 8, 208, 10, win32::SS_CENTER),
        Control(2, TControlKind::PushButton, "&Cancel", 85, 30, 50, 14,
                win32::BS_DEFPUSHBUTTON | win32::WS_TABSTOP),
    };
    return d;
}

}  // namespace

const std::vector<TDialogResource>& ArchiveDialogResources() {
    // Built on the first call only, since function-local static initialisation runs once and is
    // thread-safe. The order here is the order handed to the window layer.
    static const std::vector<TDialogResource> all = {
        Linkbot(),
        LinkbotStatus(),
        ArchiveProperties({IDD_COMPRESSFILE, "Compress File Properties", 2501,
                           "&Source File:", "&Archive File:"}),
        ArchiveStatus(IDD_COMPRESSFILESTATUS, "Compress File Status", 2601),
        ArchiveProperties({IDD_DECOMPRESSFILE, "Decompress File Properties", 2701,
                           "&Archive File:", "&Destination File:"}),
        ArchiveStatus(IDD_DECOMPRESSFILESTATUS, "Decompress File Status", 2801),
    };
    return all;
}

void RegisterArchiveDialogResources() {
    // call_once runs the lambda once across all threads. If the lambda throws, the flag stays
    // unset and a later call tries again.
    static std::once_flag once;
    std::call_once(once, [] { owl::RegisterDialogResources(ArchiveDialogResources()); });
}

}  // namespace resources
