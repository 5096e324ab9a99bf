/*
 * Implements the properties dialog shared by Log File Entry and Popup Message, and their
 * EditProperties methods. A TKind record supplies a kind's dialog resource, text control id, help
 * topic, F1 context and help module; each derived dialog only picks its record. The constructor
 * loads the action's text into a length-limited edit control, and OK writes the edited text back
 * under the action's Lock.
 */
#include "actions/local/message_dialog.h"

#include "actions/local/log_entry.h"
#include "actions/local/popup_message.h"
#include "platform/owl/control.h"
#include "resources/local_simple_dialogs.h"

namespace {

// The edit control's text limit, which bounds how long a text this dialog can store.
constexpr unsigned MessageLimit = 256;

std::string TrimTrailingBlanks(std::string text) {
    // Only spaces are cut; tabs stay. Example: "ab  " becomes "ab". An all-space text gives npos,
    // and npos + 1 wraps to 0, so the text is emptied.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

// Fields in TKind order: resource, text control id, help topic, F1 context of the text field, help
// module.
const TJAMessageDlg::TKind TJALogEntryDlg::LogEntryKind{resources::IDD_LOGENTRY, 3901, 1073, 1146,
                                                        "jaledlg"};
const TJAMessageDlg::TKind TJAPopupMessageDlg::PopupMessageKind{resources::IDD_POPUPMESSAGE, 4001,
                                                                1074, 1147, "japmdlg"};

TJAMessageDlg::TJAMessageDlg(owl::TWindow* parent, TMessageAction& action, const TKind& kind)
    : TTDialog(parent, kind.ResId),
      Action(action),
      Kind(kind),
      HelpTable{{kind.MessageId, kind.MessageContext}} {
    Elements.Bind(new owl::TEdit(this, Kind.MessageId, MessageLimit));
    Elements.Element(Kind.MessageId).SetString(Action.GetMessage());
    OnCommand(win32::IDHELP, [this] { CmHelp(); });
}

void TJAMessageDlg::CloseWindow(int retVal) {
    TTDialog::CloseWindow(retVal);
    if (retVal != win32::IDOK)
        return;
    // The same Lock that GetMessage and SaveToRegistry take while reading Message.
    std::lock_guard guard(Action.Lock);
    Action.Message = TrimTrailingBlanks(Elements.Element(Kind.MessageId).GetString());
}

void TJAMessageDlg::EvHelp(const win32::HELPINFO& info) {
    ShowContextHelp(GetHandle(), HelpTable, info.iCtrlId, Kind.Module);
}

void TJAMessageDlg::CmHelp() {
    ShowHelpTopic(GetHandle(), Kind.HelpTopic);
}

TJALogEntryDlg::TJALogEntryDlg(owl::TWindow* parent, TMessageAction& action)
    : TJAMessageDlg(parent, action, LogEntryKind) {}

TJAPopupMessageDlg::TJAPopupMessageDlg(owl::TWindow* parent, TMessageAction& action)
    : TJAMessageDlg(parent, action, PopupMessageKind) {}

int TJobAction_LogEntry::EditProperties(owl::TWindow* parent) {
    resources::RegisterLocalSimpleDialogResources();
    TJALogEntryDlg dialog(parent, *this);
    // Returns 1 for OK and 2 for any other close, such as Cancel.
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}

int TJobAction_PopupMessage::EditProperties(owl::TWindow* parent) {
    resources::RegisterLocalSimpleDialogResources();
    TJAPopupMessageDlg dialog(parent, *this);
    return dialog.Execute() == win32::IDOK ? 1 : 2;
}
