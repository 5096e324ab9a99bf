/*
 * Builds the properties dialog templates of four simple actions and registers them with the window
 * layer. Each one starts from Small, which sets the 240 x 65 size and an untitled group box. Each
 * builder then adds its label and field inside that box and the button column beside it.
 * LocalSimpleDialogResources builds the list once and keeps it, and
 * RegisterLocalSimpleDialogResources hands that same list to owl::RegisterDialogResources a single
 * time.
 */
#include "resources/local_simple_dialogs.h"

#include "platform/win32/messages.h"
#include "resources/dialog_builder.h"

#include <mutex>

namespace resources {

namespace {

using owl::TControlKind;
using owl::TControlResource;
using owl::TDialogResource;

// A drop-down list only accepts entries from the list, and the combo box height of 80 given below
// is the height of its opened list.
constexpr win32::DWORD DropDownStyle = win32::CBS_DROPDOWNLIST | win32::WS_TABSTOP;

// 240 x 65: a frame on the left holding one labelled field (or two side by
// side), the three buttons on the right, one under the other.
TDialogResource Small(int id, const char* caption, int frameId) {
    TDialogResource d;
    d.Id = id;
    d.Caption = caption;
    d.W = 240;
    d.H = 65;
    d.Controls.push_back(Control(frameId, TControlKind::GroupBox, "", 6, 4, 172, 55));
    return d;
}

// The frame and label ids are derived from the edit id. For the log entry, 3901 gives frame 3950
// and label 3951; for the popup message, 4001 gives 4050 and 4051.
TDialogResource Message(int id, const char* caption, int editId) {
    TDialogResource d = Small(id, caption, editId + 49);
    d.Controls.push_back(Control(editId + 50, TControlKind::Static, "&Message:", 12, 16, 80, 10));
    d.Controls.push_back(Control(editId, TControlKind::Edit, "", 12, 28, 160, 13, EditStyle));
    AddButtonColumn(d, 184, 6);
    return d;
}

// Its ids do not follow the Message pattern: the combo box is 1801, the frame 1849 and the label
// 1851.
TDialogResource RunJob() {
    TDialogResource d = Small(IDD_RUNJOB, "Run Job Properties", 1849);
    d.Controls.push_back(Control(1851, TControlKind::Static, "&Job Name:", 12, 16, 80, 10));
    d.Controls.push_back(Control(1801, TControlKind::ComboBox, "", 12, 28, 160, 80,
                                 DropDownStyle | win32::CBS_SORT | win32::WS_VSCROLL));
    AddButtonColumn(d, 184, 6);
    return d;
}

// The two fields share the 160-unit span that a single field gets: the combo box runs from x 12 to
// 82 and the edit from 88 to 172, inside the frame that ends at 178.
TDialogResource SetUserVariable() {
    TDialogResource d = Small(IDD_SETUSERVARIABLE, "Set User Variable Properties", 5149);
    d.Controls.push_back(Control(5151, TControlKind::Static, "&Variable:", 12, 16, 70, 10));
    d.Controls.push_back(Control(5101, TControlKind::ComboBox, "", 12, 28, 70, 80,
                                 DropDownStyle | win32::WS_VSCROLL));
    d.Controls.push_back(Control(5152, TControlKind::Static, "&New Value:", 88, 16, 84, 10));
    d.Controls.push_back(Control(5102, TControlKind::Edit, "", 88, 28, 84, 13, EditStyle));
    AddButtonColumn(d, 184, 6);
    return d;
}

}  // namespace

// The list is a function-local static, so it is built on the first call and the same reference is
// returned for the rest of the process.
const std::vector<TDialogResource>& LocalSimpleDialogResources() {
    static const std::vector<TDialogResource> all = {
        RunJob(),
        Message(IDD_LOGENTRY, "Log Entry Properties", 3901),
        Message(IDD_POPUPMESSAGE, "Popup Message Properties", 4001),
        SetUserVariable(),
    };
    return all;
}

void RegisterLocalSimpleDialogResources() {
    static std::once_flag once;
    // call_once runs the registration once even under repeated or concurrent calls; if the
    // registration throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] { owl::RegisterDialogResources(LocalSimpleDialogResources()); });
}

}  // namespace resources
