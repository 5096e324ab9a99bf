#pragma once

namespace owl {

class TWindow;

// The caption's context-help button (DS_CONTEXTHELP): after the button, a
// click on a control sends WM_HELP to the window with that control's id, as
// F1 on the control does. Call before the window is shown (SetupWindow).
void EnableContextHelp(TWindow& window);

}  // namespace owl
