#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"

class TMessageAction;

// Properties of Log File Entry and Popup Message: the one text field.
class TJAMessageDlg : public TTDialog {
public:
    // What sets the two kinds' dialogs apart.
    struct TKind {
        int ResId;
        int MessageId;
        win32::DWORD HelpTopic;
        win32::DWORD MessageContext;  // F1 on the text field
        const char* Module;
    };

    // OK copies the text, trailing blanks removed; an empty text is valid.
    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();

protected:
    TJAMessageDlg(owl::TWindow* parent, TMessageAction& action, const TKind& kind);

private:
    TMessageAction& Action;
    const TKind& Kind;
    const THelpTable HelpTable;
};

class TJALogEntryDlg : public TJAMessageDlg {
public:
    TJALogEntryDlg(owl::TWindow* parent, TMessageAction& action);
    static const TKind LogEntryKind;
};

class TJAPopupMessageDlg : public TJAMessageDlg {
public:
    TJAPopupMessageDlg(owl::TWindow* parent, TMessageAction& action);
    static const TKind PopupMessageKind;
};
