#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"

class TJobAction_SetUserVariable;

// Properties of Set User Variable: which variable and its new text.
class TJASetUserVariableDlg : public TTDialog {
public:
    TJASetUserVariableDlg(owl::TWindow* parent, TJobAction_SetUserVariable& action);

    // OK takes the listed variable and the text, trailing blanks removed;
    // an empty text is valid.
    void CloseWindow(int retVal = 1) override;
    // No control has a help context of its own.
    void EvHelp(const win32::HELPINFO& info) override;

private:
    TJobAction_SetUserVariable& Action;
};
